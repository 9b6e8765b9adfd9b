/*
 * Resolves field names to keys through a class's serializer. A missing class, an empty serializer
 * entry or an unknown name falls through as null or no value rather than as an error.
 * class_field_key chains serializer_named into key_in, and origin_keys applies key_in to six
 * members under one shared prefix.
 */
#include "demo_format/entity/named_fields.h"

#include <string>

namespace quarn {

const Serializer* serializer_named(const ParserState& state, std::string_view class_name) {
  const auto* found = find_serializer(state.serializers, class_name);
  // The entry may exist but hold an empty pointer; that case and a missing entry both give null.
  return found && *found ? found->get() : nullptr;
}

std::optional<FieldKey> key_in(const Serializer* serializer, std::string_view field_name) {
  return serializer ? resolve_field_key(*serializer, field_name) : std::nullopt;
}

std::optional<FieldKey> class_field_key(const ParserState& state, std::string_view class_name,
                                        std::string_view field_name) {
  return key_in(serializer_named(state, class_name), field_name);
}

WorldPositionKeys origin_keys(const Serializer* serializer) {
  constexpr std::string_view prefix = "CBodyComponent.m_skeletonInstance.m_vecOrigin.";
  const auto at = [&](std::string_view member) {
    return key_in(serializer, std::string(prefix) + std::string(member));
  };
  return {at("m_cellX"), at("m_cellY"), at("m_cellZ"), at("m_vecX"), at("m_vecY"), at("m_vecZ")};
}

const Entity* first_entity_of_class(const EntityTable& entities, std::string_view class_name) {
  // Skips empty slots and slots without a class name; the first match in slot order is returned.
  for (const Entity& entity : entities.slots)
    if (entity.state != EntitySlotState::Empty && entity.class_name && *entity.class_name == class_name)
      return &entity;
  return nullptr;
}

}  // namespace quarn
