// An entity's replicated values keyed by field path, the translation of dotted field names into
// keys, and the typed getters through which everything outside the decoder reads entities.
// Reads never fail: a name that does not resolve gives no key, and every getter has an empty
// answer for a missing key, a missing value or a value of another kind.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "demo_format/entity/field_path.h"
#include "demo_format/entity/field_value.h"

namespace quarn {

struct Serializer;

// FxHash of the whole key: one multiply and one rotate, no seed.
struct FieldKeyHash {
  size_t operator()(FieldKey key) const { return std::rotl(key * 0xf1357aea2e62a9c5ull, 26); }
};

// The entries of one map in insertion order. Unlike a std::vector it lets the map's fast path
// append after its own room check, without a reallocation branch, and clears without visiting
// values that own no memory (only strings and float lists do).
class FieldEntries {
 public:
  using value_type = std::pair<FieldKey, FieldValue>;

  FieldEntries() = default;
  FieldEntries(const FieldEntries& other);
  FieldEntries(FieldEntries&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)),
        may_own_memory_(std::exchange(other.may_own_memory_, false)) {}
  FieldEntries& operator=(const FieldEntries& other) {
    if (this != &other) {
      FieldEntries copy(other);
      swap(copy);
    }
    return *this;
  }
  FieldEntries& operator=(FieldEntries&& other) noexcept {
    FieldEntries taken(std::move(other));
    swap(taken);
    return *this;
  }
  ~FieldEntries() {
    if (data_) release();
  }

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  bool has_room() const { return size_ < capacity_; }
  value_type* begin() { return data_; }
  value_type* end() { return data_ + size_; }
  const value_type* begin() const { return data_; }
  const value_type* end() const { return data_ + size_; }
  value_type& operator[](size_t i) { return data_[i]; }
  const value_type& operator[](size_t i) const { return data_[i]; }
  value_type& back() { return data_[size_ - 1]; }

  // Only when `has_room()`, and after `note` of the value when it may own memory.
  template <class... Args>
  void append(Args&&... args) {
    ::new (static_cast<void*>(data_ + size_)) value_type(std::forward<Args>(args)...);
    ++size_;
  }
  // Every value stored passes here (or through `note_any`), unless it is of a kind that owns
  // no memory.
  void note(const FieldValue& value) { may_own_memory_ |= owns_memory(value); }
  // For references handed out for writing: anything may be stored through them.
  void note_any() { may_own_memory_ = true; }
  static bool owns_memory(const FieldValue& value) {
    const auto kind = static_cast<FieldValueKind>(value.index());
    return kind == FieldValueKind::String || kind == FieldValueKind::FloatVec;
  }
  template <class U>
  static constexpr bool may_own_memory =
      std::is_same_v<U, std::string> || std::is_same_v<U, std::vector<float>>;
  void clear() {
    if (may_own_memory_) destroy(data_, data_ + size_);
    may_own_memory_ = false;
    size_ = 0;
  }
  void reserve(size_t n);
  void erase(size_t position);
  void swap(FieldEntries& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(may_own_memory_, other.may_own_memory_);
  }

 private:
  // Values that own no memory end their lifetime by having their storage reused.
  static void destroy(value_type* first, value_type* last) {
    for (; first != last; ++first)
      if (owns_memory(first->second)) std::destroy_at(first);
  }
  void release();

  value_type* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
  bool may_own_memory_ = false;  // false: no entry holds a string or a float list
};

// An entity's values by key. Entries sit densely in insertion order behind a small open-addressing
// index, so a copy is two array copies instead of a rehash of each entry.
//
// A new entity starts from its class's decoded baseline, which hundreds of entities share: the
// map may lie over such a shared, immutable map and then holds only the values written since.
// Reads look here first, then in the shared map; iteration yields the shared map's keys first
// (with the values written over them), then the keys only this map holds, both in insertion
// order, exactly as if the baseline had been copied in and written over. Keys are never removed
// while an entity lives; `erase` exists for tests. Mutable access to existing entries (non-const
// `find`, `begin`, `operator[]`) first copies the shared values in.
class FieldStateMap {
 public:
  using value_type = std::pair<FieldKey, FieldValue>;
  using iterator = value_type*;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = FieldStateMap::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    const_iterator() = default;
    reference operator*() const { return *current_; }
    pointer operator->() const { return current_; }
    const_iterator& operator++() {
      ++position_;
      settle();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const { return position_ == other.position_; }

   private:
    friend class FieldStateMap;
    const_iterator(const FieldStateMap* map, size_t position) : map_(map), position_(position) {
      settle();
    }
    void settle();

    const FieldStateMap* map_ = nullptr;
    size_t position_ = 0;  // shared entries first, then own entries
    const value_type* current_ = nullptr;
  };

