/*
 * Implements the storage behind the field-state map, the translation of dotted field names into
 * packed field keys, and the world-position getter. A name resolves by matching each serializer
 * field's send-node pieces and then its variable name against the dotted parts, descending into
 * child serializers and vector elements. The components are then packed with depth - 1 in the top
 * byte. Entry storage grows by moving entries into a fresh block, and the map's index is rebuilt
 * from entry positions whenever it grows or an entry is removed. A map lying over a shared
 * baseline is flattened by `own_all` before any change that would shift positions.
 */
#include "demo_format/entity/field_state.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <vector>

#include "demo_format/entity/serializer.h"

namespace quarn {
namespace {

struct PartialKey {
  std::array<uint8_t, kFieldPathMaxDepth> components{};
  uint64_t depth = 0;
};

// Always yields at least one part: "a.b" gives ["a", "b"] and "a." gives ["a", ""].
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

// `head` followed by the components of `tail`, unless that passes the maximum depth.
std::optional<PartialKey> prepend(std::initializer_list<uint8_t> head, const PartialKey& tail) {
  if (head.size() + tail.depth > kFieldPathMaxDepth) return std::nullopt;
  PartialKey key;
  for (uint8_t c : head) key.components[key.depth++] = c;
  for (uint64_t i = 0; i < tail.depth; ++i) key.components[key.depth++] = tail.components[i];
  return key;
}

// Fields are tried in order and the first that resolves fully wins; a field whose prefix matches
// but whose remainder fails falls through to the next field. `level` counts components already
// taken, so the depth test bounds the recursion.
std::optional<PartialKey> resolve_parts(const Serializer& s, std::span<const std::string_view> parts,
                                        uint64_t level) {
  if (level >= kFieldPathMaxDepth || parts.empty() || s.fields.empty()) return std::nullopt;
  // A path component is one byte, so fields past 255 cannot be addressed.
  const size_t count = std::min<size_t>(s.fields.size(), 256);
  for (size_t i = 0; i < count; ++i) {
    const SerializerField& f = *s.fields[i];
    const uint8_t index = static_cast<uint8_t>(i);
    size_t p = 0;
    // A field's send node, dot by dot, must match before its own name is tried.
    if (f.send_node && !f.send_node->empty()) {
      bool matched = true;
      for (std::string_view piece : split_dots(*f.send_node)) {
        if (p >= parts.size() || parts[p] != piece) {
          matched = false;
          break;
        }
        ++p;
      }
      if (!matched) continue;
    }
    if (!f.var_name.empty()) {
      if (p >= parts.size() || parts[p] != f.var_name) continue;
      ++p;
    }
    // Every part is consumed, so the key ends at this field.
    if (p == parts.size()) return prepend({index}, {});

    // A vector takes two components, its own index and the element number, and the element's
    // sub-fields come from the first field of the child serializer: ["v", "3", "x"] gives [index,
    // 3] followed by the key of "x" within that element.
    if (f.is_vector()) {
      const std::optional<uint64_t> element = parse_decimal(parts[p]);
      // Elements past 255 have no key of their own: refused rather than read as another's.
      if (!element || *element > 0xFF || !f.child) continue;
      if (f.child->fields.empty()) return std::nullopt;
      const uint8_t e = static_cast<uint8_t>(*element);
      if (p + 1 == parts.size()) return prepend({index, e}, {});
      const SerializerField& element_field = *f.child->fields[0];
      if (!element_field.child) continue;
      const auto rest = resolve_parts(*element_field.child, parts.subspan(p + 1), level + 2);
      if (!rest) continue;
      if (auto key = prepend({index, e}, *rest)) return key;
      continue;
    }
    if (!f.child) continue;
    const auto rest = resolve_parts(*f.child, parts.subspan(p), level + 1);
    if (!rest) continue;
    if (auto key = prepend({index}, *rest)) return key;
  }
  return std::nullopt;
}

}  // namespace

// Copies only live entries, so the copy's capacity equals the source's size; nothing is allocated
// for an empty source.
FieldEntries::FieldEntries(const FieldEntries& other) {
  if (other.size_ == 0) return;
  value_type* data = std::allocator<value_type>().allocate(other.size_);
  try {
    std::uninitialized_copy(other.begin(), other.end(), data);
  } catch (...) {
    std::allocator<value_type>().deallocate(data, other.size_);
    throw;
  }
  data_ = data;
  size_ = capacity_ = other.size_;
  may_own_memory_ = other.may_own_memory_;
}

// Size and the ownership flag are saved first because `release` clears them; it also destroys the
// moved-from entries and frees the old block.
void FieldEntries::reserve(size_t n) {
  if (n <= capacity_) return;
  if (n > UINT32_MAX) throw std::bad_alloc();  // positions are 32-bit, as in the index
  value_type* data = std::allocator<value_type>().allocate(n);
  std::uninitialized_move(begin(), end(), data);
  const uint32_t size = size_;
  const bool owned = may_own_memory_;
  release();
  data_ = data;
  size_ = size;
  capacity_ = static_cast<uint32_t>(n);
  may_own_memory_ = owned;
}

// Later entries shift down by one, so the map's index must be rebuilt afterwards, as
// `FieldStateMap::erase` does.
void FieldEntries::erase(size_t position) {
  std::move(begin() + position + 1, end(), begin() + position);
  std::destroy_at(&back());
  --size_;
}

void FieldEntries::release() {
  clear();
  if (data_) std::allocator<value_type>().deallocate(data_, capacity_);
  data_ = nullptr;
  capacity_ = 0;
}

// Doubles from a floor of 8 and keeps the index at twice the capacity: 8 entries get 16 slots, 16
// entries get 32.
void FieldStateMap::make_room() {
  const size_t capacity = std::max<size_t>(8, entries_.capacity() * 2);
  if (capacity * 2 > index_.size()) grow(capacity * 2);
  entries_.reserve(capacity);
}

// Rounds up to a power of two of at least 16 so the mask works, then reinserts every entry by
// linear probing; slots hold position + 1, so 0 marks an empty slot.
void FieldStateMap::grow(size_t minimum) {
  size_t capacity = 16;
  while (capacity < minimum) capacity *= 2;
  index_.assign(capacity, 0u);
  const size_t mask = capacity - 1;
  for (size_t i = 0; i < entries_.size(); ++i) {
    size_t slot = FieldKeyHash{}(entries_[i].first) & mask;
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    index_[slot] = static_cast<uint32_t>(i + 1);
  }
}

FieldStateMap::FieldStateMap(std::shared_ptr<const FieldStateMap> base) { reset(std::move(base)); }

// A base that itself lies over another map is copied and flattened, so `base_` never points at a
// layered map; an empty base is simply dropped.
void FieldStateMap::reset(std::shared_ptr<const FieldStateMap> base) {
  clear();
  if (!base || base->empty()) return;
  if (base->base_) {
    *this = *base;
    own_all();
    return;
  }
  base_ = std::move(base);
}

// Own keys also present in the base are already counted by `base_size`, so only the others add.
size_t FieldStateMap::unshared_count() const {
  size_t count = 0;
  for (const value_type& entry : entries_)
    if (!base_->locate(entry.first, FieldKeyHash{}(entry.first))) ++count;
  return count;
}

// The const view yields shared keys first (with any overrides) and then own-only keys, so the
// merged entries keep the layered order.
void FieldStateMap::own_all() {
  if (!base_) return;
  FieldEntries merged;
  merged.reserve(size());
  for (const value_type& entry : std::as_const(*this)) {
    merged.note(entry.second);
    merged.append(entry);
  }
  base_.reset();
  entries_ = std::move(merged);
  grow(entries_.capacity() * 2);
}

// Flattening first makes every position an own position; the index is then rebuilt at its current
// size because positions shifted.
size_t FieldStateMap::erase(FieldKey key) {
  own_all();
  const uint32_t at = locate(key, FieldKeyHash{}(key));
  if (!at) return 0;
  entries_.erase(at - 1);
  grow(index_.size());
  return 1;
}

std::optional<FieldKey> resolve_field_key(const Serializer& serializer, std::string_view name) {
  const std::vector<std::string_view> parts = split_dots(name);
  const std::optional<PartialKey> key = resolve_parts(serializer, parts, 0);
  if (!key) return std::nullopt;
  // Components [2, 5] at depth 2 pack to (1 << 56) | (5 << 8) | 2.
  FieldKey packed = (key->depth - 1) << 56;
  for (uint64_t i = 0; i < key->depth; ++i) packed |= FieldKey{key->components[i]} << (8 * i);
  return packed;
}

// A missing key reads as 0, so a missing cell leaves -16384 plus the offset; cell 40 with offset
// 3.5 gives 20480 - 16384 + 3.5 = 4099.5.
Vector3 entity_world_position(const FieldStateMap& fields, const WorldPositionKeys& keys) {
  const auto axis = [&](std::optional<FieldKey> cell_key, std::optional<FieldKey> offset_key) {
    const int32_t cell = static_cast<int32_t>(field_u32(fields, cell_key));
    const float offset = field_f32(fields, offset_key);
    return static_cast<float>(cell) * 512.0f + (-16384.0f) + offset;
  };
  return Vector3{axis(keys.cell_x, keys.offset_x), axis(keys.cell_y, keys.offset_y),
                 axis(keys.cell_z, keys.offset_z)};
}

}  // namespace quarn
