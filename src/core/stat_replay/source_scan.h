// The walk over everything that feeds one modifier value kind for one player at the current
// tick: the stat-viewer values, the stat changes of the owned items and abilities, and those of
// the active modifiers. Each accepted value goes to the calling stat's fold and is recorded as a
// contribution; inputs the replay cannot bind become notes in the context.
#pragma once

#include <functional>
#include <string_view>

#include "core/catalog/core_error.h"
#include "core/hero_stats/player_inputs.h"
#include "core/hero_stats/stat_context.h"

namespace quarn {

// The calling stat's rule for one accepted value; its failure ends the scan.
using StatFold = std::function<Status<CoreError>(double)>;

struct SourceScan {
  std::string_view kind;   // "MODIFIER_VALUE_..."
  std::string_view input;  // the stat's name, the input of every contribution
  std::string_view label;  // the contribution kind of the values found
  bool tail = true;        // end with the check of inactive auto-intrinsic bonuses
  // Only the stat-viewer values and the active modifiers, without the owner notes.
  bool viewer_and_modifiers_only = false;
};

Status<CoreError> stat_change_source_scan(PlayerStatContext& context,
                                          const PlayerStatInputs& inputs, const SourceScan& scan,
                                          const StatFold& fold);

}  // namespace quarn
