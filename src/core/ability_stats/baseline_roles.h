// Which of a player's active modifiers belong to the hero's own kit in a baseline request: the
// untimed auto-intrinsic modifiers of abilities the player owns, cast by the player on himself.
// A modifier whose role cannot be told is dropped with a note for the player's rows.
#pragma once

#include <set>
#include <string>

#include "core/catalog/stat_catalog_load.h"
#include "core/hero_stats/player_inputs.h"
#include "demo_format/proto/modifier_messages.h"

namespace quarn {

// True to keep the modifier in the baseline. Never fails: a catalog failure becomes a note.
bool classify_modifier_role(std::set<std::string>& notes, const StatCatalog& catalog,
                            const PlayerStatInputs& inputs,
                            const CModifierTableEntry& entry);

}  // namespace quarn
