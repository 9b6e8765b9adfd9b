// Items with a corrupted upgrade: the catalog names the properties such an upgrade touches but
// not by how much, so a stat change reading one of them while the upgrade is applied gets a note
// instead of a silently wrong total (the change still counts).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/catalog/core_error.h"
#include "core/hero_stats/stat_context.h"
#include "demo_format/proto/modifier_messages.h"

namespace quarn {

// The unmapped-input note for the change, or none. `item_id` is the ability's own ID for
// ability changes and the modifier record's owner for modifier changes; without it the
// modifier's ability_subclass names the item.
CoreResult<std::optional<std::string>> corrupted_item_upgrade(const PlayerStatContext& context,
                                                              const JsonValue& change,
                                                              std::optional<uint32_t> item_id,
                                                              const CModifierTableEntry* modifier);

}  // namespace quarn
