// The result of `_calculate_hero_stats` that the replay fills: one row per player, requested tick
// and stat, and the explained inputs when asked for. The report holds the rows and contributions
// of the tick being computed; the calculator hands them on to its answer after each tick.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/hero_stats/stat_context.h"
#include "core/hero_stats/stat_kinds.h"

namespace quarn {

// One hero-stat row. `unit`, `ruleset` and `status` are static texts.
struct StatResult {
  StatMode mode = StatMode::Current;
  int32_t tick = 0;
  std::optional<uint64_t> steam_id;
  int64_t hero_id = 0;
  HeroStat stat = HeroStat::ClipSize;
  std::optional<double> value;
  std::string_view unit;
  std::string_view ruleset;
  std::string_view status;  // "calculated", "partial" or "unresolved"
  std::optional<std::string> diagnostic;
};

struct HeroStatReport {
  std::vector<StatResult> rows;
  std::vector<StatContribution> contributions;
  std::string data_version;
  std::string snapshot_version;
  std::string source_commit;
  std::vector<const Ruleset*> rulesets;  // one per requested stat, in HeroStat order
  StatMode mode = StatMode::Current;
};

}  // namespace quarn
