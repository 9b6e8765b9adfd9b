// The "snapshots" frame: one row per player and recorded stats snapshot, ordered by snapshot time
// and then by the player's place in the recorded list, with the counters as they stood then.
#include "core/summary/snapshot_frame.h"

#include <tuple>

namespace quarn::summary {

using frame::FrameError;
using match_metadata::Players;
using match_metadata::PlayerStats;

namespace {

using Counter = std::optional<int32_t> PlayerStats::*;

struct CounterColumn {
  const char* name;
  Counter field;
};

// Absent counters read as null.
constexpr CounterColumn kNullableCounters[] = {
    {"creep_damage", &PlayerStats::creep_damage},
    {"neutral_damage", &PlayerStats::neutral_damage},
    {"boss_damage", &PlayerStats::boss_damage},
    {"self_damage", &PlayerStats::self_damage},
    {"player_damage_taken", &PlayerStats::player_damage_taken},
    {"player_healing", &PlayerStats::player_healing},
    {"barrier_absorption", &PlayerStats::player_barriering},
    {"teammate_healing", &PlayerStats::teammate_healing},
    {"self_healing", &PlayerStats::self_healing},
    {"damage_mitigated", &PlayerStats::damage_mitigated},
    {"damage_absorbed", &PlayerStats::damage_absorbed},
    {"absorption_provided", &PlayerStats::absorption_provided},
    {"heal_prevented", &PlayerStats::heal_prevented},
    {"heal_lost", &PlayerStats::heal_lost},
};

// Absent counters read as 0; "lane", from the player, stands between "level" and "creep_kills".
constexpr CounterColumn kCountersBeforeLane[] = {
    {"kills", &PlayerStats::kills},         {"deaths", &PlayerStats::deaths},
    {"assists", &PlayerStats::assists},     {"net_worth", &PlayerStats::net_worth},
    {"denies", &PlayerStats::denies},       {"level", &PlayerStats::level},
};
constexpr CounterColumn kCountersAfterLane[] = {
    {"creep_kills", &PlayerStats::creep_kills},
    {"neutral_kills", &PlayerStats::neutral_kills},
    {"player_damage", &PlayerStats::player_damage},
};

struct GoldColumns {
  int32_t source;
  const char* gold;
  const char* orbs;
};

// In column order. Id 3's gold column lacks the suffix, and id 13 (the goose egg) fills the pair
// named "unknown".
constexpr GoldColumns kGoldColumns[] = {
    {1, "player_gold", "player_orbs"},
    {2, "lane_creep_gold", "lane_creep_orbs"},
    {3, "neutral_creep", "neutral_creep_orbs"},
    {4, "boss_gold", "boss_orbs"},
    {5, "treasure_gold", "treasure_orbs"},
    {7, "denies_gold", "denies_orbs"},
    {8, "team_bonus_gold", "team_bonus_orbs"},
    {12, "breakable_gold", "breakable_orbs"},
    {9, "assassinate_gold", "assassinate_orbs"},
    {10, "trophy_collector_gold", "trophy_collector_orbs"},
    {11, "cultist_sacrifice_gold", "cultist_sacrifice_orbs"},
    {13, "unknown_gold", "unknown_orbs"},
    {6, "assists_gold", "assists_orbs"},
};
constexpr int32_t kLastGoldSource = 13;

// Where each gold-source id lands in kGoldColumns; -1 for ids without columns.
constexpr std::array<int, kLastGoldSource + 1> gold_column_of_source() {
  std::array<int, kLastGoldSource + 1> out{};
  for (auto& slot : out) slot = -1;
  for (size_t i = 0; i < std::size(kGoldColumns); ++i) out[kGoldColumns[i].source] = static_cast<int>(i);
  return out;
}
constexpr auto kGoldColumnOfSource = gold_column_of_source();

struct SnapshotRow {
  uint32_t time;
  size_t player;
  const PlayerStats* stats;
};

// One row per player and distinct snapshot time (the first record of that time), ordered by
// time and then by player. Sorting the records replaces a search of every player's list at
// every distinct time, which would grow with the square of the message.
std::vector<SnapshotRow> snapshot_rows(std::span<const Players> players) {
  std::vector<SnapshotRow> rows;
  std::vector<SnapshotRow> own;
  for (size_t p = 0; p < players.size(); ++p) {
    own.clear();
    for (const PlayerStats& stats : players[p].stats)
      own.push_back({static_cast<uint32_t>(stats.time_stamp_s.value_or(0)), p, &stats});
    std::stable_sort(own.begin(), own.end(),
                     [](const SnapshotRow& a, const SnapshotRow& b) { return a.time < b.time; });
    for (size_t i = 0; i < own.size(); ++i)
      if (i == 0 || own[i - 1].time != own[i].time) rows.push_back(own[i]);
  }
  std::sort(rows.begin(), rows.end(), [](const SnapshotRow& a, const SnapshotRow& b) {
    return std::tie(a.time, a.player) < std::tie(b.time, b.player);
  });
  return rows;
}

}  // namespace

Result<frame::Frame, FrameError> build_summary_snapshots_frame(
    std::span<const Players> players, const AccountSteamIds& account_steam_ids) {
  const std::vector<SnapshotRow> rows = snapshot_rows(players);

  frame::UInt32Builder times, hero_ids, lanes;
  frame::UInt64Builder steam_ids;
  std::array<frame::UInt32Builder, std::size(kNullableCounters)> nullable;
  std::array<frame::UInt32Builder, std::size(kCountersBeforeLane)> before_lane;
  std::array<frame::UInt32Builder, std::size(kCountersAfterLane)> after_lane;
  std::array<frame::UInt32Builder, std::size(kGoldColumns)> gold, orbs;

  for (const SnapshotRow& row : rows) {
    const Players& player = players[row.player];
    const PlayerStats& stats = *row.stats;
    times.append(row.time);
    steam_ids.append(account_steam_ids.find(player.account_id));
    hero_ids.append(static_cast<uint32_t>(player.hero_id.value_or(0)));
    for (size_t i = 0; i < nullable.size(); ++i) {
      const auto& value = stats.*kNullableCounters[i].field;
      value ? nullable[i].append(static_cast<uint32_t>(*value)) : nullable[i].append_null();
    }
    for (size_t i = 0; i < before_lane.size(); ++i)
      before_lane[i].append(static_cast<uint32_t>((stats.*kCountersBeforeLane[i].field).value_or(0)));
    lanes.append(static_cast<uint32_t>(player.assigned_lane.value_or(0)));
    for (size_t i = 0; i < after_lane.size(); ++i)
      after_lane[i].append(static_cast<uint32_t>((stats.*kCountersAfterLane[i].field).value_or(0)));

    // The first entry of each id counts, even when it lacks a value; later ones are ignored.
    std::array<const match_metadata::GoldSource*, std::size(kGoldColumns)> first{};
    for (const auto& source : stats.gold_sources) {
      if (!source.source || *source.source < 0 || *source.source > kLastGoldSource) continue;
      const int column = kGoldColumnOfSource[static_cast<size_t>(*source.source)];
      if (column >= 0 && !first[static_cast<size_t>(column)]) first[static_cast<size_t>(column)] = &source;
    }
    for (size_t i = 0; i < first.size(); ++i) {
      gold[i].append(first[i] ? static_cast<uint32_t>(first[i]->gold.value_or(0)) : 0u);
      orbs[i].append(first[i] ? static_cast<uint32_t>(first[i]->gold_orbs.value_or(0)) : 0u);
    }
  }

  std::vector<frame::NamedColumn> columns;
  columns.push_back({"snapshot_time_s", times.finish()});
  columns.push_back({"steam_id", steam_ids.finish()});
  columns.push_back({"hero_id", hero_ids.finish()});
  for (size_t i = 0; i < nullable.size(); ++i) columns.push_back({kNullableCounters[i].name, nullable[i].finish()});
  for (size_t i = 0; i < before_lane.size(); ++i)
    columns.push_back({kCountersBeforeLane[i].name, before_lane[i].finish()});
  columns.push_back({"lane", lanes.finish()});
  for (size_t i = 0; i < after_lane.size(); ++i)
    columns.push_back({kCountersAfterLane[i].name, after_lane[i].finish()});
  for (size_t i = 0; i < gold.size(); ++i) {
    columns.push_back({kGoldColumns[i].gold, gold[i].finish()});
    columns.push_back({kGoldColumns[i].orbs, orbs[i].finish()});
  }
  return frame::Frame::make(std::move(columns));
}

}  // namespace quarn::summary
