// Melee distance and the damage of one light or heavy melee hit.
#pragma once

#include "core/catalog/core_error.h"
#include "core/hero_stats/player_inputs.h"
#include "core/hero_stats/stat_context.h"
#include "core/hero_stats/stat_kinds.h"

namespace quarn {

// One stat of the group; fails with a CoreError that the stat's exit renders.
CoreResult<double> melee_stat_input(HeroStat stat, PlayerStatContext& context,
                                    const PlayerStatInputs& inputs);

}  // namespace quarn
