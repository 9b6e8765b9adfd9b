/*
 * Reads one ability's upgrade mask from the vector replicated on a player controller. When the
 * value comes from a modifier with a caster, the read is first redirected to the caster's
 * controller, found by scanning entity slots for a controller whose pawn is that caster.
 */
#include "core/hero_stats/upgrade_state.h"

#include <string>

#include "core/hero_stats/hero_stat_error.h"
#include "core/hero_stats/replay_fields.h"
#include "core/players/player_lookups.h"

namespace quarn {

namespace {

constexpr std::string_view kUpgradeStateField = "m_PlayerDataGlobal.m_vecAbilityUpgradeState";

// The first controller, by entity index, whose pawn is the caster; null when none is.
const Entity* caster_controller(const ParserState& state, const Entity& caster) {
  for (const Entity& entity : state.entities.slots) {
    if (entity.state == EntitySlotState::Empty || !has_class(entity, kPlayerControllerClass))
      continue;
    if (player_pawn_entity(state, entity) == &caster) return &entity;
  }
  return nullptr;
}

}  // namespace

CoreResult<uint32_t> read_ability_upgrade_state(const ParserState& state, const Entity& controller,
                                                const CModifierTableEntry* modifier,
                                                std::optional<uint32_t> ability_id) {
  const Entity* owner = &controller;
  // A caster handle that resolves to no entity leaves the given controller as owner; only a
  // resolved caster with no controller fails.
  if (modifier && modifier->caster) {
    if (const Entity* caster =
            handle_entity(state.entities, static_cast<uint32_t>(*modifier->caster))) {
      owner = caster_controller(state, *caster);
      if (!owner) return fail("cannot resolve modifier caster upgrades");
    }
  }
  // Without an ability id, the loop still reads every element's item id before returning 0, so any
  // read failure still fails the call.
  const uint32_t n = QUARN_TRY(read_vector_length(state, *owner, kUpgradeStateField));
  for (uint32_t i = 0; i < n; ++i) {
    const std::string element = std::string(kUpgradeStateField) + "." + std::to_string(i);
    const uint32_t item = QUARN_TRY(read_entity_u32(state, *owner, element + ".m_ItemID"));
    if (ability_id && *ability_id == item) {
      const uint32_t info = QUARN_TRY(read_entity_u32(state, *owner, element + ".m_nUpgradeInfo"));
      // The mask is the bits from bit 17 upward. Example: 0x60000 shifts to 3.
      return info >> 17;
    }
  }
  return uint32_t{0};
}

}  // namespace quarn
