// An entity's replicated values keyed by field path, the translation of dotted field names into
// keys, and the typed getters through which everything outside the decoder reads entities.
// Reads never fail: a name that does not resolve gives no key, and every getter has an empty
// answer for a missing key, a missing value or a value of another kind.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/unordered/unordered_flat_map.hpp>

#include "demo_format/entity/field_path.h"
#include "demo_format/entity/field_value.h"

namespace quarn {

struct Serializer;

// A field path packed into 64 bits: component i in byte i, depth - 1 in the top byte.
using FieldKey = uint64_t;

inline FieldKey field_key(const FieldPath& path) {
  FieldKey key = path.last << 56;
  for (uint64_t i = 0; i <= path.last; ++i) key |= FieldKey{path.components[i]} << (8 * i);
  return key;
}

// FxHash of the whole key: one multiply and one rotate, no seed.
struct FieldKeyHash {
  size_t operator()(FieldKey key) const { return std::rotl(key * 0xf1357aea2e62a9c5ull, 26); }
};

using FieldStateMap = boost::unordered_flat_map<FieldKey, FieldValue, FieldKeyHash>;

std::optional<FieldKey> resolve_field_key(const Serializer& serializer, std::string_view name);

inline const FieldValue* field_value(const FieldStateMap& fields, std::optional<FieldKey> key) {
  if (!key || fields.empty()) return nullptr;
  const auto it = fields.find(*key);
  return it == fields.end() ? nullptr : &it->second;
}

const FieldValue* field_value_by_name(const FieldStateMap& fields, std::string_view name,
                                      const Serializer& serializer);

inline std::optional<int64_t> field_opt_i64(const FieldStateMap& fields,
                                            std::optional<FieldKey> key) {
  const FieldValue* v = field_value(fields, key);
  if (!v) return std::nullopt;
  switch (field_value_kind(*v)) {
    case FieldValueKind::I32: return std::get<int32_t>(*v);
    case FieldValueKind::I64: return std::get<int64_t>(*v);
    case FieldValueKind::U32: return std::get<uint32_t>(*v);
    case FieldValueKind::U64: return static_cast<int64_t>(std::get<uint64_t>(*v));
    default: return std::nullopt;
  }
}

inline int64_t field_i64(const FieldStateMap& fields, std::optional<FieldKey> key) {
  return field_opt_i64(fields, key).value_or(0);
}

inline std::optional<uint32_t> field_opt_u32(const FieldStateMap& fields,
                                             std::optional<FieldKey> key) {
  const FieldValue* v = field_value(fields, key);
  if (!v) return std::nullopt;
  switch (field_value_kind(*v)) {
    case FieldValueKind::I32: return static_cast<uint32_t>(std::get<int32_t>(*v));
    case FieldValueKind::I64: return static_cast<uint32_t>(std::get<int64_t>(*v));
    case FieldValueKind::U32: return std::get<uint32_t>(*v);
    case FieldValueKind::U64: return static_cast<uint32_t>(std::get<uint64_t>(*v));
    default: return std::nullopt;
  }
}

inline uint32_t field_u32(const FieldStateMap& fields, std::optional<FieldKey> key) {
  return field_opt_u32(fields, key).value_or(0);
}

inline float field_f32(const FieldStateMap& fields, std::optional<FieldKey> key) {
  const FieldValue* v = field_value(fields, key);
  const float* f = v ? std::get_if<float>(v) : nullptr;
  return f ? *f : 0.0f;
}

inline bool field_bool(const FieldStateMap& fields, std::optional<FieldKey> key) {
  const FieldValue* v = field_value(fields, key);
  const bool* b = v ? std::get_if<bool>(v) : nullptr;
  return b ? *b : false;
}

inline QAngle field_qangle(const FieldStateMap& fields, std::optional<FieldKey> key) {
  const FieldValue* v = field_value(fields, key);
  const QAngle* a = v ? std::get_if<QAngle>(v) : nullptr;
  return a ? *a : QAngle{};
}

struct WorldPositionKeys {
  std::optional<FieldKey> cell_x, cell_y, cell_z;
  std::optional<FieldKey> offset_x, offset_y, offset_z;
};

// Cell × 512 − 16384 + offset per axis, in single precision and that order.
Vector3 entity_world_position(const FieldStateMap& fields, const WorldPositionKeys& keys);

}  // namespace quarn
