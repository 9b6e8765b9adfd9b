// The weapon_damage stat: the player's weapon-damage bonus in percent, summed from purchase
// and level bonuses, stat viewer values, active modifiers and the counters of owned abilities.
// What mentions weapon damage but cannot be added (unbound ability changes, unmapped base-attack
// properties, weapon power) leaves notes instead.
#pragma once

#include "core/catalog/core_error.h"
#include "core/hero_stats/player_inputs.h"
#include "core/hero_stats/stat_context.h"

namespace quarn {

CoreResult<double> weapon_damage_contributions(PlayerStatContext& context,
                                               const PlayerStatInputs& inputs);

// Whether the player has weapon power; every value met is recorded, none is used.
CoreResult<bool> weapon_power_input(PlayerStatContext& context, const PlayerStatInputs& inputs);

}  // namespace quarn
