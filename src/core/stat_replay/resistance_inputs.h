// The percentages that stack instead of adding: bullet evasion, debuff resistance, the three
// damage resistances and the three lifesteals.
#pragma once

#include "core/catalog/core_error.h"
#include "core/hero_stats/player_inputs.h"
#include "core/hero_stats/stat_context.h"
#include "core/hero_stats/stat_kinds.h"

namespace quarn {

// One stat of the group; fails with a CoreError that the stat's exit renders.
CoreResult<double> resistance_stat_input(HeroStat stat, PlayerStatContext& context,
                                         const PlayerStatInputs& inputs);

}  // namespace quarn
