// The frames that project one recorded list each: "last_hits" (the players), "objectives" and
// "gold_sources" (every gold source of every stats snapshot of every player).
#include "core/summary/player_frames.h"

#include <string>
#include <tuple>

namespace quarn::summary {

using frame::FrameError;
using match_metadata::Objective;
using match_metadata::Players;

namespace {

// Keeps an absent value as null in a nullable column, where u32_or_zero below turns it into 0.
std::optional<uint32_t> as_u32(std::optional<int32_t> value) {
  if (!value) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

uint32_t u32_or_zero(std::optional<int32_t> value) { return static_cast<uint32_t>(value.value_or(0)); }

// An enum column takes only the values its enum names; anything else reads as 0.
int32_t team_objective_id(std::optional<int32_t> value) {
  // Ids 0 through 15 pass unchanged; absent or out-of-range values, such as 16 or -1, become 0.
  return value && *value >= 0 && *value <= 15 ? *value : 0;
}

// Only 0, 1 and 16 pass; for example, 2 or an absent team both become 0.
int32_t team(std::optional<int32_t> value) {
  return value && (*value == 0 || *value == 1 || *value == 16) ? *value : 0;
}

// One gold-source entry with the snapshot time and player keys it is sorted by. The source pointer
// points into the players span, so the rows must not outlive it.
struct GoldRow {
  uint32_t snapshot_time_s;
  std::optional<uint64_t> steam_id;
  uint32_t hero_id;
  const match_metadata::GoldSource* source;
};

}  // namespace

// The account is the low 32 bits of the Steam ID. A null reads as 0 and is dropped like any ID
// whose low half is 0. A later ID with the same account replaces an earlier one.
AccountSteamIds account_steam_ids(std::span<const std::optional<uint64_t>> steam_ids) {
  std::vector<std::pair<uint32_t, uint64_t>> pairs;
  for (const auto& steam_id : steam_ids) {
    const uint64_t value = steam_id.value_or(0);
    const auto account = static_cast<uint32_t>(value);
    if (account != 0) pairs.emplace_back(account, value);
  }
  return AccountSteamIds(std::move(pairs));
}

// The table is 1-based: 1 gives "k_ePlayers" and 13 gives "k_eItemGooseEgg", while 0 or 14 give
// "unknown_0" or "unknown_14".
std::string gold_source_name(int32_t value) {
  static constexpr const char* kNames[] = {
      "k_ePlayers",          "k_eLaneCreeps",          "k_eNeutrals",
      "k_eBosses",           "k_eTreasure",            "k_eAssists",
      "k_eDenies",           "k_eTeamBonus",           "k_eAbilityAssassinate",
      "k_eItemTrophyCollector", "k_eItemCultistSacrifice", "k_eBreakable",
      "k_eItemGooseEgg"};
  if (value >= 1 && value <= 13) return kNames[value - 1];
  return "unknown_" + std::to_string(value);
}

// Gives one row per recorded player, in list order. The Steam ID is null when the account id is
// absent or not in the roster table.
Result<frame::Frame, FrameError> build_last_hits_frame(std::span<const Players> players,
                                                       const AccountSteamIds& account_steam_ids) {
  frame::UInt64Builder steam_ids;
  frame::UInt32Builder hero_ids, last_hits;
  for (const Players& player : players) {
    steam_ids.append(account_steam_ids.find(player.account_id));
    hero_ids.append(u32_or_zero(player.hero_id));
    last_hits.append(u32_or_zero(player.last_hits));
  }
  return frame::Frame::make({{"steam_id", steam_ids.finish()},
                             {"hero_id", hero_ids.finish()},
                             {"last_hits", last_hits.finish()}});
}

// Gives one row per objective, in recorded order. Both times stay null when absent, while the
// three damage counters read absent as 0.
Result<frame::Frame, FrameError> build_objectives_frame(std::span<const Objective> objectives) {
  frame::Int32Builder objective_ids, teams;
  frame::UInt32Builder destroyed, first_damage, creep_damage, player_damage, spirit_damage;
  for (const Objective& objective : objectives) {
    objective_ids.append(team_objective_id(objective.team_objective_id));
    teams.append(team(objective.team));
    destroyed.append(as_u32(objective.destroyed_time_s));
    first_damage.append(as_u32(objective.first_damage_time_s));
    creep_damage.append(u32_or_zero(objective.creep_damage));
    player_damage.append(u32_or_zero(objective.player_damage));
    spirit_damage.append(u32_or_zero(objective.player_spirit_damage));
  }
  return frame::Frame::make({{"team_objective_id", objective_ids.finish()},
                             {"team", teams.finish()},
                             {"destroyed_time_s", destroyed.finish()},
                             {"first_damage_time_s", first_damage.finish()},
                             {"creep_damage", creep_damage.finish()},
                             {"player_damage", player_damage.finish()},
                             {"player_spirit_damage", spirit_damage.finish()}});
}

// Flattens every player's snapshots and their gold sources into rows, then sorts before any column
// is built.
Result<frame::Frame, FrameError> build_gold_sources_frame(std::span<const Players> players,
                                                          const AccountSteamIds& account_steam_ids) {
  std::vector<GoldRow> rows;
  for (const Players& player : players) {
    // Looked up once per player and shared by every row of that player.
    const std::optional<uint64_t> steam_id = account_steam_ids.find(player.account_id);
    const uint32_t hero_id = u32_or_zero(player.hero_id);
    for (const auto& stats : player.stats)
      for (const auto& source : stats.gold_sources)
        rows.push_back({u32_or_zero(stats.time_stamp_s), steam_id, hero_id, &source});
  }
  // Stable, so rows equal in every key keep their recorded order.
  std::stable_sort(rows.begin(), rows.end(), [](const GoldRow& a, const GoldRow& b) {
    // Comparing std::optional puts an empty value before any value, so null Steam IDs and source
    // ids sort first. For example, rows at 60 s precede those at 120 s, and within 60 s a null
    // Steam ID precedes 5.
    return std::tie(a.snapshot_time_s, a.steam_id, a.hero_id, a.source->source) <
           std::tie(b.snapshot_time_s, b.steam_id, b.hero_id, b.source->source);
  });

  frame::UInt32Builder times, hero_ids, gold, orbs, kills, damage;
  frame::UInt64Builder steam_ids;
  frame::Int32Builder source_ids;
  frame::StringViewBuilder source_names;
  for (const GoldRow& row : rows) {
    const auto& source = *row.source;
    times.append(row.snapshot_time_s);
    steam_ids.append(row.steam_id);
    hero_ids.append(row.hero_id);
    source_ids.append(source.source);
    // The name follows the id: 4 gives "k_eBosses", while a null id gives a null name rather than
    // "unknown_…".
    if (source.source)
      source_names.append(gold_source_name(*source.source));
    else
      source_names.append_null();
    // The four amounts stay null when absent, unlike hero_id, which reads as 0.
    gold.append(as_u32(source.gold));
    orbs.append(as_u32(source.gold_orbs));
    kills.append(as_u32(source.kills));
    damage.append(as_u32(source.damage));
  }
  // Every builder received exactly one value per sorted row, so all nine columns have the same
  // length.
  return frame::Frame::make({{"snapshot_time_s", times.finish()},
                             {"steam_id", steam_ids.finish()},
                             {"hero_id", hero_ids.finish()},
                             {"source_id", source_ids.finish()},
                             {"source_name", source_names.finish()},
                             {"gold", gold.finish()},
                             {"gold_orbs", orbs.finish()},
                             {"kills", kills.finish()},
                             {"damage", damage.finish()}});
}

}  // namespace quarn::summary
