// What the stats of one player at one tick share, resolved once before any of them is
// gathered: the hero and primary weapon records, the owned items and abilities, the active
// modifiers on the pawn that count, the stat viewer's values and the level. A failure here
// fails every stat of the player at that tick with one message.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/catalog/core_error.h"
#include "core/catalog/stat_catalog_load.h"
#include "core/hero_stats/stat_context.h"
#include "demo_format/entity/parser_state.h"
#include "demo_format/proto/modifier_messages.h"

namespace quarn {

// References into the catalog and the active-modifier table, which outlive it.
struct PlayerStatInputs {
  std::optional<double> level;
  std::vector<const CatalogRecord*> items;      // m_vecUpgrades order; repeats kept
  std::vector<const CatalogRecord*> abilities;  // the pawn's, each once, none that is an item
  std::vector<const CModifierTableEntry*> state_modifiers;  // by serial number, none first
  std::vector<StatViewerValue> stat_viewer_values;
  const CatalogRecord* hero = nullptr;
  const CatalogRecord* weapon = nullptr;
};

// What the replay shows a player holding, read without the catalog: the nonzero ids of the
// controller's upgrades (his items, repeats kept) and of the pawn's ability entities (items among
// them), in the order the replay lists them.
CoreResult<std::vector<uint32_t>> held_item_ids(const ParserState& state, const Entity& controller);
CoreResult<std::vector<uint32_t>> held_ability_ids(const ParserState& state, const Entity& pawn);

// `active_modifiers` are the table's live entries in table order.
CoreResult<PlayerStatInputs> resolve_player_inputs(
    const ParserState& state, const StatCatalog& catalog, const Entity& controller,
    int64_t hero_id, std::span<const CModifierTableEntry* const> active_modifiers);

// Notes the bonuses of the owned items and abilities to `stat` whose auto-intrinsic modifier is
// not active on the pawn, which the replay therefore does not show.
Status<CoreError> note_inactive_intrinsic_bonuses(PlayerStatContext& context,
                                                  const PlayerStatInputs& inputs,
                                                  std::string_view stat);

}  // namespace quarn
