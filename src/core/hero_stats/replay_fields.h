// Replicated entity fields read by dotted name for the hero-stat code, in one uniform view:
// every numeric kind (I32, I64, U32, U64, F32) reads as a double; a field that is absent, of
// another kind or not finite is missing and named in the error. Also the controller-to-pawn
// step and the gravity_scale input, which is the pawn's own field.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/catalog/core_error.h"
#include "core/hero_stats/stat_context.h"
#include "demo_format/entity/field_path.h"
#include "demo_format/entity/parser_state.h"

namespace quarn {

inline constexpr std::string_view kStatViewerField =
    "m_PlayerDataGlobal.m_vecStatViewerModifierValues";
inline constexpr uint32_t kMaxStatVectorLength = 65536;

// A field's key on the serializer of the entity's class; none for a classless entity or a name
// the serializer does not hold. Resolved on the first read of each name, then remembered.
std::optional<FieldKey> entity_field_key(const ParserState& state, const Entity& entity,
                                         std::string_view name);

// "missing replay field <name>" when the field cannot be read as a finite number.
CoreResult<double> read_entity_number(const ParserState& state, const Entity& entity,
                                      std::string_view name);
std::optional<double> entity_number(const ParserState& state, const Entity& entity,
                                    std::string_view name);

// A whole number from 0 to 4294967295, else "invalid ID in <name>".
CoreResult<uint32_t> read_entity_u32(const ParserState& state, const Entity& entity,
                                     std::string_view name);
// The value type of one stat-viewer element: `element_path` + ".m_eValType".
CoreResult<uint32_t> entity_u32_id(const ParserState& state, const Entity& entity,
                                   std::string_view element_path);

// A vector field's element count: a whole number from 0 to 65536, else
// "invalid vector length for <name>".
CoreResult<uint32_t> read_vector_length(const ParserState& state, const Entity& entity,
                                        std::string_view name);
// The length of the controller's stat viewer.
CoreResult<uint32_t> entity_vector_length(const ParserState& state, const Entity& controller);

// The live entity an integer handle value names (low 14 bits of its low 32 bits), or null.
const Entity* handle_entity(const EntityTable& entities, uint32_t handle);

// The entity of the controller's m_hHeroPawn, else of its m_hPawn; null when neither names a
// live entity. The pawn's class is not checked.
const Entity* player_pawn_entity(const ParserState& state, const Entity& controller);

// The current pawn's m_flGravityScale, recorded as the stat's base.
CoreResult<double> gravity_scale_input(PlayerStatContext& context);

}  // namespace quarn
