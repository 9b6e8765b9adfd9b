/*
 * Builds the field tables that the shared table-driven decoder uses for the post-match metadata
 * messages. Each kXxxFields array binds a struct member to its wire field number and a display
 * name through proto::field, and each spec() wraps one array in a static MessageSpec. Member types
 * that are messages defined here or in match_player_messages.h have their own spec(), so each
 * table describes only one level of nesting. Callers enter either at
 * decode_match_metadata_contents, which reads a whole contents message, or at decode_match_info,
 * which merges one already-keyed field into a MatchInfo. Nesting budgets count down from
 * kProtoNestingBudget by one per message level.
 */
#include "demo_format/proto/match_info_messages.h"

namespace quarn::match_metadata {

using proto::field;
using proto::FieldSpec;
using proto::MessageSpec;

namespace {

// Match info sits one level below the contents message, so its budget is one less than the top
// budget. decode_match_info passes it when a caller reads MatchInfo keys itself instead of going
// through decode_match_metadata_contents.
constexpr int kMatchInfoBudget = kProtoNestingBudget - 1;

// Number 3 has no entry, so a field 3 inside an Objective maps to no member.
constexpr FieldSpec kObjectiveFields[] = {
    field<&Objective::legacy_objective_id>(1, "legacy_objective_id"),
    field<&Objective::destroyed_time_s>(2, "destroyed_time_s"),
    field<&Objective::creep_damage>(4, "creep_damage"),
    field<&Objective::creep_damage_mitigated>(5, "creep_damage_mitigated"),
    field<&Objective::player_damage>(6, "player_damage"),
    field<&Objective::player_damage_mitigated>(7, "player_damage_mitigated"),
    field<&Objective::first_damage_time_s>(8, "first_damage_time_s"),
    field<&Objective::team_objective_id>(9, "team_objective_id"),
    field<&Objective::team>(10, "team"),
    field<&Objective::player_spirit_damage>(11, "player_spirit_damage"),
};

// The five sample lists (6, 7, 9, 10, 11) are repeated int32 fields held in vectors, while the
// bounds 2 to 5 are single floats. Number 8 has no entry.
constexpr FieldSpec kPathFields[] = {
    field<&Path::player_slot>(1, "player_slot"),
    field<&Path::x_min>(2, "x_min"),
    field<&Path::y_min>(3, "y_min"),
    field<&Path::x_max>(4, "x_max"),
    field<&Path::y_max>(5, "y_max"),
    field<&Path::x_pos>(6, "x_pos"),
    field<&Path::y_pos>(7, "y_pos"),
    field<&Path::health>(9, "health"),
    field<&Path::combat_type>(10, "combat_type"),
    field<&Path::move_type>(11, "move_type"),
};

// paths (5) is a repeated nested Path, one message level below CMsgMatchPlayerPathsData; the
// scalar header values 1 to 4 sit beside it.
constexpr FieldSpec kPathsDataFields[] = {
    field<&CMsgMatchPlayerPathsData::version>(1, "version"),
    field<&CMsgMatchPlayerPathsData::interval_s>(2, "interval_s"),
    field<&CMsgMatchPlayerPathsData::x_resolution>(3, "x_resolution"),
    field<&CMsgMatchPlayerPathsData::y_resolution>(4, "y_resolution"),
    field<&CMsgMatchPlayerPathsData::paths>(5, "paths"),
};

constexpr FieldSpec kDamageToPlayerFields[] = {
    field<&DamageToPlayer::target_player_slot>(1, "target_player_slot"),
    field<&DamageToPlayer::damage>(2, "damage"),
};

// Only numbers 2 and 4 are mapped, so 1 and 3 reach no member of a DamageSource.
constexpr FieldSpec kDamageSourceFields[] = {
    field<&DamageSource::damage_to_players>(2, "damage_to_players"),
    field<&DamageSource::source_details_index>(4, "source_details_index"),
};

constexpr FieldSpec kDamageDealerFields[] = {
    field<&DamageDealer::dealer_player_slot>(1, "dealer_player_slot"),
    field<&DamageDealer::damage_sources>(2, "damage_sources"),
};

constexpr FieldSpec kSourceDetailsFields[] = {
    field<&SourceDetails::stat_type>(1, "stat_type"),
    field<&SourceDetails::source_name>(2, "source_name"),
};

// The matrix nests dealers, then each dealer's sources, then per-target damage. A DamageToPlayer
// therefore sits three message levels below the matrix and five below the contents message, and
// each level uses up budget.
constexpr FieldSpec kDamageMatrixFields[] = {
    field<&CMsgMatchPlayerDamageMatrix::damage_dealers>(1, "damage_dealers"),
    field<&CMsgMatchPlayerDamageMatrix::sample_time_s>(2, "sample_time_s"),
    field<&CMsgMatchPlayerDamageMatrix::source_details>(3, "source_details"),
};

constexpr FieldSpec kPauseFields[] = {
    field<&Pause::game_time_s>(1, "game_time_s"),
    field<&Pause::pause_duration_s>(2, "pause_duration_s"),
    field<&Pause::player_slot>(3, "player_slot"),
};

constexpr FieldSpec kWatchedDeathReplayFields[] = {
    field<&WatchedDeathReplay::game_time_s>(1, "game_time_s"),
    field<&WatchedDeathReplay::player_slot>(2, "player_slot"),
};

constexpr FieldSpec kMidBossFields[] = {
    field<&MidBoss::team_killed>(1, "team_killed"),
    field<&MidBoss::team_claimed>(2, "team_claimed"),
    field<&MidBoss::destroyed_time_s>(3, "destroyed_time_s"),
};

constexpr FieldSpec kStreetBrawlRoundFields[] = {
    field<&StreetBrawlRound::round_duration_s>(1, "round_duration_s"),
    field<&StreetBrawlRound::winning_team>(2, "winning_team"),
};

constexpr FieldSpec kCustomUserStatInfoFields[] = {
    field<&CustomUserStatInfo::name>(1, "name"),
    field<&CustomUserStatInfo::id>(2, "id"),
};

// team_tracked_stats reuses CMsgTrackedStat, whose table lives in match_player_messages.cpp.
constexpr FieldSpec kTeamsFields[] = {
    field<&Teams::team>(1, "team"),
    field<&Teams::team_tracked_stats>(2, "team_tracked_stats"),
};

constexpr FieldSpec kExtraMsgBlockFields[] = {
    field<&CExtraMsgBlock::msg_type>(1, "msg_type"),
    field<&CExtraMsgBlock::contents>(2, "contents"),
    field<&CExtraMsgBlock::msg_key>(3, "msg_key"),
    field<&CExtraMsgBlock::is_compressed>(4, "is_compressed"),
};

using M = MatchInfo;
// Numbers 7 and 31 have no entry. players (4) is decoded with the Players table from
// match_player_messages.cpp, and match_tracked_stats (29) and teams (30) also reach
// CMsgTrackedStat from there.
constexpr FieldSpec kMatchInfoFields[] = {
    field<&M::duration_s>(1, "duration_s"),
    field<&M::match_outcome>(2, "match_outcome"),
    field<&M::winning_team>(3, "winning_team"),
    field<&M::players>(4, "players"),
    field<&M::start_time>(5, "start_time"),
    field<&M::match_id>(6, "match_id"),
    field<&M::legacy_objectives_mask>(8, "legacy_objectives_mask"),
    field<&M::game_mode>(9, "game_mode"),
    field<&M::match_mode>(10, "match_mode"),
    field<&M::objectives>(11, "objectives"),
    field<&M::match_paths>(12, "match_paths"),
    field<&M::damage_matrix>(13, "damage_matrix"),
    field<&M::match_pauses>(14, "match_pauses"),
    field<&M::custom_user_stats>(15, "custom_user_stats"),
    field<&M::watched_death_replays>(16, "watched_death_replays"),
    field<&M::objectives_mask_team0>(17, "objectives_mask_team0"),
    field<&M::objectives_mask_team1>(18, "objectives_mask_team1"),
    field<&M::mid_boss>(19, "mid_boss"),
    field<&M::is_high_skill_range_parties>(20, "is_high_skill_range_parties"),
    field<&M::low_pri_pool>(21, "low_pri_pool"),
    field<&M::new_player_pool>(22, "new_player_pool"),
    field<&M::average_badge_team0>(23, "average_badge_team0"),
    field<&M::average_badge_team1>(24, "average_badge_team1"),
    field<&M::game_mode_version>(25, "game_mode_version"),
    field<&M::rewards_eligible>(26, "rewards_eligible"),
    field<&M::not_scored>(27, "not_scored"),
    field<&M::team_score>(28, "team_score"),
    field<&M::match_tracked_stats>(29, "match_tracked_stats"),
    field<&M::teams>(30, "teams"),
    field<&M::bot_difficulty>(32, "bot_difficulty"),
    field<&M::street_brawl_rounds>(33, "street_brawl_rounds"),
    field<&M::ranked_type>(34, "ranked_type"),
    field<&M::rank_interval>(35, "rank_interval"),
    field<&M::corrupted_penalty_seed>(36, "corrupted_penalty_seed"),
    field<&M::extra_messages>(37, "extra_messages"),
};

// Only match_info (2) is mapped. This is the table the whole-message decode starts from.
constexpr FieldSpec kContentsFields[] = {
    field<&CMsgMatchMetaDataContents::match_info>(2, "match_info"),
};

}  // namespace

// Every spec() follows this pattern. The function-local static constexpr MessageSpec is
// constant-initialized, so each call returns the same object with no first-call construction. The
// field array it refers to has static storage, so the returned reference stays valid for the life
// of the program.
const MessageSpec& Objective::spec() {
  static constexpr MessageSpec s{"Objective", kObjectiveFields};
  return s;
}
const MessageSpec& Path::spec() {
  static constexpr MessageSpec s{"Path", kPathFields};
  return s;
}
const MessageSpec& CMsgMatchPlayerPathsData::spec() {
  static constexpr MessageSpec s{"CMsgMatchPlayerPathsData", kPathsDataFields};
  return s;
}
const MessageSpec& DamageToPlayer::spec() {
  static constexpr MessageSpec s{"DamageToPlayer", kDamageToPlayerFields};
  return s;
}
const MessageSpec& DamageSource::spec() {
  static constexpr MessageSpec s{"DamageSource", kDamageSourceFields};
  return s;
}
const MessageSpec& DamageDealer::spec() {
  static constexpr MessageSpec s{"DamageDealer", kDamageDealerFields};
  return s;
}
const MessageSpec& SourceDetails::spec() {
  static constexpr MessageSpec s{"SourceDetails", kSourceDetailsFields};
  return s;
}
const MessageSpec& CMsgMatchPlayerDamageMatrix::spec() {
  static constexpr MessageSpec s{"CMsgMatchPlayerDamageMatrix", kDamageMatrixFields};
  return s;
}
const MessageSpec& Pause::spec() {
  static constexpr MessageSpec s{"Pause", kPauseFields};
  return s;
}
const MessageSpec& WatchedDeathReplay::spec() {
  static constexpr MessageSpec s{"WatchedDeathReplay", kWatchedDeathReplayFields};
  return s;
}
const MessageSpec& MidBoss::spec() {
  static constexpr MessageSpec s{"MidBoss", kMidBossFields};
  return s;
}
const MessageSpec& StreetBrawlRound::spec() {
  static constexpr MessageSpec s{"StreetBrawlRound", kStreetBrawlRoundFields};
  return s;
}
const MessageSpec& CustomUserStatInfo::spec() {
  static constexpr MessageSpec s{"CustomUserStatInfo", kCustomUserStatInfoFields};
  return s;
}
const MessageSpec& Teams::spec() {
  static constexpr MessageSpec s{"Teams", kTeamsFields};
  return s;
}
const MessageSpec& CExtraMsgBlock::spec() {
  static constexpr MessageSpec s{"CExtraMsgBlock", kExtraMsgBlockFields};
  return s;
}
const MessageSpec& MatchInfo::spec() {
  static constexpr MessageSpec s{"MatchInfo", kMatchInfoFields};
  return s;
}
const MessageSpec& CMsgMatchMetaDataContents::spec() {
  static constexpr MessageSpec s{"CMsgMatchMetaDataContents", kContentsFields};
  return s;
}

// Packs the already-read number and wire type into a proto::Key and hands it to decode_field with
// the match-info budget. Calling it once per key lets a caller build one MatchInfo field by field
// into the same `info`.
ProtoStatus decode_match_info(MatchInfo& info, uint32_t field_number, WireType wire_type,
                              proto::WireCursor& in) {
  return proto::decode_field(MatchInfo::spec(), &info, proto::Key{field_number, wire_type}, in,
                             kMatchInfoBudget);
}

// Decodes the whole span as one contents message through decode_message and the contents spec.
// Only match_info reaches a member; other numbers inside the span are not stored.
ProtoResult<CMsgMatchMetaDataContents> decode_match_metadata_contents(
    std::span<const uint8_t> match_details) {
  return decode_message<CMsgMatchMetaDataContents>(match_details);
}

}  // namespace quarn::match_metadata
