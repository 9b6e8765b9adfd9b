// The ability upgrades a player has bought, replicated on the controller in
// m_PlayerDataGlobal.m_vecAbilityUpgradeState: bit i of the mask is upgrade i of the ability in
// the order of the catalog's "m_vecAbilityUpgrades". A value carried by a modifier counts the
// upgrades of the modifier's caster, not of the player being calculated.
#pragma once

#include <cstdint>
#include <optional>

#include "core/catalog/core_error.h"
#include "demo_format/entity/parser_state.h"
#include "demo_format/proto/modifier_messages.h"

namespace quarn {

// The mask for the ability (0 without an ability ID or a matching element). Every element
// before the match has its item ID checked.
CoreResult<uint32_t> read_ability_upgrade_state(const ParserState& state, const Entity& controller,
                                                const CModifierTableEntry* modifier,
                                                std::optional<uint32_t> ability_id);

}  // namespace quarn
