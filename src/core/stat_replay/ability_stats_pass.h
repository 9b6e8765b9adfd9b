// The visitor of the ability-stat replay: at the first visit of each requested tick (the request
// replay has already brought the active modifiers and their lifetimes up to it), appends the rows
// of every selected player's reported abilities to the report.
#pragma once

#include "core/ability_stats/ability_stat_evaluation.h"
#include "core/ability_stats/ability_stat_report.h"
#include "core/stat_replay/stat_replay.h"

namespace quarn {

struct AbilityStatCalculator {
  const AbilityStatRequest& request;
  const StatCatalog& catalog;
  AbilityStatReport& report;
};

using AbilityStatReplayContext = ReplayContext<AbilityStatCalculator>;

// Never fails the replay: the error that ends the request goes into the context's error slot.
Status<CoreError> ability_stats_visitor(AbilityStatReplayContext& context,
                                        const PlaybackSession& session);

}  // namespace quarn
