// Counts that only the replay knows and that some stat changes are worth once per unit of: a
// modifier's stacks, or a counter field of the ability entity that owns the effect.
#pragma once

#include <cstdint>
#include <optional>

#include "core/catalog/core_error.h"
#include "core/catalog/json_value.h"
#include "demo_format/entity/parser_state.h"
#include "demo_format/proto/modifier_messages.h"

namespace quarn {

// The count the descriptor names for the active modifier, divided by the descriptor's divisor.
// A text descriptor names a field of the ability entity; an object gives "source" ("ability"
// or "modifier"), "field" and an optional "divisor".
CoreResult<double> resolve_runtime_count(const ParserState& state,
                                         std::optional<uint32_t> owner_ability_id,
                                         const CModifierTableEntry& modifier,
                                         const JsonValue& descriptor);

// The ability entity of the controller's pawn whose m_nSubclassID is the owner's ID.
CoreResult<const Entity*> find_counter_ability_entity(const ParserState& state,
                                                      const Entity& controller,
                                                      std::optional<uint32_t> owner_ability_id);

}  // namespace quarn
