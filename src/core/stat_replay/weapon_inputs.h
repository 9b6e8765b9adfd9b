// The primary weapon's stats: clip size, bullet velocity, reload time, the falloff ranges, fire
// rate and weapon damage.
#pragma once

#include "core/catalog/core_error.h"
#include "core/hero_stats/player_inputs.h"
#include "core/hero_stats/stat_context.h"
#include "core/hero_stats/stat_kinds.h"

namespace quarn {

// One stat of the group; fails with a CoreError that the stat's exit renders.
CoreResult<double> weapon_stat_input(HeroStat stat, PlayerStatContext& context,
                                     const PlayerStatInputs& inputs);

}  // namespace quarn
