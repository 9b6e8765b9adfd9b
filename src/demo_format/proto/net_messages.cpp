/*
 * Builds the field tables for the engine messages that drive entity decoding: server info with its
 * nested session configuration and encoder aliases, string table creation and update, and packet
 * entities with its alternate baselines, non-transmitted entities and out-of-PVS updates. Each
 * spec() keeps its rows in a function-local constexpr array and wraps them in a function-local
 * static MessageSpec built on the first call. The returned reference therefore stays valid for the
 * program's life. The three message templates have their spec() defined here, and the explicit
 * instantiations at the end provide them for both owned and view storage.
 */
#include "demo_format/proto/net_messages.h"

namespace quarn {

using proto::field;

const proto::MessageSpec& QuantizedFloatEncoderAliasT::spec() {
  using M = QuantizedFloatEncoderAliasT;
  // Rows 1 to 6 follow the member order. This message appears as the vector behind field 20 of the
  // session configuration.
  static constexpr proto::FieldSpec fields[] = {
      field<&M::name>(1, "name"),
      field<&M::bit_count>(2, "bit_count"),
      field<&M::encode_flags>(3, "encode_flags"),
      field<&M::min_value>(4, "min_value"),
      field<&M::max_value>(5, "max_value"),
      field<&M::validate>(6, "validate"),
  };
  // This is static const rather than constexpr; C++ initializes a function-local static once, on
  // the first call, even when several threads make that call at the same time.
  static const proto::MessageSpec spec{"QuantizedFloatEncoderAliasT", fields};
  return spec;
}

const proto::MessageSpec& CsvcMsgGameSessionConfiguration::spec() {
  using M = CsvcMsgGameSessionConfiguration;
  // Numbers run from 1 to 21 without gaps. Field 20 maps to a vector member of alias messages, and
  // field 14 maps to raw bytes.
  static constexpr proto::FieldSpec fields[] = {
      field<&M::is_multiplayer>(1, "is_multiplayer"),
      field<&M::is_loadsavegame>(2, "is_loadsavegame"),
      field<&M::is_background_map>(3, "is_background_map"),
      field<&M::is_headless>(4, "is_headless"),
      field<&M::min_client_limit>(5, "min_client_limit"),
      field<&M::max_client_limit>(6, "max_client_limit"),
      field<&M::max_clients>(7, "max_clients"),
      field<&M::tick_interval>(8, "tick_interval"),
      field<&M::hostname>(9, "hostname"),
      field<&M::savegamename>(10, "savegamename"),
      field<&M::s1_mapname>(11, "s1_mapname"),
      field<&M::gamemode>(12, "gamemode"),
      field<&M::server_ip_address>(13, "server_ip_address"),
      field<&M::data>(14, "data"),
      field<&M::is_localonly>(15, "is_localonly"),
      field<&M::is_transition>(16, "is_transition"),
      field<&M::previouslevel>(17, "previouslevel"),
      field<&M::landmarkname>(18, "landmarkname"),
      field<&M::no_steam_server>(19, "no_steam_server"),
      field<&M::quantized_float_encoder_aliases>(20, "quantized_float_encoder_aliases"),
      field<&M::max_coord>(21, "max_coord"),
  };
  static const proto::MessageSpec spec{"CsvcMsgGameSessionConfiguration", fields};
  return spec;
}

const proto::MessageSpec& CsvcMsgServerInfo::spec() {
  using M = CsvcMsgServerInfo;
  // Numbers 5, 7, 8 and 9 have no row. Field 19 nests the whole session configuration as a
  // message, while field 20 is kept as raw bytes.
  static constexpr proto::FieldSpec fields[] = {
      field<&M::protocol>(1, "protocol"),
      field<&M::server_count>(2, "server_count"),
      field<&M::is_dedicated>(3, "is_dedicated"),
      field<&M::is_hltv>(4, "is_hltv"),
      field<&M::c_os>(6, "c_os"),
      field<&M::max_clients>(10, "max_clients"),
      field<&M::max_classes>(11, "max_classes"),
      field<&M::player_slot>(12, "player_slot"),
      field<&M::tick_interval>(13, "tick_interval"),
      field<&M::game_dir>(14, "game_dir"),
      field<&M::map_name>(15, "map_name"),
      field<&M::sky_name>(16, "sky_name"),
      field<&M::host_name>(17, "host_name"),
      field<&M::addon_name>(18, "addon_name"),
      field<&M::game_session_config>(19, "game_session_config"),
      field<&M::game_session_manifest>(20, "game_session_manifest"),
  };
  static const proto::MessageSpec spec{"CsvcMsgServerInfo", fields};
  return spec;
}

const proto::MessageSpec& CsvcMsgCreateStringTable::spec() {
  using M = CsvcMsgCreateStringTable;
  // All of numbers 1 to 10 are mapped; string_data maps to raw bytes.
  static constexpr proto::FieldSpec fields[] = {
      field<&M::name>(1, "name"),
      field<&M::num_entries>(2, "num_entries"),
      field<&M::user_data_fixed_size>(3, "user_data_fixed_size"),
      field<&M::user_data_size>(4, "user_data_size"),
      field<&M::user_data_size_bits>(5, "user_data_size_bits"),
      field<&M::flags>(6, "flags"),
      field<&M::string_data>(7, "string_data"),
      field<&M::uncompressed_size>(8, "uncompressed_size"),
      field<&M::data_compressed>(9, "data_compressed"),
      field<&M::using_varint_bitcounts>(10, "using_varint_bitcounts"),
  };
  static const proto::MessageSpec spec{"CsvcMsgCreateStringTable", fields};
  return spec;
}

const proto::MessageSpec& CsvcMsgUpdateStringTable::spec() {
  using M = CsvcMsgUpdateStringTable;
  // Only numbers 1 to 3 are mapped, and string_data again maps to raw bytes.
  static constexpr proto::FieldSpec fields[] = {
      field<&M::table_id>(1, "table_id"),
      field<&M::num_changed_entries>(2, "num_changed_entries"),
      field<&M::string_data>(3, "string_data"),
  };
  static const proto::MessageSpec spec{"CsvcMsgUpdateStringTable", fields};
  return spec;
}

const proto::MessageSpec& AlternateBaselineT::spec() {
  using M = AlternateBaselineT;
  static constexpr proto::FieldSpec fields[] = {
      field<&M::entity_index>(1, "entity_index"),
      field<&M::baseline_index>(2, "baseline_index"),
  };
  static const proto::MessageSpec spec{"AlternateBaselineT", fields};
  return spec;
}

// This template spec is defined only in this file, so it exists only for the storages instantiated
// below. The owned and view forms report the same message name.
template <class S>
const proto::MessageSpec& NonTransmittedEntitiesOf<S>::spec() {
  using M = NonTransmittedEntitiesOf<S>;
  static constexpr proto::FieldSpec fields[] = {
      field<&M::header_count>(1, "header_count"),
      field<&M::data>(2, "data"),
  };
  static const proto::MessageSpec spec{"NonTransmittedEntitiesT", fields};
  return spec;
}

template <class S>
const proto::MessageSpec& OutofpvsEntityUpdatesOf<S>::spec() {
  using M = OutofpvsEntityUpdatesOf<S>;
  static constexpr proto::FieldSpec fields[] = {
      field<&M::count>(1, "count"),
      field<&M::data>(2, "data"),
  };
  static const proto::MessageSpec spec{"OutofpvsEntityUpdatesT", fields};
  return spec;
}

template <class S>
const proto::MessageSpec& CsvcMsgPacketEntitiesOf<S>::spec() {
  using M = CsvcMsgPacketEntitiesOf<S>;
  // Numbers 14 and 18 have no row, and dev_padding sits at 999. entity_data, serialized_entities
  // and dev_padding take the storage's byte type, and cmd_recv_status takes its int32 list type,
  // so these rows resolve to different member types per storage.
  static constexpr proto::FieldSpec fields[] = {
      field<&M::max_entries>(1, "max_entries"),
      field<&M::updated_entries>(2, "updated_entries"),
      field<&M::legacy_is_delta>(3, "legacy_is_delta"),
      field<&M::update_baseline>(4, "update_baseline"),
      field<&M::baseline>(5, "baseline"),
      field<&M::delta_from>(6, "delta_from"),
      field<&M::entity_data>(7, "entity_data"),
      field<&M::pending_full_frame>(8, "pending_full_frame"),
      field<&M::active_spawngroup_handle>(9, "active_spawngroup_handle"),
      field<&M::max_spawngroup_creationsequence>(10, "max_spawngroup_creationsequence"),
      field<&M::last_cmd_number_executed>(11, "last_cmd_number_executed"),
      field<&M::server_tick>(12, "server_tick"),
      field<&M::serialized_entities>(13, "serialized_entities"),
      field<&M::alternate_baselines>(15, "alternate_baselines"),
      field<&M::has_pvs_vis_bits_deprecated>(16, "has_pvs_vis_bits_deprecated"),
      field<&M::last_cmd_number_recv_delta>(17, "last_cmd_number_recv_delta"),
      field<&M::non_transmitted_entities>(19, "non_transmitted_entities"),
      field<&M::cq_starved_command_ticks>(20, "cq_starved_command_ticks"),
      field<&M::cq_discarded_command_ticks>(21, "cq_discarded_command_ticks"),
      field<&M::cmd_recv_status>(22, "cmd_recv_status"),
      field<&M::outofpvs_entity_updates>(23, "outofpvs_entity_updates"),
      field<&M::dev_padding>(999, "dev_padding"),
  };
  static const proto::MessageSpec spec{"CsvcMsgPacketEntities", fields};
  return spec;
}

// Without these explicit instantiations, other files that use either storage would compile against
// the header's declaration of spec() and then fail to link, because the definitions exist only in
// this file.
template struct NonTransmittedEntitiesOf<OwnedStorage>;
template struct OutofpvsEntityUpdatesOf<OwnedStorage>;
template struct CsvcMsgPacketEntitiesOf<OwnedStorage>;
template struct NonTransmittedEntitiesOf<ViewStorage>;
template struct OutofpvsEntityUpdatesOf<ViewStorage>;
template struct CsvcMsgPacketEntitiesOf<ViewStorage>;

}  // namespace quarn
