// The stat bonuses a hero gains from the items bought, by item slot type: either the gold spent
// on a slot selects one bonus from cost thresholds, or each item adds a bonus by its tier.
#pragma once

#include <string_view>

#include "core/catalog/core_error.h"
#include "core/hero_stats/player_inputs.h"
#include "core/hero_stats/stat_context.h"

namespace quarn {

// The purchase bonus of the stat type; item prices are recorded for explanation only.
CoreResult<double> purchase_bonus_contributions(PlayerStatContext& context,
                                                const PlayerStatInputs& inputs,
                                                std::string_view stat_type, std::string_view input,
                                                std::string_view kind);

}  // namespace quarn
