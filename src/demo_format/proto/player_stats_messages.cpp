/*
 * Maps the post-match player snapshot and its two sub-messages, gold sources and custom user
 * stats, to field tables for the shared decoder, then decodes one snapshot from a cursor.
 * decode_player_stats starts from an empty PlayerStats and lets decode_nested read the
 * length-delimited snapshot into it. The nesting budget it passes is lowered to match the
 * snapshot's depth in the metadata. This way, decoding one snapshot on its own meets the same
 * nesting limit it would meet in a decode from the top.
 */
#include "demo_format/proto/player_stats_messages.h"

namespace quarn::match_metadata {

using proto::field;
using proto::FieldSpec;
using proto::MessageSpec;

namespace {

// Numbers 1 to 5 follow the member order, and every row is an optional int32.
constexpr FieldSpec kGoldSourceFields[] = {
    field<&GoldSource::source>(1, "source"),
    field<&GoldSource::kills>(2, "kills"),
    field<&GoldSource::damage>(3, "damage"),
    field<&GoldSource::gold>(4, "gold"),
    field<&GoldSource::gold_orbs>(5, "gold_orbs"),
};

// Only numbers 2 and 3 are mapped, with value listed before id. Field 1 has no row.
constexpr FieldSpec kCustomUserStatFields[] = {
    field<&CustomUserStat::value>(2, "value"),
    field<&CustomUserStat::id>(3, "id"),
};

using S = PlayerStats;
// Numbers run from 1 to 51 in order. Rows 40 and 41 map to vectors of sub-messages, and every
// other row maps to an optional int32.
constexpr FieldSpec kPlayerStatsFields[] = {
    field<&S::time_stamp_s>(1, "time_stamp_s"),
    field<&S::net_worth>(2, "net_worth"),
    field<&S::gold_player>(3, "gold_player"),
    field<&S::gold_player_orbs>(4, "gold_player_orbs"),
    field<&S::gold_lane_creep_orbs>(5, "gold_lane_creep_orbs"),
    field<&S::gold_neutral_creep_orbs>(6, "gold_neutral_creep_orbs"),
    field<&S::gold_boss>(7, "gold_boss"),
    field<&S::gold_boss_orb>(8, "gold_boss_orb"),
    field<&S::gold_treasure>(9, "gold_treasure"),
    field<&S::gold_denied>(10, "gold_denied"),
    field<&S::gold_death_loss>(11, "gold_death_loss"),
    field<&S::gold_lane_creep>(12, "gold_lane_creep"),
    field<&S::gold_neutral_creep>(13, "gold_neutral_creep"),
    field<&S::kills>(14, "kills"),
    field<&S::deaths>(15, "deaths"),
    field<&S::assists>(16, "assists"),
    field<&S::creep_kills>(17, "creep_kills"),
    field<&S::neutral_kills>(18, "neutral_kills"),
    field<&S::possible_creeps>(19, "possible_creeps"),
    field<&S::creep_damage>(20, "creep_damage"),
    field<&S::player_damage>(21, "player_damage"),
    field<&S::neutral_damage>(22, "neutral_damage"),
    field<&S::boss_damage>(23, "boss_damage"),
    field<&S::denies>(24, "denies"),
    field<&S::player_healing>(25, "player_healing"),
    field<&S::ability_points>(26, "ability_points"),
    field<&S::self_healing>(27, "self_healing"),
    field<&S::player_damage_taken>(28, "player_damage_taken"),
    field<&S::max_health>(29, "max_health"),
    field<&S::weapon_power>(30, "weapon_power"),
    field<&S::tech_power>(31, "tech_power"),
    field<&S::shots_hit>(32, "shots_hit"),
    field<&S::shots_missed>(33, "shots_missed"),
    field<&S::damage_absorbed>(34, "damage_absorbed"),
    field<&S::absorption_provided>(35, "absorption_provided"),
    field<&S::hero_bullets_hit>(36, "hero_bullets_hit"),
    field<&S::hero_bullets_hit_crit>(37, "hero_bullets_hit_crit"),
    field<&S::heal_prevented>(38, "heal_prevented"),
    field<&S::heal_lost>(39, "heal_lost"),
    field<&S::gold_sources>(40, "gold_sources"),
    field<&S::custom_user_stats>(41, "custom_user_stats"),
    field<&S::damage_mitigated>(42, "damage_mitigated"),
    field<&S::level>(43, "level"),
    field<&S::player_barriering>(44, "player_barriering"),
    field<&S::teammate_healing>(45, "teammate_healing"),
    field<&S::teammate_barriering>(46, "teammate_barriering"),
    field<&S::self_damage>(47, "self_damage"),
    field<&S::bullet_kills>(48, "bullet_kills"),
    field<&S::melee_kills>(49, "melee_kills"),
    field<&S::ability_kills>(50, "ability_kills"),
    field<&S::headshot_kills>(51, "headshot_kills"),
};
// The 51 rows match field numbers 1 to 51 with no gap, so adding or removing a row without
// changing this count fails the build.
static_assert(std::size(kPlayerStatsFields) == 51);

// A snapshot sits three levels below the metadata's top (match info, player, snapshot).
constexpr int kPlayerStatsParentBudget = kProtoNestingBudget - 2;

}  // namespace

// Like the other two specs, this wraps its namespace-local table in a function-local constexpr
// MessageSpec, so the reference stays valid for the program's life.
const MessageSpec& GoldSource::spec() {
  static constexpr MessageSpec s{"GoldSource", kGoldSourceFields};
  return s;
}
const MessageSpec& CustomUserStat::spec() {
  static constexpr MessageSpec s{"CustomUserStat", kCustomUserStatFields};
  return s;
}
const MessageSpec& PlayerStats::spec() {
  static constexpr MessageSpec s{"PlayerStats", kPlayerStatsFields};
  return s;
}

// Each call fills a new local PlayerStats, so decoding several snapshots one after another never
// merges them together.
ProtoResult<PlayerStats> decode_player_stats(proto::WireCursor& in) {
  PlayerStats stats;
  // The budget handed over is two below the top, one step each for the match info and the player
  // above the snapshot. On failure, QUARN_TRY passes the error on and the partly filled snapshot
  // is dropped.
  QUARN_TRY(proto::decode_nested(PlayerStats::spec(), &stats, in, kPlayerStatsParentBudget));
  return stats;
}

}  // namespace quarn::match_metadata
