// The result of `_calculate_ability_stats` that the replay fills: one row per player, requested
// tick, reported ability and stat, and the amounts behind each value when asked for, rows and
// contributions in the order the replay produced them. The report holds those of the tick being
// computed; the calculator hands them on to its answer after each tick. The rows of a player
// whose inputs cannot be read are held as that player alone, and made only as they are handed on:
// listed abilities make one for each, and a range of them may be billions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ability_stats/ability_sources.h"
#include "core/hero_stats/stat_context.h"
#include "core/hero_stats/stat_kinds.h"

namespace quarn {

// `unit`, `ruleset` and `status` are static texts.
struct AbilityStatRow {
  StatMode mode = StatMode::Current;
  int32_t tick = 0;
  std::optional<uint64_t> steam_id;
  int64_t hero_id = 0;
  std::optional<uint32_t> ability_id;  // null only on an unresolved row that names no ability
  std::optional<std::string> ability_name;
  AbilityStat stat = AbilityStat::CooldownReduction;
  std::optional<double> value;
  std::string_view unit;
  std::string_view ruleset;
  std::string_view status;  // "calculated", "partial", "unresolved" or "not_applicable"
  std::optional<std::string> diagnostic;
};

// One amount that fed, or was considered for, a row's value.
struct AbilityContribution {
  StatMode mode = StatMode::Current;
  int32_t tick = 0;
  std::optional<uint64_t> steam_id;
  int64_t hero_id = 0;
  uint32_t ability_id = 0;
  AbilityStat stat = AbilityStat::CooldownReduction;
  std::optional<double> value;
  std::string source;
  std::optional<uint32_t> source_ability_id;
  std::optional<std::string> property_name;
  std::string definition_path;
  std::optional<uint32_t> modifier_serial;
  AbilityValueScope scope = AbilityValueScope::Global;
  AbilityValueState state = AbilityValueState::Active;
  bool included = false;
  std::optional<std::string> diagnostic;
};

// A player whose inputs cannot be read: an "unresolved" row, carrying the failure, for each of
// his abilities and each requested stat, in the place of the report's rows where he stands.
struct UnresolvedPlayer {
  size_t before_row = 0;  // his rows come before the report's row of this index
  StatMode mode = StatMode::Current;
  int32_t tick = 0;
  std::optional<uint64_t> steam_id;
  int64_t hero_id = 0;
  std::string diagnostic;
  // The abilities he is reported on, ascending, when the request lists none (null: none named,
  // one row per stat); with a list, he is reported on every listed ability and this is empty.
  std::vector<std::optional<uint32_t>> abilities;
};

struct AbilityStatReport {
  std::vector<AbilityStatRow> rows;
  std::vector<UnresolvedPlayer> unresolved;  // in the order of their places
  std::vector<AbilityContribution> contributions;
  std::string data_version;
  std::string snapshot_version;
  std::string source_commit;
  std::vector<const Ruleset*> rulesets;  // one per requested stat, ascending
  StatMode mode = StatMode::Current;
};

}  // namespace quarn
