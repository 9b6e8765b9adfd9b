/*
 * Builds the field tables for the file header and the file info, along with its nested game info,
 * and decodes each from a command body. Most fields use the generic field<> helper. The file stamp
 * uses a hand-written decoder because its member is a plain string, not an optional. The file info
 * holds game info, which holds optional Dota and CS sections; the Dota section holds repeated
 * player and pick/ban entries.
 */
#include "demo_format/proto/file_info_messages.h"

namespace quarn {

using proto::field;
using proto::FieldKind;
using proto::FieldSpec;
using proto::MessageSpec;

namespace {

// The stamp is a plain text rather than an optional one: absent reads as empty.
ProtoStatus decode_file_stamp(void* message, proto::WireCursor& in, WireType, int) {
  // Each occurrence overwrites the stamp, so when field 1 repeats, the last value on the wire is
  // kept.
  static_cast<CDemoFileHeader*>(message)->demo_file_stamp = QUARN_TRY(proto::read_string(in));
  return {};
}

// Field 1 is written out as a FieldSpec with the custom decoder; every other entry maps its number
// straight to a member.
constexpr FieldSpec kFileHeaderFields[] = {
    FieldSpec{1, "demo_file_stamp", FieldKind::String, &decode_file_stamp},
    field<&CDemoFileHeader::patch_version>(2, "patch_version"),
    field<&CDemoFileHeader::server_name>(3, "server_name"),
    field<&CDemoFileHeader::client_name>(4, "client_name"),
    field<&CDemoFileHeader::map_name>(5, "map_name"),
    field<&CDemoFileHeader::game_directory>(6, "game_directory"),
    field<&CDemoFileHeader::fullpackets_version>(7, "fullpackets_version"),
    field<&CDemoFileHeader::allow_clientside_entities>(8, "allow_clientside_entities"),
    field<&CDemoFileHeader::allow_clientside_particles>(9, "allow_clientside_particles"),
    field<&CDemoFileHeader::addons>(10, "addons"),
    field<&CDemoFileHeader::demo_version_name>(11, "demo_version_name"),
    field<&CDemoFileHeader::demo_version_guid>(12, "demo_version_guid"),
    field<&CDemoFileHeader::build_num>(13, "build_num"),
    field<&CDemoFileHeader::game>(14, "game"),
    field<&CDemoFileHeader::server_start_tick>(15, "server_start_tick"),
};

// Player entries map numbers 1 to 5; steamid is the only 64-bit member.
constexpr FieldSpec kPlayerInfoFields[] = {
    field<&CPlayerInfo::hero_name>(1, "hero_name"),
    field<&CPlayerInfo::player_name>(2, "player_name"),
    field<&CPlayerInfo::is_fake_client>(3, "is_fake_client"),
    field<&CPlayerInfo::steamid>(4, "steamid"),
    field<&CPlayerInfo::game_team>(5, "game_team"),
};

constexpr FieldSpec kHeroSelectEventFields[] = {
    field<&CHeroSelectEvent::is_pick>(1, "is_pick"),
    field<&CHeroSelectEvent::team>(2, "team"),
    field<&CHeroSelectEvent::hero_id>(3, "hero_id"),
};

// Fields 4 and 6 are repeated nested messages (player info and picks/bans); the rest are scalars
// or texts.
constexpr FieldSpec kDotaGameInfoFields[] = {
    field<&CDotaGameInfo::match_id>(1, "match_id"),
    field<&CDotaGameInfo::game_mode>(2, "game_mode"),
    field<&CDotaGameInfo::game_winner>(3, "game_winner"),
    field<&CDotaGameInfo::player_info>(4, "player_info"),
    field<&CDotaGameInfo::leagueid>(5, "leagueid"),
    field<&CDotaGameInfo::picks_bans>(6, "picks_bans"),
    field<&CDotaGameInfo::radiant_team_id>(7, "radiant_team_id"),
    field<&CDotaGameInfo::dire_team_id>(8, "dire_team_id"),
    field<&CDotaGameInfo::radiant_team_tag>(9, "radiant_team_tag"),
    field<&CDotaGameInfo::dire_team_tag>(10, "dire_team_tag"),
    field<&CDotaGameInfo::end_time>(11, "end_time"),
};

// round_start_ticks is a repeated int32, so every value decoded under number 1 goes into one
// vector.
constexpr FieldSpec kCsGameInfoFields[] = {
    field<&CcsGameInfo::round_start_ticks>(1, "round_start_ticks"),
};

// Only numbers 4 and 5 are mapped, to the Dota and CS sections.
constexpr FieldSpec kGameInfoFields[] = {
    field<&CGameInfo::dota>(4, "dota"),
    field<&CGameInfo::cs>(5, "cs"),
};

// Field 4 nests the game info, which nests the game-specific sections in turn.
constexpr FieldSpec kFileInfoFields[] = {
    field<&CDemoFileInfo::playback_time>(1, "playback_time"),
    field<&CDemoFileInfo::playback_ticks>(2, "playback_ticks"),
    field<&CDemoFileInfo::playback_frames>(3, "playback_frames"),
    field<&CDemoFileInfo::game_info>(4, "game_info"),
};

}  // namespace

const MessageSpec& CDemoFileHeader::spec() {
  static constexpr MessageSpec s{"CDemoFileHeader", kFileHeaderFields};
  return s;
}
const MessageSpec& CPlayerInfo::spec() {
  static constexpr MessageSpec s{"CPlayerInfo", kPlayerInfoFields};
  return s;
}
const MessageSpec& CHeroSelectEvent::spec() {
  static constexpr MessageSpec s{"CHeroSelectEvent", kHeroSelectEventFields};
  return s;
}
const MessageSpec& CDotaGameInfo::spec() {
  static constexpr MessageSpec s{"CDotaGameInfo", kDotaGameInfoFields};
  return s;
}
const MessageSpec& CcsGameInfo::spec() {
  static constexpr MessageSpec s{"CcsGameInfo", kCsGameInfoFields};
  return s;
}
const MessageSpec& CGameInfo::spec() {
  static constexpr MessageSpec s{"CGameInfo", kGameInfoFields};
  return s;
}
const MessageSpec& CDemoFileInfo::spec() {
  static constexpr MessageSpec s{"CDemoFileInfo", kFileInfoFields};
  return s;
}

// Decodes a whole file-header body; failures come back in the ProtoResult instead of as a partial
// header.
ProtoResult<CDemoFileHeader> decode_file_header(std::span<const uint8_t> body) {
  return decode_message<CDemoFileHeader>(body);
}

// Decodes a whole file-info body into the nested structures above.
ProtoResult<CDemoFileInfo> decode_file_info(std::span<const uint8_t> body) {
  return decode_message<CDemoFileInfo>(body);
}

}  // namespace quarn
