// Once per visited tick: which modifiers began, changed or ended their effective life. A
// modifier ends by its removal mark, by its carrier leaving the aura, or by its finite duration
// running out on the replicated simulation clock; never by the death of its carrier.
#pragma once

#include <optional>
#include <vector>

#include "core/players/active_modifiers.h"

namespace quarn {

// Call after the string tables took in every change of the tick and before their changed-entry
// lists are cleared, with the simulation clock of the same parser state. Records of updates come
// first, in changed-entry order, then the time and aura removals by ascending serial. An update
// that repeats a timing parked in `ended_timings` is ignored; any other update of that serial
// unparks it.
std::vector<ModifierChange> diff_active_modifiers(ActiveModifierTable& table,
                                                  const std::vector<StringTable>& tables,
                                                  std::optional<float> now);

}  // namespace quarn
