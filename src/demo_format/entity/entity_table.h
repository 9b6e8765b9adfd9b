// The live entities of a replay by entity index, with their replicated field values, and what
// happened to them in the current tick. Also the binding of network classes to serializers and
// the operations that apply one entity's bit-packed delta.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "demo_format/container/bit_reader.h"
#include "demo_format/container/demo_error.h"
#include "demo_format/entity/class_table.h"
#include "demo_format/entity/field_path.h"
#include "demo_format/entity/field_state.h"
#include "demo_format/entity/serializer.h"

namespace quarn {

struct PacketDecodeContext;

enum class EntitySlotState : uint8_t { Dormant = 0, Active = 1, Empty = 2 };

struct Entity {
  SharedText class_name;
  FieldStateMap fields;
  uint32_t index = 0;
  uint32_t serial = 0;
  int32_t class_id = 0;
  EntitySlotState state = EntitySlotState::Empty;
};

enum class EntityEventKind : uint8_t { Created = 0, Updated = 1, Entered = 2, Left = 3, Deleted = 4 };

struct EntityEvent {
  SharedText class_name;
  uint32_t index = 0;
  uint32_t serial = 0;
  int32_t class_id = 0;
  EntityEventKind kind = EntityEventKind::Created;
};

struct SerializerBinding {
  SharedText class_name;
  std::shared_ptr<const Serializer> serializer;
};

struct SerializerBindings {
  std::vector<std::optional<SerializerBinding>> by_class;  // position = class id
  GenerationToken class_table_token;
  GenerationToken serializer_registry_token;
};

// The decoded instance baseline of each class, reused for every entity created from the same
// baseline bytes, serializer, tick interval and limits: a created entity's field map lies over it,
// which reads exactly like the values decoding the bytes again would give. Purely a cache: copies
// of a parser state start without it (their entities still share the maps they lie over).
struct DecodedBaseline {
  std::vector<uint8_t> bytes;
  std::shared_ptr<const Serializer> serializer;
  float tick_interval = 0.0f;
  DecodeLimits limits;
  std::shared_ptr<const FieldStateMap> fields;
};

class DecodedBaselineCache {
 public:
  DecodedBaselineCache() = default;
  DecodedBaselineCache(const DecodedBaselineCache&) {}
  DecodedBaselineCache& operator=(const DecodedBaselineCache&) {
    by_class_.clear();
    return *this;
  }
  DecodedBaselineCache(DecodedBaselineCache&&) = default;
  DecodedBaselineCache& operator=(DecodedBaselineCache&&) = default;

  // The cached values when they were decoded from these very inputs.
  const std::shared_ptr<const FieldStateMap>* find(int32_t class_id,
                                                   std::span<const uint8_t> bytes,
                                                   const Serializer* serializer,
                                                   const PacketDecodeContext& context) const;
  void store(int32_t class_id, std::span<const uint8_t> bytes,
             std::shared_ptr<const Serializer> serializer, const PacketDecodeContext& context,
             const FieldStateMap& fields);

 private:
  FlatMap<int32_t, DecodedBaseline> by_class_;
};

// The field maps of released entities, cleared but with their storage, handed to the next
// created entities of the same class (whose maps grow to about the same size), so that a full
// packet re-creating every entity allocates almost nothing. Purely a cache: copies of a parser
// state start without it.
class FieldMapPool {
 public:
  FieldMapPool() = default;
  FieldMapPool(const FieldMapPool&) {}
  FieldMapPool& operator=(const FieldMapPool&) {
    by_class_.clear();
    count_ = 0;
    return *this;
  }
  FieldMapPool(FieldMapPool&&) = default;
  FieldMapPool& operator=(FieldMapPool&&) = default;

  // An empty map, with storage when a map of the class was given back.
  FieldStateMap take(int32_t class_id) {
    if (class_id < 0 || static_cast<size_t>(class_id) >= by_class_.size()) return FieldStateMap();
    std::vector<FieldStateMap>& maps = by_class_[static_cast<size_t>(class_id)];
    if (maps.empty()) return FieldStateMap();
    FieldStateMap map = std::move(maps.back());
    maps.pop_back();
    --count_;
    return map;
  }
  void give(int32_t class_id, FieldStateMap&& map) {
    if (count_ >= kMaxMaps || class_id < 0 || class_id >= kMaxClassId) return;
    map.clear();
    if (static_cast<size_t>(class_id) >= by_class_.size()) by_class_.resize(size_t(class_id) + 1);
    by_class_[static_cast<size_t>(class_id)].push_back(std::move(map));
    ++count_;
  }

 private:
  static constexpr size_t kMaxMaps = 1024;
  static constexpr int32_t kMaxClassId = 1 << 16;  // class ids beyond are not pooled
  std::vector<std::vector<FieldStateMap>> by_class_;  // position = class id
  size_t count_ = 0;
};

struct EntityTable {
  SerializerBindings bindings;
  std::vector<Entity> slots;  // position = entity index; grows on demand, never shrinks
  std::vector<int32_t> skipped_class_ids;  // position = entity index; -1 for none
  std::vector<uint32_t> changed_entities;
  std::vector<EntityEvent> events;
  int64_t live_count = 0;
  DecodedBaselineCache decoded_baselines;
  FieldMapPool released_maps;

  // The live entity at an index (active or dormant), or null.
  const Entity* find(uint64_t index) const {
    if (index >= slots.size() || slots[index].state == EntitySlotState::Empty) return nullptr;
    return &slots[index];
  }
};

// Rebuilds `by_class` when the class table or the registry has been replaced since the last
// call; otherwise does nothing.
void bind_serializers(SerializerBindings& bindings, const ClassTable& classes,
                      const GenerationToken& registry_token, const SerializerRegistry& registry);

// The serializer of a class: its binding when the binding names the same class, else the
// registry by name; null when neither has one.
const std::shared_ptr<const Serializer>* find_class_serializer(const SerializerBindings& bindings,
                                                              const SerializerRegistry& registry,
                                                              int32_t class_id,
                                                              const SharedText& class_name);

// The same, inline for the usual case of a binding holding the very same name.
inline const std::shared_ptr<const Serializer>* serializer_for_class(
    const SerializerBindings& bindings, const SerializerRegistry& registry, int32_t class_id,
    const SharedText& class_name) {
  if (class_id >= 0 && static_cast<size_t>(class_id) < bindings.by_class.size()) {
    const auto& binding = bindings.by_class[static_cast<size_t>(class_id)];
    if (binding && binding->class_name == class_name) return &binding->serializer;
  }
  return find_class_serializer(bindings, registry, class_id, class_name);
}

// Reads one delta and stores its values in the entity's fields. Values of the paths before a
// failing one stay stored.
Status<DemoError> decode_entity_delta(Entity& entity, BitReader& reader,
                                      const Serializer& serializer, PacketDecodeContext& context,
                                      std::vector<FieldKey>& paths);

// Reads one delta and discards it.
Status<DemoError> skip_entity_delta(BitReader& reader, const Serializer& serializer,
                                    const DecodeLimits& limits, std::vector<FieldKey>& paths);

void create_entity(EntityTable& table, uint32_t index, Entity&& entity);
Status<DemoError> update_entity(EntityTable& table, uint32_t index, BitReader& reader,
                                const SerializerRegistry& registry, PacketDecodeContext& context,
                                std::vector<FieldKey>& paths);
void leave_entity(EntityTable& table, uint32_t index, bool delete_it);
void delete_entity(EntityTable& table, uint32_t index);
void remember_skipped_class(EntityTable& table, uint32_t index, int32_t class_id);

}  // namespace quarn
