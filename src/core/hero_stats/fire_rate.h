// The fire_rate stat: the percent by which the weapon fires faster or slower than its base
// rate. Non-negative adjustments add up; negative adjustments and slows multiply; the total
// never drops below -50.
#pragma once

#include "core/catalog/core_error.h"
#include "core/hero_stats/player_inputs.h"
#include "core/hero_stats/stat_context.h"

namespace quarn {

CoreResult<double> fire_rate_contributions(PlayerStatContext& context,
                                           const PlayerStatInputs& inputs);

}  // namespace quarn
