// The engine messages inside packets that change the entity decoding state: server info, the
// creation and update of string tables and packet entities. Every listed field is decoded, so a
// malformed one fails the packet, though the handlers use only a few of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "demo_format/proto/wire.h"

namespace quarn {

// One alias from the session configuration's field 20. Every member is optional, so a field absent
// on the wire stays empty rather than reading as zero.
struct QuantizedFloatEncoderAliasT {
  std::optional<std::string> name;
  std::optional<int32_t> bit_count;
  std::optional<int32_t> encode_flags;
  std::optional<float> min_value;
  std::optional<float> max_value;
  std::optional<bool> validate;
  static const proto::MessageSpec& spec();
};

// Carried inside server info as field 19. Its data member holds raw bytes that are not decoded
// further by this message.
struct CsvcMsgGameSessionConfiguration {
  std::optional<bool> is_multiplayer;
  std::optional<bool> is_loadsavegame;
  std::optional<bool> is_background_map;
  std::optional<bool> is_headless;
  std::optional<int32_t> min_client_limit;
  std::optional<int32_t> max_client_limit;
  std::optional<int32_t> max_clients;
  std::optional<float> tick_interval;
  std::optional<std::string> hostname;
  std::optional<std::string> savegamename;
  std::optional<std::string> s1_mapname;
  std::optional<std::string> gamemode;
  std::optional<std::string> server_ip_address;
  std::optional<Bytes> data;
  std::optional<bool> is_localonly;
  std::optional<bool> is_transition;
  std::optional<std::string> previouslevel;
  std::optional<std::string> landmarkname;
  std::optional<bool> no_steam_server;
  std::vector<QuantizedFloatEncoderAliasT> quantized_float_encoder_aliases;
  std::optional<float> max_coord;
  static const proto::MessageSpec& spec();
};

// Inner packet message 40.
struct CsvcMsgServerInfo {
  // Members are declared in ascending field-number order. The numbers themselves, with gaps at 5
  // and 7 to 9, live in the spec table rather than here.
  std::optional<int32_t> protocol;
  std::optional<int32_t> server_count;
  std::optional<bool> is_dedicated;
  std::optional<bool> is_hltv;
  std::optional<int32_t> c_os;
  std::optional<int32_t> max_clients;
  std::optional<int32_t> max_classes;
  std::optional<int32_t> player_slot;
  std::optional<float> tick_interval;
  std::optional<std::string> game_dir;
  std::optional<std::string> map_name;
  std::optional<std::string> sky_name;
  std::optional<std::string> host_name;
  std::optional<std::string> addon_name;
  // A nested message, so the configuration and its encoder aliases are decoded together with the
  // server info.
  std::optional<CsvcMsgGameSessionConfiguration> game_session_config;
  std::optional<Bytes> game_session_manifest;
  static const proto::MessageSpec& spec();
};

// Inner packet message 44.
struct CsvcMsgCreateStringTable {
  std::optional<std::string> name;
  std::optional<int32_t> num_entries;
  std::optional<bool> user_data_fixed_size;
  std::optional<int32_t> user_data_size;
  std::optional<int32_t> user_data_size_bits;
  std::optional<int32_t> flags;
  // Raw bytes, kept undecoded by this message.
  std::optional<Bytes> string_data;
  std::optional<int32_t> uncompressed_size;
  std::optional<bool> data_compressed;
  std::optional<bool> using_varint_bitcounts;
  static const proto::MessageSpec& spec();
};

// Inner packet message 45.
struct CsvcMsgUpdateStringTable {
  // Every member is optional, so a missing table_id stays empty rather than reading as table 0.
  std::optional<int32_t> table_id;
  std::optional<int32_t> num_changed_entries;
  std::optional<Bytes> string_data;
  static const proto::MessageSpec& spec();
};

// One element of the packet entities' vector at field 15, holding two int32 values.
struct AlternateBaselineT {
  std::optional<int32_t> entity_index;
  std::optional<int32_t> baseline_index;
  static const proto::MessageSpec& spec();
};

// The storage parameter S must supply a Bytes type. That type decides whether data is held by the
// message or refers to its input.
template <class S>
struct NonTransmittedEntitiesOf {
  std::optional<int32_t> header_count;
  std::optional<typename S::Bytes> data;
  static const proto::MessageSpec& spec();
};

// Follows the same pattern as NonTransmittedEntitiesOf: an int32 count plus bytes whose type comes
// from S.
template <class S>
struct OutofpvsEntityUpdatesOf {
  std::optional<int32_t> count;
  std::optional<typename S::Bytes> data;
  static const proto::MessageSpec& spec();
};

// Inner packet message 55, owned or as a view of its input.
template <class S>
struct CsvcMsgPacketEntitiesOf {
  std::optional<int32_t> max_entries;
  std::optional<int32_t> updated_entries;
  std::optional<bool> legacy_is_delta;
  std::optional<bool> update_baseline;
  std::optional<int32_t> baseline;
  std::optional<int32_t> delta_from;
  // For view storage this member refers into the decoded input, so the input buffer must outlive
  // the message.
  std::optional<typename S::Bytes> entity_data;
  std::optional<bool> pending_full_frame;
  std::optional<int32_t> active_spawngroup_handle;
  std::optional<int32_t> max_spawngroup_creationsequence;
  std::optional<int32_t> last_cmd_number_executed;
  std::optional<int32_t> server_tick;
  std::optional<typename S::Bytes> serialized_entities;
  // This stays a plain vector in both storages. Only the byte members and cmd_recv_status take
  // their types from S.
  std::vector<AlternateBaselineT> alternate_baselines;
  std::optional<int32_t> has_pvs_vis_bits_deprecated;
  std::optional<int32_t> last_cmd_number_recv_delta;
  // A nested message that uses the same storage S, so a view of packet entities also holds its
  // inner bytes as a view.
  std::optional<NonTransmittedEntitiesOf<S>> non_transmitted_entities;
  std::optional<int32_t> cq_starved_command_ticks;
  std::optional<int32_t> cq_discarded_command_ticks;
  // Not optional: an empty container means the field never appeared.
  typename S::Int32s cmd_recv_status;
  std::optional<OutofpvsEntityUpdatesOf<S>> outofpvs_entity_updates;
  // Mapped to field 999 in the spec, far from the other numbers.
  std::optional<typename S::Bytes> dev_padding;
  static const proto::MessageSpec& spec();
};

using NonTransmittedEntitiesT = NonTransmittedEntitiesOf<OwnedStorage>;
using OutofpvsEntityUpdatesT = OutofpvsEntityUpdatesOf<OwnedStorage>;
using CsvcMsgPacketEntities = CsvcMsgPacketEntitiesOf<OwnedStorage>;
using CsvcMsgPacketEntitiesView = CsvcMsgPacketEntitiesOf<ViewStorage>;

}  // namespace quarn
