// The steps the stat calculators share before their replay: the mode text, the tick checks
// against the demo, and the modifier state at the end of signon that the replay starts from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/catalog/stat_catalog_load.h"
#include "core/core_error.h"
#include "core/hero_stats/modifier_lifetimes.h"
#include "core/hero_stats/stat_context.h"
#include "core/players/active_modifiers.h"
#include "core/players/player_lookups.h"
#include "core/playback/prepared_playback.h"

namespace quarn {

// "current" or "baseline"; anything else is "unsupported stat mode <text>; use current or
// baseline".
CoreResult<StatMode> parse_stat_mode(const std::string& text);

template <class T>
void sort_unique(std::vector<T>& values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

bool has_negative_tick(const std::vector<int32_t>& ticks);

// Every requested tick (ascending) must be one of the demo's stream ticks; the first that is not
// fails with "demo has no tick <tick>".
Status<CoreError> check_demo_ticks(const PreparedPlayback& prepared,
                                   const std::vector<int32_t>& requested_ticks);

// The active modifiers and their lifetimes at the end of signon, and the clock's field keys.
struct SignonModifierState {
  ActiveModifierTable modifiers;
  SimulationClockKeys clock_keys;
  ModifierLifetimes lifetimes;
};
SignonModifierState signon_modifier_state(const ParserState& signon, const StatCatalog& catalog);

}  // namespace quarn
