// Fields by their names: the one way to find a replicated field. A pass resolves each name to
// its key once, on the class's serializer when the pass starts, and then reads every entity of
// the class by that key (field_state.h's typed getters); nothing is looked up by name per entity.
#pragma once

#include <optional>
#include <string_view>

#include "demo_format/entity/field_state.h"
#include "demo_format/entity/parser_state.h"

namespace quarn {

// The serializer of a class by its exact name, or null.
const Serializer* serializer_named(const ParserState& state, std::string_view class_name);

// A field's key on a serializer that may be missing; none for a name it does not hold.
std::optional<FieldKey> key_in(const Serializer* serializer, std::string_view field_name);

// A field's key on the serializer of a class.
std::optional<FieldKey> class_field_key(const ParserState& state, std::string_view class_name,
                                        std::string_view field_name);

// The six keys of an entity's world position (CBodyComponent's skeleton-instance origin cells and
// offsets); all absent without a serializer.
WorldPositionKeys origin_keys(const Serializer* serializer);

// The first live entity of exactly that class, in slot order, or null.
const Entity* first_entity_of_class(const EntityTable& entities, std::string_view class_name);

}  // namespace quarn
