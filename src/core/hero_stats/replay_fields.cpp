/*
 * Reads replicated entity fields by dotted name and turns them into checked numbers, IDs, vector
 * lengths and entity pointers. A name becomes a FieldKey through the serializer of the entity's
 * class. That key is resolved afresh on each read, or cached by the FieldKeyMemory active on the
 * current thread. Memories form a per-thread stack: each constructor makes itself active and keeps
 * the one it replaced, and its destructor puts that one back, so memories on a thread must end in
 * reverse order of creation. Handles map to entities by masking, and the pawn lookup and the
 * gravity-scale input are built on that.
 */
#include "core/hero_stats/replay_fields.h"

#include <cmath>
#include <memory>
#include <string>

#include "core/hero_stats/hero_stat_error.h"
#include "demo_format/entity/class_table.h"
#include "demo_format/entity/field_state.h"
#include "demo_format/entity/named_fields.h"
#include "demo_format/flat_map.h"

namespace quarn {

namespace {

// The memory of the replay running on this thread, if any. A plain pointer: a thread-local object
// with a destructor would have the runtime allocate at each thread's first read, where a failure
// ends the process.
thread_local FieldKeyMemory* active_memory = nullptr;

// With an active memory, repeated names on a serializer are answered from its cache. Without one,
// each call looks the class's serializer up and resolves the name again. A class with no
// serializer gives no key.
std::optional<FieldKey> cached_key(const ParserState& state, std::string_view class_name,
                                   std::string_view name) {
  if (active_memory) return active_memory->key(state, class_name, name);
  const auto* serializer = find_serializer(state.serializers, class_name);
  return serializer ? key_in(serializer->get(), name) : std::nullopt;
}

// Resolves the name through the entity's class, then looks the key up in the entity's own field
// state.
const FieldValue* named_field(const ParserState& state, const Entity& entity,
                              std::string_view name) {
  return field_value(entity.fields, entity_field_key(state, entity, name));
}

// Only these five kinds convert. Any other kind gives none, so entity_number reports it as
// missing. A 64-bit integer above 2^53 is rounded to the nearest double.
std::optional<double> numeric(const FieldValue& value) {
  switch (field_value_kind(value)) {
    case FieldValueKind::I32: return static_cast<double>(std::get<int32_t>(value));
    case FieldValueKind::I64: return static_cast<double>(std::get<int64_t>(value));
    case FieldValueKind::U32: return static_cast<double>(std::get<uint32_t>(value));
    case FieldValueKind::U64: return static_cast<double>(std::get<uint64_t>(value));
    case FieldValueKind::F32: return static_cast<double>(std::get<float>(value));
    default: return std::nullopt;
  }
}

// A whole number in [0, max].
bool whole_in_range(double value, double max) {
  // Comparing with trunc rejects fractions and NaN, since NaN is unequal to itself. For example,
  // 3.0 passes, while 3.5, -1 and max + 1 fail.
  return value == std::trunc(value) && value >= 0 && value <= max;
}

// Unlike numeric, no float kind is accepted. Signed and 64-bit kinds are converted modulo 2^32, so
// an I32 of -1 becomes 4294967295 and only the low 32 bits of an I64 or U64 remain.
std::optional<uint32_t> handle_value(const FieldValue& value) {
  switch (field_value_kind(value)) {
    case FieldValueKind::I32: return static_cast<uint32_t>(std::get<int32_t>(value));
    case FieldValueKind::I64: return static_cast<uint32_t>(std::get<int64_t>(value));
    case FieldValueKind::U32: return std::get<uint32_t>(value);
    case FieldValueKind::U64: return static_cast<uint32_t>(std::get<uint64_t>(value));
    default: return std::nullopt;
  }
}

// Null when the field is absent, is not an integer kind, or its handle finds no entity in the
// table.
const Entity* handle_field_target(const ParserState& state, const Entity& entity,
                                  std::string_view name) {
  const FieldValue* value = named_field(state, entity, name);
  const std::optional<uint32_t> handle = value ? handle_value(*value) : std::nullopt;
  return handle ? handle_entity(state.entities, *handle) : nullptr;
}

}  // namespace

// Makes this memory the thread's active one and keeps the previous one in outer_, so nested
// memories shadow the outer one.
FieldKeyMemory::FieldKeyMemory() : outer_(active_memory) { active_memory = this; }

// Puts back the memory that was active at construction. Ending an outer memory before an inner one
// would leave a dangling pointer active.
FieldKeyMemory::~FieldKeyMemory() { active_memory = outer_; }

std::optional<FieldKey> FieldKeyMemory::key(const ParserState& state, std::string_view class_name,
                                            std::string_view name) {
  const auto* serializer = find_serializer(state.serializers, class_name);
  // A class with no serializer, or one whose shared pointer is empty, is neither cached nor
  // resolved.
  if (!serializer || !*serializer) return std::nullopt;
  // A new serializers generation means the set was replaced. Every cached key, and every
  // serializer held for it, is dropped before the lookup, so no key from an old serializer is
  // returned.
  if (generation_ != state.serializers_generation) {
    by_serializer_.clear();
    generation_ = state.serializers_generation;
  }
  // Entries are keyed by the serializer's address. Keeping the shared pointer in the entry holds
  // that serializer alive, so its address cannot be reused by another serializer while the entry
  // exists.
  auto& keys = by_serializer_.try_emplace(serializer->get()).first->second;
  if (!keys.serializer) keys.serializer = *serializer;
  // The string_view is passed to find directly, so a hit builds no string. A cached miss returns
  // nullopt as well.
  if (const auto found = keys.by_name.find(name); found != keys.by_name.end()) return found->second;
  const std::optional<FieldKey> key = key_in(serializer->get(), name);
  // A miss is stored as nullopt too, so a name the serializer lacks is resolved only once per
  // generation.
  keys.by_name.try_emplace(std::string(name), key);
  return key;
}

std::optional<FieldKey> entity_field_key(const ParserState& state, const Entity& entity,
                                         std::string_view name) {
  return entity.class_name ? cached_key(state, *entity.class_name, name) : std::nullopt;
}

std::optional<double> entity_number(const ParserState& state, const Entity& entity,
                                    std::string_view name) {
  const FieldValue* value = named_field(state, entity, name);
  if (!value) return std::nullopt;
  const std::optional<double> number = numeric(*value);
  // NaN and infinity are treated like an absent or non-numeric field, so every caller sees only
  // finite values.
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

CoreResult<double> read_entity_number(const ParserState& state, const Entity& entity,
                                      std::string_view name) {
  const std::optional<double> number = entity_number(state, entity, name);
  if (!number) return make_err(message_error("missing replay field " + std::string(name)));
  return *number;
}

CoreResult<uint32_t> read_entity_u32(const ParserState& state, const Entity& entity,
                                     std::string_view name) {
  // A missing field reports "missing replay field" first. Only a present but fractional, negative
  // or oversized value reports "invalid ID".
  const double value = QUARN_TRY(read_entity_number(state, entity, name));
  if (!whole_in_range(value, 4294967295.0))
    return make_err(message_error("invalid ID in " + std::string(name)));
  return static_cast<uint32_t>(value);
}

CoreResult<uint32_t> entity_u32_id(const ParserState& state, const Entity& entity,
                                   std::string_view element_path) {
  // For example, element_path "a.3" reads the field "a.3.m_eValType".
  return read_entity_u32(state, entity, std::string(element_path) + ".m_eValType");
}

CoreResult<uint32_t> read_vector_length(const ParserState& state, const Entity& entity,
                                        std::string_view name) {
  const double value = QUARN_TRY(read_entity_number(state, entity, name));
  // The bound is inclusive: 65536 passes and 65537 fails. Callers build one field name per index
  // below this length.
  if (!whole_in_range(value, kMaxStatVectorLength))
    return make_err(message_error("invalid vector length for " + std::string(name)));
  return static_cast<uint32_t>(value);
}

CoreResult<uint32_t> entity_vector_length(const ParserState& state, const Entity& controller) {
  return read_vector_length(state, controller, kStatViewerField);
}

const Entity* handle_entity(const EntityTable& entities, uint32_t handle) {
  // Only the low 14 bits select the entry. For example, handle 0x4005 and handle 5 both look up
  // entity 5.
  return entities.find(handle & 0x3FFF);
}

const Entity* player_pawn_entity(const ParserState& state, const Entity& controller) {
  // m_hPawn is read only when m_hHeroPawn is absent, not an integer, or finds no entity.
  if (const Entity* pawn = handle_field_target(state, controller, "m_hHeroPawn")) return pawn;
  return handle_field_target(state, controller, "m_hPawn");
}

CoreResult<double> gravity_scale_input(PlayerStatContext& context) {
  // Baseline requests fail before the pawn is read.
  if (context.baseline)
    return fail(
        "baseline gravity scale is unavailable: the replay records only the current pawn value");
  const Entity* pawn = player_pawn_entity(context.session.parser_state, context.controller);
  if (!pawn) return fail("player has no current pawn");
  const double g =
      QUARN_TRY(read_entity_number(context.session.parser_state, *pawn, "m_flGravityScale"));
  // The contribution is pushed before the range check, so a negative value is recorded even when
  // the input then fails.
  push_contribution(context, "gravity_scale", "base", g, "replay/player_pawn", "m_flGravityScale",
                    std::nullopt);
  // The negated comparison also turns away NaN, although read_entity_number has already kept
  // non-finite values out.
  if (!(g >= 0)) return fail("invalid recorded gravity scale");
  return g;
}

}  // namespace quarn
