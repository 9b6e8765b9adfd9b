// An entity's replicated values keyed by field path, the translation of dotted field names into
// keys, and the typed getters through which everything outside the decoder reads entities.
// Reads never fail: a name that does not resolve gives no key, and every getter has an empty
// answer for a missing key, a missing value or a value of another kind.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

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

// An entity's values by key. Entries sit densely in insertion order behind a small open-addressing
// index, so a copy (every new entity copies its class's decoded baseline, every session copies
// every entity) is two array copies instead of a rehash of each entry. Keys are never removed
// while an entity lives; `erase` exists for tests and rebuilds the index.
class FieldStateMap {
 public:
  using value_type = std::pair<FieldKey, FieldValue>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  const_iterator find(FieldKey key) const {
    const uint32_t at = locate(key);
    return at ? entries_.begin() + (at - 1) : entries_.end();
  }
  iterator find(FieldKey key) {
    const uint32_t at = locate(key);
    return at ? entries_.begin() + (at - 1) : entries_.end();
  }
  bool contains(FieldKey key) const { return locate(key) != 0; }
  size_t count(FieldKey key) const { return contains(key) ? 1 : 0; }

  void insert_or_assign(FieldKey key, FieldValue&& value) {
    Probe p = probe(key);
    if (p.found) {
      entries_[index_[p.slot] - 1].second = std::move(value);
      return;
    }
    if ((entries_.size() + 1) * 2 > index_.size()) {
      grow((entries_.size() + 1) * 2);
      p = probe(key);
    }
    entries_.emplace_back(key, std::move(value));
    index_[p.slot] = static_cast<uint32_t>(entries_.size());
  }
  FieldValue& operator[](FieldKey key) {
    if (const uint32_t at = locate(key)) return entries_[at - 1].second;
    insert_or_assign(key, FieldValue());
    return entries_.back().second;
  }
  size_t erase(FieldKey key);
  void clear() {
    entries_.clear();
    std::fill(index_.begin(), index_.end(), 0u);
  }
  // A hint, capped: callers pass counts that come from the file (a serializer's field count).
  void reserve(size_t n) {
    n = std::min(n, kMaxReserve);
    entries_.reserve(n);
    if (n * 2 > index_.size()) grow(n * 2);
  }

 private:
  static constexpr size_t kMaxReserve = 1024;

  // The index slot holding the key, or the empty slot where it would go.
  struct Probe {
    size_t slot;
    bool found;
  };
  Probe probe(FieldKey key) const {
    if (index_.empty()) return {0, false};
    const size_t mask = index_.size() - 1;
    for (size_t slot = FieldKeyHash{}(key) & mask;; slot = (slot + 1) & mask) {
      const uint32_t at = index_[slot];
      if (at == 0) return {slot, false};
      if (entries_[at - 1].first == key) return {slot, true};
    }
  }
  // Position + 1 of the key's entry, or 0.
  uint32_t locate(FieldKey key) const {
    const Probe p = probe(key);
    return p.found ? index_[p.slot] : 0;
  }
  void grow(size_t minimum);

  std::vector<value_type> entries_;
  std::vector<uint32_t> index_;  // power-of-two size, at most half full; 0 = empty slot
};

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
