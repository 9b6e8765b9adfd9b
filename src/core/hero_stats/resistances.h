// The resistance reductions that active modifiers put on a player, stacked into the reduction
// half of a resistance stat (the caller stacks the resistances themselves).
#pragma once

#include <string_view>

#include "core/catalog/core_error.h"
#include "core/hero_stats/player_inputs.h"
#include "core/hero_stats/stat_context.h"

namespace quarn {

// The stacked resistance and the stacked reduction, both percentages.
struct ResistancePair {
  double resistance = 0;
  double reduction = 0;
};

// Stacks every reduction (a value from -100 to 0) of the reduction stat type into
// `pair.reduction`, as resistances stack: r - v × (1 - r / 100).
Status<CoreError> resistance_contributions(PlayerStatContext& context,
                                           std::string_view reduction_stat_type,
                                           std::string_view input, const PlayerStatInputs& inputs,
                                           ResistancePair& pair);

}  // namespace quarn
