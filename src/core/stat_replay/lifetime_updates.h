// Following the modifiers whose catalog record names the pawn state bits they grant: a modifier
// whose bits were seen set and then clear, its timing unchanged, is ended in the active-modifier
// table even while the string table still lists it.
#pragma once

#include <vector>

#include "core/catalog/stat_catalog_load.h"
#include "core/hero_stats/modifier_lifetimes.h"
#include "core/players/active_modifiers.h"
#include "demo_format/entity/parser_state.h"

namespace quarn {

// From the signon state and the table rebuilt from it. Never fails.
ModifierLifetimes build_modifier_lifetimes(const ParserState& signon, const StatCatalog& catalog,
                                           const ActiveModifierTable& table);

// Once per visit, after the tick's changes were applied to the table. Never fails.
void update_modifier_lifetimes(ModifierLifetimes& lifetimes, const EntityTable& entities,
                               const StatCatalog& catalog, ActiveModifierTable& table,
                               const std::vector<ModifierChange>& changes);

}  // namespace quarn
