/*
 * Walks the entries of one packet-entities message through a bit reader. Each entry carries an
 * index step and a two-bit command that chooses leave, create or update. apply_packet_entities
 * checks the entry count and rebinds serializers, then apply_entries sends each entry down the
 * unfiltered path, or to apply_filtered_entry when the context has a class filter. A create reads
 * a header, seeds the fields from a cached or freshly decoded instance baseline, and then decodes
 * the entry's own delta. When an untracked class is skipped, its class id is remembered per index
 * so that later updates to that index can be skipped too.
 */
#include "demo_format/entity/packet_entities.h"

#include <string>

#include "demo_format/entity/field_decoder.h"
#include "demo_format/proto/net_messages.h"

namespace quarn {

namespace {

// Keeps both the shared owner and the raw pointer of the serializer: decoding uses the raw
// pointer, while the baseline cache stores the shared one.
struct CreateHeader {
  const ClassInfo* info;
  const std::shared_ptr<const Serializer>* shared_serializer;
  const Serializer* serializer;
  int32_t class_id;
  uint32_t serial;
};

// Class id, serial and the unused varint of a create entry, then the class and serializer.
DemoResult<CreateHeader> read_create_header(BitReader& reader, const ParserState& state) {
  const uint64_t width = state.class_table.class_id_bits;
  // The class-id width comes from the class table; a width above 64, or one larger than the bits
  // left, fails before anything is read.
  if (width > 64 || reader.bits_left() < width) [[unlikely]]
    return make_err(DemoError::unexpected_end(width, reader.bits_left()));
  const uint64_t raw_id = QUARN_TRY(reader.read_bits(static_cast<uint32_t>(width)));
  // The serial is 17 bits and follows the class id directly; the varint after it is read only to
  // move past it.
  const uint32_t serial = static_cast<uint32_t>(QUARN_TRY(reader.read_bits(17)));
  QUARN_TRY(reader.read_varint32());
  const int32_t class_id = static_cast<int32_t>(static_cast<uint32_t>(raw_id));
  // Ids above 0x7FFFFFFF would turn negative as int32, so they count as unknown instead of being
  // looked up.
  const ClassInfo* info = raw_id > 0x7FFFFFFF ? nullptr : state.class_table.find_class(class_id);
  if (!info) return make_err(DemoError::parse("unknown class_id " + std::to_string(class_id)));
  const auto* serializer = serializer_for_class(state.entities.bindings, state.serializers,
                                               class_id, info->network_name);
  if (!serializer || !*serializer)
    return make_err(DemoError::parse("no serializer for " + *info->network_name));
  return CreateHeader{info, serializer, serializer->get(), class_id, serial};
}

Entity new_entity(const CreateHeader& header, uint32_t index, EntityTable& table) {
  Entity entity;
  // The field storage starts from whatever table.released_maps hands out for this class id.
  entity.fields = table.released_maps.take(header.class_id);
  entity.class_name = header.info->network_name;
  entity.index = index;
  entity.serial = header.serial;
  entity.class_id = header.class_id;
  entity.state = EntitySlotState::Active;
  return entity;
}

// The class's instance baseline, when it has one, decoded into the new entity (or shared from
// the values an earlier decode of the same bytes gave).
Status<DemoError> apply_baseline(Entity& entity, const CreateHeader& header, ParserState& state,
                                 ApplyContext& context) {
  const Bytes* baseline = class_baseline(state.baselines, header.class_id);
  // With no baseline, the entity keeps the fields that new_entity gave it.
  if (!baseline) return {};
  DecodedBaselineCache& cache = state.entities.decoded_baselines;
  // A cache hit (matched on class id, baseline bytes, serializer and decode settings) copies the
  // cached values into the fields and skips decoding.
  if (const auto* decoded = cache.find(header.class_id, *baseline, header.serializer, context.decode)) {
    entity.fields.reset(*decoded);
    return {};
  }
  BitReader reader{std::span<const uint8_t>(*baseline)};
  QUARN_TRY(decode_entity_delta(entity, reader, *header.serializer, context.decode,
                                context.field_paths));
  // Stores the freshly decoded fields so that the next create of this class with the same baseline
  // takes the cached path.
  cache.store(header.class_id, *baseline, *header.shared_serializer, context.decode,
              entity.fields);
  return {};
}

// Baseline first, then the entry's own delta over it. `with_context` adds the texts of the
// unfiltered walk.
Status<DemoError> fill_new_entity(Entity& entity, const CreateHeader& header, BitReader& reader,
                                  ParserState& state, ApplyContext& context, bool with_context) {
  auto based = apply_baseline(entity, header, state, context);
  if (!based.ok()) {
    // The filtered path passes with_context false and gets the bare error; the unfiltered path
    // wraps the error with the class name and id.
    if (!with_context) return based;
    return make_err(DemoError::parse("baseline for " + *header.info->network_name + " (class_id " +
                                     std::to_string(header.class_id) +
                                     "): " + based.error().display()));
  }
  auto done = decode_entity_delta(entity, reader, *header.serializer, context.decode,
                                  context.field_paths);
  // Only failures get the added text; a success returns done unchanged.
  if (!done.ok() && with_context)
    return make_err(DemoError::parse("create delta for " + *header.info->network_name +
                                     " (class_id " + std::to_string(header.class_id) +
                                     "): " + done.error().display()));
  return done;
}

// Builds the class part of an update error: "None" when no entity or class name exists, otherwise
// Some("name").
std::string optional_class_text(const EntityTable& table, uint32_t index) {
  const Entity* entity = table.find(index);
  if (!entity || !entity->class_name) return "None";
  return "Some(\"" + *entity->class_name + "\")";
}

Status<DemoError> create_unfiltered(BitReader& reader, uint32_t index, ParserState& state,
                                    ApplyContext& context) {
  // The lambda lets any failure in the header, the baseline or the delta be wrapped once with the
  // entity index. The entity reaches the table only after all three succeed.
  auto created = [&]() -> Status<DemoError> {
    const CreateHeader header = QUARN_TRY(read_create_header(reader, state));
    Entity entity = new_entity(header, index, state.entities);
    QUARN_TRY(fill_new_entity(entity, header, reader, state, context, true));
    create_entity(state.entities, index, std::move(entity));
    return {};
  }();
  if (!created.ok())
    return make_err(DemoError::parse("entity create #" + std::to_string(index) + ": " +
                                     created.error().display()));
  return {};
}

// An entity without a class name is never tracked.
bool tracked(const ClassFilter& filter, const SharedText& name) {
  return name && filter.contains(std::string_view(*name));
}

int32_t skipped_class(const EntityTable& table, uint32_t index) {
  // -1 means no remembered class, both past the end of skipped_class_ids and where an entry has
  // been cleared.
  return index < table.skipped_class_ids.size() ? table.skipped_class_ids[index] : -1;
}

Status<DemoError> apply_filtered_entry(BitReader& reader, uint32_t index, bool leave, bool second,
                                       bool skip_update, ParserState& state,
                                       ApplyContext& context) {
  EntityTable& table = state.entities;
  const ClassFilter& filter = *context.class_filter;
  if (leave) {
    if (table.find(index)) {
      leave_entity(table, index, second);
    } else if (second && index < table.skipped_class_ids.size()) {
      table.skipped_class_ids[index] = -1;
    }
    return {};
  }
  if (second) {
    const CreateHeader header = QUARN_TRY(read_create_header(reader, state));
    // A tracked create stores the entity and clears any remembered skipped class. An untracked
    // create must still be read past: its delta is skipped using the class's serializer, any
    // stored entity at that index is deleted, and the class id is remembered.
    if (tracked(filter, header.info->network_name)) {
      Entity entity = new_entity(header, index, state.entities);
      QUARN_TRY(fill_new_entity(entity, header, reader, state, context, false));
      if (index < table.skipped_class_ids.size()) table.skipped_class_ids[index] = -1;
      create_entity(table, index, std::move(entity));
    } else {
      QUARN_TRY(skip_entity_delta(reader, *header.serializer, context.limits, context.field_paths));
      delete_entity(table, index);
      remember_skipped_class(table, index, header.class_id);
    }
    return {};
  }
  // A skip set from the vis bits means the entry has no field data to consume.
  if (skip_update) return {};
  if (table.find(index))
    return update_entity(table, index, reader, state.serializers, context.decode,
                         context.field_paths);
  // An update to an index with no stored entity is accepted only if a skipped create left a class
  // id there. Its serializer is looked up again just to step over the delta bits.
  const int32_t class_id = skipped_class(table, index);
  if (class_id < 0)
    return make_err(DemoError::parse("tried to update non-existent entity #" + std::to_string(index)));
  const ClassInfo* info = state.class_table.find_class(class_id);
  if (!info) return make_err(DemoError::parse("unknown class_id " + std::to_string(class_id)));
  const auto* serializer =
      serializer_for_class(table.bindings, state.serializers, class_id, info->network_name);
  if (!serializer || !*serializer)
    return make_err(DemoError::parse("no serializer for " + *info->network_name));
  return skip_entity_delta(reader, **serializer, context.limits, context.field_paths);
}

Status<DemoError> apply_entries(BitReader& reader, uint32_t count, bool has_vis_bits,
                                ParserState& state, ApplyContext& context) {
  // Indices are delta-coded from -1, and each step adds step + 1: steps 0, 0 and 5 give indices 0,
  // 1 and 7.
  int64_t index = -1;
  for (uint32_t n = 0; n < count; ++n) {
    const uint32_t step = QUARN_TRY(reader.read_ubitvar());
    index = index + int64_t{step} + 1;
    // The int64 index cannot wrap before this check, even with a step near 2^32.
    if (index > kMaxEntityIndex)
      return make_err(DemoError::parse("entity index " + std::to_string(index) + " out of range"));
    const uint32_t at = static_cast<uint32_t>(index);
    if (reader.bits_left() < 2) [[unlikely]]
      return make_err(DemoError::unexpected_end(2, reader.bits_left()));
    const uint64_t command = QUARN_TRY(reader.read_bits(2));
    // Bit 0 means leave and bit 1 means second. With both set, the entry is a leave, and
    // leave_entity gets second as its last argument; with only bit 1 set, the entry is a create.
    const bool leave = command & 1;
    const bool second = command & 2;
    bool skip_update = false;
    // Only plain updates carry the two vis bits, and only when the message says it has them; bit 0
    // of those bits means skip.
    if (!leave && !second && has_vis_bits) {
      if (reader.bits_left() < 2) [[unlikely]]
        return make_err(DemoError::unexpected_end(2, reader.bits_left()));
      skip_update = QUARN_TRY(reader.read_bits(2)) & 1;
    }
    if (context.class_filter) {
      QUARN_TRY(apply_filtered_entry(reader, at, leave, second, skip_update, state, context));
      continue;
    }
    if (leave) {
      leave_entity(state.entities, at, second);
    } else if (second) {
      QUARN_TRY(create_unfiltered(reader, at, state, context));
    } else if (!skip_update) {
      auto updated = update_entity(state.entities, at, reader, state.serializers, context.decode,
                                   context.field_paths);
      if (!updated.ok())
        return make_err(DemoError::parse("entity update #" + std::to_string(at) + " (class: " +
                                         optional_class_text(state.entities, at) + "): " +
                                         updated.error().display()));
    }
  }
  return {};
}

}  // namespace

Status<DemoParseError> apply_packet_entities(std::span<const uint8_t> body, ParserState& state,
                                             ApplyContext& context) {
  const CsvcMsgPacketEntitiesView message =
      QUARN_TRY(decode_message<CsvcMsgPacketEntitiesView>(body));
  // A missing count reads as zero, and then no entries are applied.
  const int32_t count = message.updated_entries.value_or(0);
  if (count < 0)
    return make_err(DemoError::parse("negative packet-entity update count " + std::to_string(count)));
  if (static_cast<uint64_t>(count) > context.limits.packet_entity_updates)
    return make_err(DemoError::limit_exceeded("packet entity updates", static_cast<uint64_t>(count),
                                              context.limits.packet_entity_updates));
  // Bindings are brought up to the current class table and serializers generation before any entry
  // looks up a serializer.
  bind_serializers(state.entities.bindings, state.class_table, state.serializers_generation,
                   state.serializers);
  // Absent entity data reads as an empty view.
  BitReader reader{message.entity_data.value_or(ByteView())};
  QUARN_TRY(apply_entries(reader, static_cast<uint32_t>(count),
                          message.has_pvs_vis_bits_deprecated.value_or(0) != 0, state, context));
  return {};
}

}  // namespace quarn
