// The visitor of the hero-stat replay: at the first visit of each requested tick (the request
// replay has already brought the active modifiers and their lifetimes up to it), appends one row
// per selected player and requested stat to the report.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/hero_stats/stat_kinds.h"
#include "core/id_list.h"
#include "core/stat_replay/hero_stat_report.h"
#include "core/stat_replay/stat_replay.h"

namespace quarn {

struct HeroStatRequest {
  std::vector<int32_t> ticks;  // the caller's order, repeats kept
  std::vector<HeroStat> stats;  // ascending, distinct
  std::optional<IdList<uint64_t>> steam_ids;  // absent: no filter; empty: nobody
  std::optional<IdList<int64_t>> heroes;
  StatMode mode = StatMode::Current;
  bool explain = false;
  bool strict = true;
};

struct HeroStatCalculator {
  const HeroStatRequest& request;
  const StatCatalog& catalog;
  HeroStatReport& report;
};

using HeroStatReplayContext = ReplayContext<HeroStatCalculator>;

// Never fails the replay: errors that end the request go into the context's error slot.
Status<CoreError> hero_stats_visitor(HeroStatReplayContext& context,
                                     const PlaybackSession& session);

}  // namespace quarn
