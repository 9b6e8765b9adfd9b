// The two messages that describe a recording as a whole: the file header (near the start of the
// stream) and the file info (at the offset the demo header names, usually the end).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "demo_format/proto/wire.h"

namespace quarn {

// Every member except the stamp is optional, so a field that is absent stays apart from one that
// was sent as zero or empty.
struct CDemoFileHeader {
  // A plain string, filled by the custom decoder in the source file instead of the generic
  // optional field.
  std::string demo_file_stamp;  // empty when absent
  std::optional<int32_t> patch_version;
  std::optional<std::string> server_name;
  std::optional<std::string> client_name;
  std::optional<std::string> map_name;
  std::optional<std::string> game_directory;
  std::optional<int32_t> fullpackets_version;
  std::optional<bool> allow_clientside_entities;
  std::optional<bool> allow_clientside_particles;
  std::optional<std::string> addons;
  std::optional<std::string> demo_version_name;
  std::optional<std::string> demo_version_guid;
  std::optional<int32_t> build_num;
  std::optional<std::string> game;
  std::optional<int32_t> server_start_tick;
  static const proto::MessageSpec& spec();
};

struct CPlayerInfo {
  std::optional<std::string> hero_name;
  std::optional<std::string> player_name;
  std::optional<bool> is_fake_client;
  // Kept as unsigned 64-bit, unlike the 32-bit ints around it.
  std::optional<uint64_t> steamid;
  std::optional<int32_t> game_team;
  static const proto::MessageSpec& spec();
};

struct CHeroSelectEvent {
  std::optional<bool> is_pick;
  std::optional<int32_t> team;
  std::optional<int32_t> hero_id;
  static const proto::MessageSpec& spec();
};

// The game info of a Dota match; the two vectors stay empty when no entries were decoded.
struct CDotaGameInfo {
  std::optional<uint64_t> match_id;
  std::optional<int32_t> game_mode;
  std::optional<int32_t> game_winner;
  std::vector<CPlayerInfo> player_info;
  std::optional<int32_t> leagueid;
  std::vector<CHeroSelectEvent> picks_bans;
  std::optional<int32_t> radiant_team_id;
  std::optional<int32_t> dire_team_id;
  std::optional<std::string> radiant_team_tag;
  std::optional<std::string> dire_team_tag;
  std::optional<int32_t> end_time;
  static const proto::MessageSpec& spec();
};

struct CcsGameInfo {
  // A repeated field: empty when no ticks were sent, with no optional to tell absent from empty.
  std::vector<int32_t> round_start_ticks;
  static const proto::MessageSpec& spec();
};

// Either section, both or neither may be present; each stays empty unless its field number
// appears.
struct CGameInfo {
  std::optional<CDotaGameInfo> dota;
  std::optional<CcsGameInfo> cs;
  static const proto::MessageSpec& spec();
};

// Every member is optional, so a file info with no fields decodes to all-empty values.
struct CDemoFileInfo {
  std::optional<float> playback_time;
  std::optional<int32_t> playback_ticks;
  std::optional<int32_t> playback_frames;
  std::optional<CGameInfo> game_info;
  static const proto::MessageSpec& spec();
};

// Both return the error or the whole message in a ProtoResult.
ProtoResult<CDemoFileHeader> decode_file_header(std::span<const uint8_t> body);
ProtoResult<CDemoFileInfo> decode_file_info(std::span<const uint8_t> body);

}  // namespace quarn