  FieldStateMap() = default;
  // A map over `base`, which must not change while any map lies over it.
  explicit FieldStateMap(std::shared_ptr<const FieldStateMap> base);

  // Counts the own keys the shared map lacks when there is one, so not for inner loops.
  size_t size() const { return base_ ? base_size() + unshared_count() : entries_.size(); }
  bool empty() const { return base_size() + entries_.size() == 0; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, base_size() + entries_.size()); }
  iterator begin() {
    own_all();
    entries_.note_any();
    return entries_.begin();
  }
  iterator end() {
    own_all();
    entries_.note_any();
    return entries_.end();
  }

  const_iterator find(FieldKey key) const {
    const size_t hash = FieldKeyHash{}(key);
    // A shared key is visited at its shared position, whoever holds its value.
    if (base_)
      if (const uint32_t at = base_->locate(key, hash)) return const_iterator(this, at - 1);
    if (const uint32_t at = locate(key, hash)) return const_iterator(this, base_size() + at - 1);
    return end();
  }
  iterator find(FieldKey key) {
    own_all();
    entries_.note_any();
    const uint32_t at = locate(key, FieldKeyHash{}(key));
    return at ? entries_.begin() + (at - 1) : entries_.end();
  }
  // The stored value, or null; the getters' one lookup.
  const FieldValue* value(FieldKey key) const {
    const size_t hash = FieldKeyHash{}(key);
    if (const FieldValue* own = own_value(key, hash)) return own;
    return base_ ? base_->own_value(key, hash) : nullptr;
  }
  bool contains(FieldKey key) const { return value(key) != nullptr; }
  size_t count(FieldKey key) const { return contains(key) ? 1 : 0; }

  void insert_or_assign(FieldKey key, FieldValue&& value) {
    const size_t hash = FieldKeyHash{}(key);
    const Probe p = probe(key, hash);
    if (p.found) {
      FieldValue& slot = entries_[index_[p.slot] - 1].second;
      slot = std::move(value);
      entries_.note(slot);
      return;
    }
    entries_.note(value);
    if (!entries_.has_room()) [[unlikely]] {
      insert_new<FieldValue>(key, hash, std::move(value));
      return;
    }
    entries_.append(key, std::move(value));
    index_[p.slot] = static_cast<uint32_t>(entries_.size());
  }
  // The same for one plain alternative (a float, a Vector3, a string ...), built in place.
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, FieldValue>)
  [[gnu::always_inline]] void insert_or_assign(FieldKey key, T&& value) {
    using U = std::remove_cvref_t<T>;
    if constexpr (FieldEntries::may_own_memory<U>) entries_.note_any();
    if (!entries_.has_room()) [[unlikely]] {
      insert_or_assign_cold<U>(key, std::forward<T>(value));
      return;
    }
    // Room in the entries means an index (see `make_room`), so the probe needs no check.
    const size_t mask = index_.size() - 1;
    size_t slot = FieldKeyHash{}(key) & mask;
    for (uint32_t at; (at = index_[slot]) != 0; slot = (slot + 1) & mask) {
      if (entries_[at - 1].first == key) {
        assign<U>(entries_[at - 1].second, std::forward<T>(value));
        return;
      }
    }
    entries_.append(std::piecewise_construct, std::forward_as_tuple(key),
                    std::forward_as_tuple(std::in_place_type<U>, std::forward<T>(value)));
    index_[slot] = static_cast<uint32_t>(entries_.size());
  }
  FieldValue& operator[](FieldKey key) {
    own_all();
    entries_.note_any();
    if (const uint32_t at = locate(key, FieldKeyHash{}(key))) return entries_[at - 1].second;
    insert_or_assign(key, FieldValue());
    return entries_.back().second;
  }
  size_t erase(FieldKey key);
  // Drops every value but keeps the storage, so a released map can serve a new entity.
  void clear() {
    base_.reset();
    if (entries_.empty()) return;  // then the index is already all empty slots
    entries_.clear();
    std::fill(index_.begin(), index_.end(), 0u);
  }
  // `clear`, then lie over `base` exactly as a map constructed over it would.
  void reset(std::shared_ptr<const FieldStateMap> base);
  // A hint, capped: callers pass counts that come from the file (a serializer's field count).
  void reserve(size_t n) {
    n = std::min(n, kMaxReserve);
    if (n * 2 > index_.size()) grow(n * 2);
    entries_.reserve(n);
  }

 private:
  static constexpr size_t kMaxReserve = 1024;

  size_t base_size() const { return base_ ? base_->entries_.size() : 0; }
  size_t unshared_count() const;

  // The index slot holding the key, or the empty slot where it would go.
  struct Probe {
    size_t slot;
    bool found;
  };
  Probe probe(FieldKey key, size_t hash) const {
    if (index_.empty()) return {0, false};
    const size_t mask = index_.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const uint32_t at = index_[slot];
      if (at == 0) return {slot, false};
      if (entries_[at - 1].first == key) return {slot, true};
    }
  }
  // The value of the key's own entry, or null: `locate` without the detour through the slot.
  const FieldValue* own_value(FieldKey key, size_t hash) const {
    if (index_.empty()) return nullptr;
    const uint32_t* index = index_.data();
    const size_t mask = index_.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const uint32_t at = index[slot];
      if (at == 0) return nullptr;
      const value_type& entry = entries_[at - 1];
      if (entry.first == key) return &entry.second;
    }
  }
  // Position + 1 of the key's own entry, or 0.
  uint32_t locate(FieldKey key, size_t hash) const {
    const Probe p = probe(key, hash);
    return p.found ? index_[p.slot] : 0;
  }
  void grow(size_t minimum);
  // Room for at least one more entry; the index keeps twice the entries' capacity in slots, so
  // room in the entries is room in the index.
  void make_room();
  // The cold paths of `insert_or_assign`, kept out of line so that its fast path stays small.
  template <class U, class T>
  [[gnu::noinline]] void insert_new(FieldKey key, size_t hash, T&& value) {
    make_room();
    const Probe p = probe(key, hash);
    if constexpr (std::is_same_v<U, FieldValue>) {
      entries_.append(key, std::forward<T>(value));
    } else {
      entries_.append(std::piecewise_construct, std::forward_as_tuple(key),
                      std::forward_as_tuple(std::in_place_type<U>, std::forward<T>(value)));
    }
    index_[p.slot] = static_cast<uint32_t>(entries_.size());
  }
  template <class U, class T>
  [[gnu::noinline]] void insert_or_assign_cold(FieldKey key, T&& value) {
    const size_t hash = FieldKeyHash{}(key);
    const Probe p = probe(key, hash);
    if (p.found) {
      assign<U>(entries_[index_[p.slot] - 1].second, std::forward<T>(value));
      return;
    }
    insert_new<U>(key, hash, std::forward<T>(value));
  }
  template <class U, class T>
  void assign(FieldValue& stored, T&& value) {
    if (U* same = std::get_if<U>(&stored)) {
      *same = std::forward<T>(value);
    } else {
      replace<U>(stored, std::forward<T>(value));
    }
  }
  template <class U, class T>
  [[gnu::noinline]] void replace(FieldValue& slot, T&& value) {
    slot.template emplace<U>(std::forward<T>(value));
    entries_.note(slot);
  }
  // Copies the shared values in and drops the shared map.
  void own_all();

  std::shared_ptr<const FieldStateMap> base_;  // never itself over another map
  FieldEntries entries_;
  std::vector<uint32_t> index_;  // power of two, at least twice the entries' capacity; 0 = empty
};

inline void FieldStateMap::const_iterator::settle() {
  const size_t shared = map_->base_size();
  const size_t total = shared + map_->entries_.size();
  for (; position_ < total; ++position_) {
    if (position_ < shared) {
      const value_type& entry = map_->base_->entries_[position_];
      const uint32_t own = map_->locate(entry.first, FieldKeyHash{}(entry.first));
      current_ = own ? &map_->entries_[own - 1] : &entry;
      return;
    }
    const value_type& entry = map_->entries_[position_ - shared];
    if (shared == 0 || !map_->base_->locate(entry.first, FieldKeyHash{}(entry.first))) {
      current_ = &entry;
      return;
    }
  }
  current_ = nullptr;
}

std::optional<FieldKey> resolve_field_key(const Serializer& serializer, std::string_view name);

inline const FieldValue* field_value(const FieldStateMap& fields, std::optional<FieldKey> key) {
  if (!key) return nullptr;
  return fields.value(*key);
}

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
