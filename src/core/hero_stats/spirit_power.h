// Spirit power (the player's tech power) and the hero stats that scale with it. Spirit power is
// no stat of its own: every stat that scales with it computes it again, and records its
// contributions again when explanations are asked for.
#pragma once

#include <string_view>

#include "core/catalog/core_error.h"
#include "core/hero_stats/player_inputs.h"
#include "core/hero_stats/stat_context.h"

namespace quarn {

// multiplier × (base + level bonus + purchase bonus + pre-multiplier flat) + post-multiplier
// flat; percentages stack by multiplication.
CoreResult<double> spirit_power_input(PlayerStatContext& context, const PlayerStatInputs& inputs);

// The spirit scaling of a hero stat: its "m_mapScalingStats" coefficient times spirit power
// (0, unrecorded, when the hero has no scaling for the key).
CoreResult<double> scaling_stat_value(PlayerStatContext& context, const PlayerStatInputs& inputs,
                                      std::string_view key, std::string_view input,
                                      std::string_view kind);

// A hero stat's starting value plus its spirit scaling.
CoreResult<double> hero_base_stat(PlayerStatContext& context, const PlayerStatInputs& inputs,
                                  std::string_view key, std::string_view input,
                                  std::string_view kind);

}  // namespace quarn
