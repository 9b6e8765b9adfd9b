// Replicated entity fields read by dotted name for the hero-stat code, in one uniform view:
// every numeric kind (I32, I64, U32, U64, F32) reads as a double; a field that is absent, of
// another kind or not finite is missing and named in the error. Also the controller-to-pawn
// step and the gravity_scale input, which is the pawn's own field.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/catalog/core_error.h"
#include "core/hero_stats/stat_context.h"
#include "demo_format/entity/class_table.h"
#include "demo_format/entity/field_path.h"
#include "demo_format/entity/parser_state.h"
#include "demo_format/flat_map.h"

namespace quarn {

inline constexpr std::string_view kStatViewerField =
    "m_PlayerDataGlobal.m_vecStatViewerModifierValues";
inline constexpr uint32_t kMaxStatVectorLength = 65536;

// The keys the readers below resolve, remembered per serializer and field name while it lives,
// for the readers of the thread that made it: a replay makes one, so that the names built at
// every tick (vector elements) are resolved on their serializer's first read and found after.
// Without one, every read resolves its name. It holds the serializers it keys by, so that no
// address is reused while it lives, and empties when a new set of serializers is installed.
class FieldKeyMemory {
 public:
  FieldKeyMemory();
  ~FieldKeyMemory();
  FieldKeyMemory(const FieldKeyMemory&) = delete;
  FieldKeyMemory& operator=(const FieldKeyMemory&) = delete;

  std::optional<FieldKey> key(const ParserState& state, std::string_view class_name,
                              std::string_view name);

 private:
  struct Keys {
    std::shared_ptr<const Serializer> serializer;
    FlatMap<std::string, std::optional<FieldKey>, TextHash, TextEqual> by_name;
  };
  GenerationToken generation_;
  FlatMap<const Serializer*, Keys> by_serializer_;
  FieldKeyMemory* outer_;
};

// A field's key on the serializer of the entity's class; none for a classless entity or a name
// the serializer does not hold.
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
