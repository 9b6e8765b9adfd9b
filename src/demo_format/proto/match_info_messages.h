// The post-match metadata: the contents message carried by the post-match details user
// message, and its match record with objectives, player paths, the damage matrix, pauses,
// teams, street-brawl rounds and the player records. Values are stored as received.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "demo_format/proto/match_player_messages.h"
#include "demo_format/proto/wire.h"

namespace quarn::match_metadata {

// Every member is optional, so an objective that never carried a value can be told apart from one
// whose value is zero.
struct Objective {
  std::optional<int32_t> legacy_objective_id;
  std::optional<int32_t> destroyed_time_s;
  std::optional<int32_t> creep_damage;
  std::optional<int32_t> creep_damage_mitigated;
  std::optional<int32_t> player_damage;
  std::optional<int32_t> player_damage_mitigated;
  std::optional<int32_t> first_damage_time_s;
  std::optional<int32_t> team_objective_id;
  std::optional<int32_t> team;
  std::optional<int32_t> player_spirit_damage;
  static const proto::MessageSpec& spec();
};

// The bounds are floats, while the five sample lists hold int32 values. Each list fills from its
// own field number, and nothing in these types checks their lengths against one another.
struct Path {
  std::optional<int32_t> player_slot;
  std::optional<float> x_min;
  std::optional<float> y_min;
  std::optional<float> x_max;
  std::optional<float> y_max;
  std::vector<int32_t> x_pos;
  std::vector<int32_t> y_pos;
  std::vector<int32_t> health;
  std::vector<int32_t> combat_type;
  std::vector<int32_t> move_type;
  static const proto::MessageSpec& spec();
};

// interval_s and the two resolutions are stored as sent; no scaling is applied to the Path values
// here.
struct CMsgMatchPlayerPathsData {
  std::optional<int32_t> version;
  std::optional<float> interval_s;
  std::optional<int32_t> x_resolution;
  std::optional<int32_t> y_resolution;
  std::vector<Path> paths;
  static const proto::MessageSpec& spec();
};

// damage is repeated, so one target can carry several int32 values.
struct DamageToPlayer {
  std::optional<int32_t> target_player_slot;
  std::vector<int32_t> damage;
  static const proto::MessageSpec& spec();
};

// source_details_index is stored as a plain int32 and is not checked here against any list.
struct DamageSource {
  std::vector<DamageToPlayer> damage_to_players;
  std::optional<int32_t> source_details_index;
  static const proto::MessageSpec& spec();
};

struct DamageDealer {
  std::optional<int32_t> dealer_player_slot;
  std::vector<DamageSource> damage_sources;
  static const proto::MessageSpec& spec();
};

// stat_type and source_name are two separate repeated lists; nothing here pairs them or checks
// their lengths.
struct SourceDetails {
  std::vector<int32_t> stat_type;
  std::vector<std::string> source_name;
  static const proto::MessageSpec& spec();
};

// source_details is a single optional message, while dealers and sample times are repeated.
struct CMsgMatchPlayerDamageMatrix {
  std::vector<DamageDealer> damage_dealers;
  std::vector<int32_t> sample_time_s;
  std::optional<SourceDetails> source_details;
  static const proto::MessageSpec& spec();
};

struct Pause {
  std::optional<int32_t> game_time_s;
  std::optional<int32_t> pause_duration_s;
  std::optional<int32_t> player_slot;
  static const proto::MessageSpec& spec();
};

struct WatchedDeathReplay {
  std::optional<int32_t> game_time_s;
  std::optional<int32_t> player_slot;
  static const proto::MessageSpec& spec();
};

struct MidBoss {
  std::optional<int32_t> team_killed;
  std::optional<int32_t> team_claimed;
  std::optional<int32_t> destroyed_time_s;
  static const proto::MessageSpec& spec();
};

struct StreetBrawlRound {
  std::optional<int32_t> round_duration_s;
  std::optional<int32_t> winning_team;
  static const proto::MessageSpec& spec();
};

struct CustomUserStatInfo {
  std::optional<std::string> name;
  std::optional<int32_t> id;
  static const proto::MessageSpec& spec();
};

// team_tracked_stats reuses the player-level CMsgTrackedStat type.
struct Teams {
  std::optional<int32_t> team;
  std::vector<CMsgTrackedStat> team_tracked_stats;
  static const proto::MessageSpec& spec();
};

struct CExtraMsgBlock {
  std::optional<int32_t> msg_type;
  std::optional<Bytes> contents;  // kept as received, compressed or not
  std::optional<uint64_t> msg_key;
  std::optional<bool> is_compressed;
  static const proto::MessageSpec& spec();
};

// Singular values are optionals and repeated ones are vectors, so an empty vector means no element
// with that number was read.
struct MatchInfo {
  std::optional<int32_t> duration_s;
  std::optional<int32_t> match_outcome;
  std::optional<int32_t> winning_team;
  std::vector<Players> players;
  std::optional<int32_t> start_time;
  std::optional<uint64_t> match_id;
  std::optional<int32_t> legacy_objectives_mask;
  std::optional<int32_t> game_mode;
  std::optional<int32_t> match_mode;
  std::vector<Objective> objectives;
  std::optional<CMsgMatchPlayerPathsData> match_paths;
  std::optional<CMsgMatchPlayerDamageMatrix> damage_matrix;
  std::vector<Pause> match_pauses;
  std::vector<CustomUserStatInfo> custom_user_stats;
  std::vector<WatchedDeathReplay> watched_death_replays;
  // The per-team masks are uint64, which is wider than the int32 legacy_objectives_mask.
  std::optional<uint64_t> objectives_mask_team0;
  std::optional<uint64_t> objectives_mask_team1;
  std::vector<MidBoss> mid_boss;
  std::optional<bool> is_high_skill_range_parties;
  std::optional<bool> low_pri_pool;
  std::optional<bool> new_player_pool;
  std::optional<int32_t> average_badge_team0;
  std::optional<int32_t> average_badge_team1;
  std::optional<int32_t> game_mode_version;
  std::optional<bool> rewards_eligible;
  std::optional<bool> not_scored;
  // team_score is a repeated int32 of no fixed length; nothing here ties an index to a team
  // number.
  std::vector<int32_t> team_score;
  std::vector<CMsgTrackedStat> match_tracked_stats;
  std::vector<Teams> teams;
  std::optional<int32_t> bot_difficulty;
  std::vector<StreetBrawlRound> street_brawl_rounds;
  std::optional<int32_t> ranked_type;
  std::optional<int32_t> rank_interval;
  std::optional<int32_t> corrupted_penalty_seed;
  // Each block's contents stay raw bytes, and no inner message is decoded from them here.
  std::vector<CExtraMsgBlock> extra_messages;
  static const proto::MessageSpec& spec();
};

// The metadata as a whole: only `match_info` (number 2) is read, every other number skipped.
struct CMsgMatchMetaDataContents {
  std::optional<MatchInfo> match_info;
  static const proto::MessageSpec& spec();
};

// Merges one field, whose key the caller has read, into `info` (unknown numbers skip with
// budget 99).
ProtoStatus decode_match_info(MatchInfo& info, uint32_t field_number, WireType wire_type,
                              proto::WireCursor& in);

// Decodes the `match_details` bytes of the post-match details message.
ProtoResult<CMsgMatchMetaDataContents> decode_match_metadata_contents(
    std::span<const uint8_t> match_details);

}  // namespace quarn::match_metadata
