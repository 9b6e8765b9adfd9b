#include "core/datasets/entity_rows.h"

#include <algorithm>

#include "demo_format/entity/serializer.h"

namespace quarn {

const Serializer* serializer_named(const ParserState& state, std::string_view class_name) {
  const auto* found = find_serializer(state.serializers, class_name);
  return found && *found ? found->get() : nullptr;
}

std::optional<FieldKey> key_in(const Serializer* serializer, std::string_view name) {
  return serializer ? resolve_field_key(*serializer, name) : std::nullopt;
}

WorldPositionKeys origin_keys(const Serializer* serializer) {
  constexpr std::string_view prefix = "CBodyComponent.m_skeletonInstance.m_vecOrigin.";
  const auto at = [&](std::string_view member) {
    return key_in(serializer, std::string(prefix) + std::string(member));
  };
  return {at("m_cellX"), at("m_cellY"), at("m_cellZ"), at("m_vecX"), at("m_vecY"), at("m_vecZ")};
}

void ClassSlots::update(const EntityTable& entities) {
  const auto holds_class = [&](uint64_t index) {
    const Entity* entity = entities.find(index);
    return entity && class_is(*entity, class_name_);
  };
  if (!scanned_) {
    scanned_ = true;
    for (uint64_t i = 0; i < entities.slots.size(); ++i)
      if (holds_class(i)) indices_.push_back(static_cast<int32_t>(i));
    return;
  }
  for (const EntityEvent& event : entities.events) {
    if (event.kind != EntityEventKind::Created && event.kind != EntityEventKind::Deleted) continue;
    const int32_t index = static_cast<int32_t>(event.index);
    const auto at = std::lower_bound(indices_.begin(), indices_.end(), index);
    const bool listed = at != indices_.end() && *at == index;
    const bool holds = holds_class(event.index);
    if (holds && !listed) indices_.insert(at, index);
    if (!holds && listed) indices_.erase(at);
  }
}

}  // namespace quarn
