// Every source that can add to a player's ability stats at one tick, in a fixed order: the
// dynamic ability values the game records for the player, the stat-viewer values of ability
// stats, then the catalog sources of the active modifiers and owned records that no recorded
// value already accounts for. Also the stacking of the percentages that apply.
#pragma once

#include <vector>

#include "core/ability_stats/ability_sources.h"
#include "core/ability_stats/player_identity.h"
#include "core/catalog/core_error.h"
#include "core/hero_stats/player_inputs.h"
#include "core/hero_stats/stat_context.h"

namespace quarn {

// The first failed replay read or catalog lookup fails the whole list; everything else that
// goes wrong is carried by the sources themselves.
CoreResult<std::vector<AbilityValueSource>> dynamic_ability_values(PlayerStatContext& context,
                                                                   const PlayerStatInputs& inputs,
                                                                   const ImbuementSet& imbuements);

// Each value x stacks as sum + (1 - sum / 100) x; a value above 100 or not finite is
// "invalid ability percentage", a sum that is not finite "ability percentage overflow".
CoreResult<double> stack_ability_percentages(const std::vector<double>& values);

}  // namespace quarn
