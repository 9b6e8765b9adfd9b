// What every entity dataset step shares: looking entities up by an index that came from a
// per-tick list, and turning row buffers into frame columns. Field keys come by name from
// named_fields.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/frame/frame.h"
#include "demo_format/entity/named_fields.h"
#include "demo_format/entity/parser_state.h"

namespace quarn {

// The live (active or dormant) entity of an index from a per-tick list, or null when the index
// is negative, past the table or names an empty slot.
inline const Entity* live_entity(const EntityTable& entities, int64_t index) {
  return index < 0 ? nullptr : entities.find(static_cast<uint64_t>(index));
}

inline bool class_is(const Entity& entity, std::string_view class_name) {
  return entity.class_name && *entity.class_name == class_name;
}

// The entity index of a replicated handle; none for the handle that names no entity.
inline std::optional<int32_t> handle_index(uint32_t handle) {
  if (handle == 0xFFFFFF) return std::nullopt;
  return static_cast<int32_t>(handle & 0x3FFF);
}

// The session's tick as the signed tick the rows carry.
inline int32_t visited_tick(const ParserState& state) { return static_cast<int32_t>(state.tick); }

// (entity index, serial), ordered by index as signed 32-bit, then serial.
struct EntityIdentity {
  int32_t index = 0;
  uint32_t serial = 0;
  auto operator<=>(const EntityIdentity&) const = default;
};

// The occupied slots of one class in ascending index order, kept from the tick's entity events
// instead of a walk of every slot at every tick: a slot changes hands only by a create or a
// delete, and both leave an event.
class ClassSlots {
 public:
  explicit ClassSlots(std::string_view class_name) : class_name_(class_name) {}

  // The first call scans every slot; later ones look at the slots named by the tick's events.
  void update(const EntityTable& entities);
  const std::vector<int32_t>& indices() const { return indices_; }
  std::string_view class_name() const { return class_name_; }
  // The first occupied slot of the class, or null.
  const Entity* first(const EntityTable& entities) const {
    return indices_.empty() ? nullptr : entities.find(static_cast<uint64_t>(indices_.front()));
  }

 private:
  std::string_view class_name_;
  std::vector<int32_t> indices_;
  bool scanned_ = false;
};

template <class T>
frame::ColumnPtr primitive_column(const std::vector<T>& values) {
  frame::PrimitiveBuilder<T> builder;
  builder.reserve(values.size());
  for (T v : values) builder.append(v);
  return builder.finish();
}

template <class T>
frame::ColumnPtr nullable_column(const std::vector<std::optional<T>>& values) {
  frame::PrimitiveBuilder<T> builder;
  builder.reserve(values.size());
  for (const std::optional<T>& v : values) builder.append(v);
  return builder.finish();
}

template <class Text>
frame::ColumnPtr text_column(const std::vector<Text>& values) {
  frame::StringViewBuilder builder;
  builder.reserve(values.size());
  for (const Text& v : values) builder.append(std::string_view(v));
  return builder.finish();
}

}  // namespace quarn
