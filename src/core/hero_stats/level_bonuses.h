// The fixed bonuses a hero gains by levelling up: the standard upgrades its levels grant, times
// the bonus of one standard upgrade for the requested modifier value.
#pragma once

#include <string_view>

#include "core/catalog/core_error.h"
#include "core/hero_stats/player_inputs.h"
#include "core/hero_stats/stat_context.h"

namespace quarn {

// The level bonus of `key` (a "MODIFIER_VALUE_..." name) at the player's level, recorded as
// one contribution (also when it is 0).
CoreResult<double> level_bonus_contributions(PlayerStatContext& context,
                                             const PlayerStatInputs& inputs, std::string_view key,
                                             std::string_view input, std::string_view kind);

}  // namespace quarn
