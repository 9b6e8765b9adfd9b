/*
 * Keeps the per-index entity slots, the per-tick event and changed lists, the
 * class-id-to-serializer bindings, and the decoding or skipping of one entity's delta. A slot
 * moves between Empty, Active and Dormant. create_entity fills a slot, replacing any live
 * occupant. update_entity decodes a delta into a live entity and makes it Active. leave_entity
 * makes an Active entity Dormant or deletes it, and delete_entity empties the slot. Each
 * transition appends an event, and the field maps of removed entities go to the table's pool for
 * later entities of the same class. bind_serializers refreshes the bindings that serializer
 * lookups try before falling back to the registry by name.
 */
#include "demo_format/entity/entity_table.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "demo_format/container/demo_stream.h"
#include "demo_format/entity/field_decoder.h"

namespace quarn {

namespace {

// Equal when both point to the same string, including both null, or to equal text; one null and
// one non-null never match.
bool same_text(const SharedText& a, const SharedText& b) {
  if (a == b) return true;
  return a && b && *a == *b;
}

void push_event(EntityTable& table, const Entity& entity, EntityEventKind kind) {
  table.events.push_back({entity.class_name, entity.index, entity.serial, entity.class_id, kind});
}

// The Deleted event of an entity being released: its name reference moves to the event.
void push_deleted(EntityTable& table, Entity& entity) {
  // Moving leaves the entity's name pointer null; every caller overwrites or empties the slot
  // right after.
  table.events.push_back({std::move(entity.class_name), entity.index, entity.serial,
                          entity.class_id, EntityEventKind::Deleted});
}

}  // namespace

const std::shared_ptr<const FieldStateMap>* DecodedBaselineCache::find(
    int32_t class_id, std::span<const uint8_t> bytes, const Serializer* serializer,
    const PacketDecodeContext& context) const {
  // One baseline per class. A hit needs the very same serializer object, tick interval, limits and
  // identical bytes, since any of them can change the decoded values.
  const auto it = by_class_.find(class_id);
  if (it == by_class_.end()) return nullptr;
  const DecodedBaseline& cached = it->second;
  if (cached.serializer.get() != serializer || cached.tick_interval != context.tick_interval ||
      !(cached.limits == context.limits) ||
      !std::equal(cached.bytes.begin(), cached.bytes.end(), bytes.begin(), bytes.end()))
    return nullptr;
  return &cached.fields;
}

void DecodedBaselineCache::store(int32_t class_id, std::span<const uint8_t> bytes,
                                 std::shared_ptr<const Serializer> serializer,
                                 const PacketDecodeContext& context, const FieldStateMap& fields) {
  // Replaces the class's earlier entry. The fields are copied into a new shared, immutable map
  // that created entities can lie over.
  DecodedBaseline& cached = by_class_[class_id];
  cached.bytes.assign(bytes.begin(), bytes.end());
  cached.serializer = std::move(serializer);
  cached.tick_interval = context.tick_interval;
  cached.limits = context.limits;
  cached.fields = std::make_shared<const FieldStateMap>(fields);
}

void bind_serializers(SerializerBindings& bindings, const ClassTable& classes,
                      const GenerationToken& registry_token, const SerializerRegistry& registry) {
  // Tokens compare by identity, so the rebuild is skipped only when both are set and are the same
  // objects as last time; a null token always forces a rebuild.
  if (bindings.class_table_token && bindings.serializer_registry_token &&
      bindings.class_table_token == classes.classes_generation &&
      bindings.serializer_registry_token == registry_token)
    return;
  int64_t largest = -1;
  for (const ClassInfo& info : classes.classes)
    if (info.class_id > largest) largest = info.class_id;
  bindings.by_class.clear();
  // Sized to the largest id plus one; with no classes, largest stays -1 and the vector ends empty.
  // Classes whose name has no serializer keep an empty entry.
  bindings.by_class.resize(static_cast<size_t>(largest + 1));
  for (const ClassInfo& info : classes.classes) {
    if (info.class_id < 0 || !info.network_name) continue;
    // The binding stores the class table's own name pointer, which is what lets
    // serializer_for_class match by pointer alone.
    if (const auto* serializer = find_serializer(registry, *info.network_name))
      bindings.by_class[static_cast<size_t>(info.class_id)] =
          SerializerBinding{info.network_name, *serializer};
  }
  bindings.class_table_token = classes.classes_generation;
  bindings.serializer_registry_token = registry_token;
}

const std::shared_ptr<const Serializer>* find_class_serializer(const SerializerBindings& bindings,
                                                              const SerializerRegistry& registry,
                                                              int32_t class_id,
                                                              const SharedText& class_name) {
  // A binding counts only if its name matches by content. A missing or mismatched binding falls
  // back to a registry lookup by the entity's name, and a null name gives null.
  if (class_id >= 0 && static_cast<size_t>(class_id) < bindings.by_class.size()) {
    const auto& binding = bindings.by_class[static_cast<size_t>(class_id)];
    if (binding && same_text(binding->class_name, class_name)) return &binding->serializer;
  }
  if (!class_name) return nullptr;
  return find_serializer(registry, *class_name);
}

Status<DemoError> decode_entity_delta(Entity& entity, BitReader& reader,
                                      const Serializer& serializer, PacketDecodeContext& context,
                                      std::vector<FieldKey>& paths) {
  // Field keys are read into the shared paths buffer first; the values are then decoded in that
  // order straight into the entity's map.
  FieldKeyBlock keys;
  QUARN_TRY(read_field_keys(reader, keys, paths, context.limits));
  return decode_field_values(serializer, keys.keys(paths), context, reader, entity.fields);
}

Status<DemoError> skip_entity_delta(BitReader& reader, const Serializer& serializer,
                                    const DecodeLimits& limits, std::vector<FieldKey>& paths) {
  FieldKeyBlock keys;
  QUARN_TRY(read_field_keys(reader, keys, paths, limits));
  // One resolver for the delta: neighbouring paths mostly share all but their last component.
  FieldResolver resolver(serializer);
  for (const FieldKey path : keys.keys(paths)) {
    const SerializerField* field = resolver.resolve(path);
    // A path the serializer cannot resolve is reported with the error that resolve_field_path
    // gives for it.
    if (!field) [[unlikely]] return resolve_field_path(serializer, path).take_err();
    QUARN_TRY(skip_field_value(field->decoder, reader));
  }
  return {};
}

void create_entity(EntityTable& table, uint32_t index, Entity&& entity) {
  // Slots grow up to the index, and new slots start Empty by the Entity default.
  if (index >= table.slots.size()) table.slots.resize(size_t{index} + 1);
  Entity& slot = table.slots[index];
  // Only a fresh slot raises the live count. Replacing a live entity emits its Deleted event and
  // pools its fields before the new entity moves in, so the count stays the same.
  if (slot.state == EntitySlotState::Empty) {
    table.live_count += 1;
  } else {
    push_deleted(table, slot);
    table.released_maps.give(slot.class_id, std::move(slot.fields));
  }
  slot = std::move(entity);
  push_event(table, slot, EntityEventKind::Created);
  table.changed_entities.push_back(index);
}

Status<DemoError> update_entity(EntityTable& table, uint32_t index, BitReader& reader,
                                const SerializerRegistry& registry, PacketDecodeContext& context,
                                std::vector<FieldKey>& paths) {
  // Updating an Empty or out-of-range slot is an error; dormant entities may be updated.
  if (index >= table.slots.size() || table.slots[index].state == EntitySlotState::Empty)
    return make_err(DemoError::parse("tried to update non-existent entity #" + std::to_string(index)));
  Entity& entity = table.slots[index];
  // The previous state picks the event: an update to a Dormant entity reports Entered, and an
  // update to an Active one reports Updated.
  const EntitySlotState before = entity.state;
  entity.state = EntitySlotState::Active;
  const auto* serializer =
      serializer_for_class(table.bindings, registry, entity.class_id, entity.class_name);
  // Both a missing entry and an entry holding a null serializer fail.
  if (!serializer || !*serializer)
    return make_err(DemoError::parse("no serializer for " +
                                     (entity.class_name ? *entity.class_name : std::string())));
  QUARN_TRY(decode_entity_delta(entity, reader, **serializer, context, paths));
  table.changed_entities.push_back(index);
  push_event(table, entity,
             before == EntitySlotState::Dormant ? EntityEventKind::Entered : EntityEventKind::Updated);
  return {};
}

void leave_entity(EntityTable& table, uint32_t index, bool delete_it) {
  if (delete_it) {
    delete_entity(table, index);
    return;
  }
  // Only an Active entity turns Dormant and emits Left; leaving a dormant, empty or unknown index
  // does nothing.
  if (index < table.slots.size() && table.slots[index].state == EntitySlotState::Active) {
    table.slots[index].state = EntitySlotState::Dormant;
    push_event(table, table.slots[index], EntityEventKind::Left);
  }
}

void delete_entity(EntityTable& table, uint32_t index) {
  // Deleting an absent entity does nothing, so a repeated delete emits no second event.
  if (index >= table.slots.size() || table.slots[index].state == EntitySlotState::Empty) return;
  Entity& slot = table.slots[index];
  slot.state = EntitySlotState::Empty;
  table.live_count -= 1;
  push_deleted(table, slot);
  // The slot keeps a fresh empty map while the old one is offered to the pool, which clears it, or
  // drops it when the pool is full or the class id is outside the range it keeps.
  table.released_maps.give(slot.class_id, std::exchange(slot.fields, FieldStateMap()));
}

void remember_skipped_class(EntityTable& table, uint32_t index, int32_t class_id) {
  // Grows with -1 for the indices in between: index 5 on an empty list gives six entries, with 0–4
  // at -1.
  if (table.skipped_class_ids.size() < size_t{index} + 1)
    table.skipped_class_ids.resize(size_t{index} + 1, -1);
  table.skipped_class_ids[index] = class_id;
}

}  // namespace quarn
