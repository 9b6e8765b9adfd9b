// The project's hash map and hash set (`FlatMap`, `FlatSet`), for every layer: flat open
// addressing with no dependency beyond the standard library.
//
// What they promise:
// - Iteration visits entries in insertion order; `erase` moves the last entry into the hole. A
//   walk therefore never depends on hash values, seeds or the map's capacity, and two maps
//   built by the same inserts walk alike.
// - Entries sit densely in one array behind an index of (position, hash tag) slots kept at
//   most half full with linear probing: a lookup reads one slot run and one entry, a copy is
//   two array copies, and lookups, inserts and erases are amortised O(1).
// - Any insert or erase may move entries: like a std::vector's, references, pointers and
//   iterators into the map are invalidated by them.
// - The hash is mixed by one multiply, so identity hashes of integers are fine. `FlatHash`
//   covers integers, enums, pointers, texts and vectors of integers.
// - Lookups take another key type (`std::string_view` into a map keyed by `std::string`) when
//   both the hash and the equality declare `is_transparent`, as the defaults for texts do.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarn {

template <class K>
struct FlatHash {
  size_t operator()(const K& key) const
    requires(std::is_integral_v<K> || std::is_enum_v<K> || std::is_pointer_v<K>)
  {
    if constexpr (std::is_pointer_v<K>)
      return reinterpret_cast<uintptr_t>(key);
    else
      return static_cast<size_t>(key);
  }
};

template <>
struct FlatHash<std::string_view> {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
template <>
struct FlatHash<std::string> : FlatHash<std::string_view> {};

template <class T>
  requires std::is_integral_v<T>
struct FlatHash<std::vector<T>> {
  size_t operator()(const std::vector<T>& values) const {
    uint64_t h = 0x9e3779b97f4a7c15ull ^ values.size();
    for (const T value : values) h = std::rotl((h ^ static_cast<uint64_t>(value)) * 0xbf58476d1ce4e5b9ull, 29);
    return static_cast<size_t>(h);
  }
};

namespace flat_detail {

struct KeyOfValue {
  template <class T>
  const T& operator()(const T& value) const { return value; }
};
struct KeyOfPair {
  template <class P>
  const auto& operator()(const P& entry) const { return entry.first; }
};

template <class Hash, class Eq>
concept Transparent = requires {
  typename Hash::is_transparent;
  typename Eq::is_transparent;
};

// The table under both: `Entry` is the stored value, `KeyOf` reads its key.
template <class Key, class Entry, class KeyOf, class Hash, class Eq>
class FlatTable {
 public:
  using key_type = Key;
  using value_type = Entry;
  using size_type = size_t;
  using hasher = Hash;
  using key_equal = Eq;
  using iterator = Entry*;
  using const_iterator = const Entry*;

  FlatTable() = default;
  explicit FlatTable(size_t capacity, const Hash& hash = Hash(), const Eq& eq = Eq())
      : hash_(hash), eq_(eq) {
    reserve(capacity);
  }

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  iterator begin() { return entries_.data(); }
  iterator end() { return entries_.data() + entries_.size(); }
  const_iterator begin() const { return entries_.data(); }
  const_iterator end() const { return entries_.data() + entries_.size(); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  iterator find(const Key& key) { return at_position(locate(key)); }
  const_iterator find(const Key& key) const { return at_position(locate(key)); }
  template <class Q>
    requires Transparent<Hash, Eq>
  iterator find(const Q& key) {
    return at_position(locate(key));
  }
  template <class Q>
    requires Transparent<Hash, Eq>
  const_iterator find(const Q& key) const {
    return at_position(locate(key));
  }
  bool contains(const Key& key) const { return locate(key) != 0; }
  template <class Q>
    requires Transparent<Hash, Eq>
  bool contains(const Q& key) const {
    return locate(key) != 0;
  }
  size_t count(const Key& key) const { return contains(key) ? 1 : 0; }
  template <class Q>
    requires Transparent<Hash, Eq>
  size_t count(const Q& key) const {
    return contains(key) ? 1 : 0;
  }

  size_t erase(const Key& key) { return erase_slot(probe(key, tag_of(key)).slot); }
  template <class Q>
    requires(Transparent<Hash, Eq> && !std::is_convertible_v<Q, const_iterator>)
  size_t erase(const Q& key) {
    return erase_slot(probe(key, tag_of(key)).slot);
  }
  // The iterator at the same place, which now holds the entry that was last (or is the end).
  iterator erase(const_iterator position) {
    const Key& key = KeyOf{}(*position);
    const size_t offset = static_cast<size_t>(position - entries_.data());
    erase_slot(probe(key, tag_of(key)).slot);
    return entries_.data() + offset;
  }

  // Keeps the storage.
  void clear() {
    entries_.clear();
    std::fill(index_.begin(), index_.end(), Slot{});
  }
  void reserve(size_t n) {
    entries_.reserve(n);
    if (n * 2 > index_.size()) rehash(n * 2);
  }
  void swap(FlatTable& other) noexcept {
    std::swap(entries_, other.entries_);
    std::swap(index_, other.index_);
    std::swap(shift_, other.shift_);
    std::swap(hash_, other.hash_);
    std::swap(eq_, other.eq_);
  }
  hasher hash_function() const { return hash_; }
  key_equal key_eq() const { return eq_; }

  // Same keys with equal entries, whatever the order.
  friend bool operator==(const FlatTable& a, const FlatTable& b) {
    if (a.size() != b.size()) return false;
    for (const Entry& entry : a) {
      const_iterator other = b.find(KeyOf{}(entry));
      if (other == b.end() || !(*other == entry)) return false;
    }
    return true;
  }

 protected:
  struct Slot {
    uint32_t at = 0;   // position + 1 of the entry; 0: empty
    uint32_t tag = 0;  // high half of the mixed hash; its top bits are the home slot
  };
  struct Probe {
    size_t slot;
    bool found;
  };

  template <class Q>
  uint32_t tag_of(const Q& key) const {
    return static_cast<uint32_t>((static_cast<uint64_t>(hash_(key)) * 0x9e3779b97f4a7c15ull) >> 32);
  }
  size_t home(uint32_t tag) const { return tag >> shift_; }

  // The slot holding the key, or the empty slot where it would go (0 with no index).
  template <class Q>
  Probe probe(const Q& key, uint32_t tag) const {
    if (index_.empty()) return {0, false};
    const size_t mask = index_.size() - 1;
    for (size_t slot = home(tag);; slot = (slot + 1) & mask) {
      const Slot s = index_[slot];
      if (s.at == 0) return {slot, false};
      if (s.tag == tag && eq_(KeyOf{}(entries_[s.at - 1]), key)) return {slot, true};
    }
  }
  // Position + 1 of the key's entry, or 0.
  template <class Q>
  uint32_t locate(const Q& key) const {
    if (entries_.empty()) return 0;
    const Probe p = probe(key, tag_of(key));
    return p.found ? index_[p.slot].at : 0;
  }
  iterator at_position(uint32_t at) { return at ? entries_.data() + (at - 1) : end(); }
  const_iterator at_position(uint32_t at) const { return at ? entries_.data() + (at - 1) : end(); }

  // Finds the key, or appends the entry made by `make()` for it; {entry, inserted}.
  template <class Q, class Make>
  std::pair<iterator, bool> find_or_append(const Q& key, Make&& make) {
    const uint32_t tag = tag_of(key);
    Probe p = probe(key, tag);
    if (p.found) return {entries_.data() + (index_[p.slot].at - 1), false};
    if ((entries_.size() + 1) * 2 > index_.size()) {
      rehash(std::max<size_t>(16, index_.size() * 2));
      p = probe(key, tag);
    }
    if (entries_.size() >= kMaxEntries) throw std::length_error("FlatMap too large");
    make();
    index_[p.slot] = Slot{static_cast<uint32_t>(entries_.size()), tag};
    return {entries_.data() + (entries_.size() - 1), true};
  }

  // Removes the entry of an occupied slot (a probe's miss removes nothing); 1 when removed.
  size_t erase_slot(size_t slot) {
    if (index_.empty() || index_[slot].at == 0) return 0;
    const size_t position = index_[slot].at - 1;
    // Backward-shift deletion keeps every probe run unbroken without tombstones.
    const size_t mask = index_.size() - 1;
    for (size_t next = (slot + 1) & mask; index_[next].at != 0; next = (next + 1) & mask) {
      const size_t distance_home = (next - home(index_[next].tag)) & mask;
      if (distance_home >= ((next - slot) & mask)) {
        index_[slot] = index_[next];
        slot = next;
      }
    }
    index_[slot] = Slot{};
    const size_t last = entries_.size() - 1;
    if (position != last) {
      const Key& moved = KeyOf{}(entries_[last]);
      index_[probe(moved, tag_of(moved)).slot].at = static_cast<uint32_t>(position + 1);
      entries_[position] = std::move(entries_[last]);
    }
    entries_.pop_back();
    return 1;
  }

  void rehash(size_t minimum_slots) {
    const size_t slots = std::bit_ceil(std::max<size_t>(minimum_slots, 16));
    index_.assign(slots, Slot{});
    shift_ = 32 - std::countr_zero(slots);
    const size_t mask = slots - 1;
    for (size_t i = 0; i < entries_.size(); ++i) {
      const uint32_t tag = tag_of(KeyOf{}(entries_[i]));
      size_t slot = home(tag);
      while (index_[slot].at != 0) slot = (slot + 1) & mask;
      index_[slot] = Slot{static_cast<uint32_t>(i + 1), tag};
    }
  }

  static constexpr size_t kMaxEntries = size_t{1} << 30;

  std::vector<Entry> entries_;
  std::vector<Slot> index_;  // power of two slots, at most half in use
  int shift_ = 32;
  [[no_unique_address]] Hash hash_;
  [[no_unique_address]] Eq eq_;
};

}  // namespace flat_detail

template <class K, class V, class Hash = FlatHash<K>, class Eq = std::equal_to<>>
class FlatMap
    : public flat_detail::FlatTable<K, std::pair<K, V>, flat_detail::KeyOfPair, Hash, Eq> {
  using Base = flat_detail::FlatTable<K, std::pair<K, V>, flat_detail::KeyOfPair, Hash, Eq>;

 public:
  using mapped_type = V;
  using typename Base::const_iterator;
  using typename Base::iterator;
  using typename Base::value_type;

  using Base::Base;
  FlatMap() = default;
  FlatMap(std::initializer_list<value_type> entries) { insert(entries.begin(), entries.end()); }
  template <class It>
    requires(!std::is_integral_v<It>)
  FlatMap(It first, It last) {
    insert(first, last);
  }

  template <class... Args>
  std::pair<iterator, bool> try_emplace(const K& key, Args&&... args) {
    return this->find_or_append(key, [&] {
      this->entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                                  std::forward_as_tuple(std::forward<Args>(args)...));
    });
  }
  template <class... Args>
  std::pair<iterator, bool> try_emplace(K&& key, Args&&... args) {
    return this->find_or_append(key, [&] {
      this->entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                                  std::forward_as_tuple(std::forward<Args>(args)...));
    });
  }
  template <class Q, class... Args>
    requires(flat_detail::Transparent<Hash, Eq> && !std::is_convertible_v<Q &&, const K&> &&
             std::is_constructible_v<K, Q &&>)
  std::pair<iterator, bool> try_emplace(Q&& key, Args&&... args) {
    return this->find_or_append(key, [&] {
      this->entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<Q>(key)),
                                  std::forward_as_tuple(std::forward<Args>(args)...));
    });
  }
  // Builds the entry first, as the standard maps do; prefer `try_emplace` on hot paths.
  template <class... Args>
  std::pair<iterator, bool> emplace(Args&&... args) {
    return insert(value_type(std::forward<Args>(args)...));
  }
  std::pair<iterator, bool> insert(const value_type& entry) {
    return this->find_or_append(entry.first, [&] { this->entries_.push_back(entry); });
  }
  std::pair<iterator, bool> insert(value_type&& entry) {
    return this->find_or_append(entry.first, [&] { this->entries_.push_back(std::move(entry)); });
  }
  template <class It>
  void insert(It first, It last) {
    for (; first != last; ++first) emplace(*first);
  }
  template <class M>
  std::pair<iterator, bool> insert_or_assign(const K& key, M&& value) {
    auto result = try_emplace(key, std::forward<M>(value));
    if (!result.second) result.first->second = std::forward<M>(value);
    return result;
  }
  template <class M>
  std::pair<iterator, bool> insert_or_assign(K&& key, M&& value) {
    auto result = try_emplace(std::move(key), std::forward<M>(value));
    if (!result.second) result.first->second = std::forward<M>(value);
    return result;
  }

  V& operator[](const K& key) { return try_emplace(key).first->second; }
  V& operator[](K&& key) { return try_emplace(std::move(key)).first->second; }
  V& at(const K& key) {
    const auto it = this->find(key);
    if (it == this->end()) throw std::out_of_range("FlatMap::at: no such key");
    return it->second;
  }
  const V& at(const K& key) const {
    const auto it = this->find(key);
    if (it == this->end()) throw std::out_of_range("FlatMap::at: no such key");
    return it->second;
  }
};

template <class K, class Hash = FlatHash<K>, class Eq = std::equal_to<>>
class FlatSet : public flat_detail::FlatTable<K, K, flat_detail::KeyOfValue, Hash, Eq> {
  using Base = flat_detail::FlatTable<K, K, flat_detail::KeyOfValue, Hash, Eq>;

 public:
  using typename Base::const_iterator;
  using typename Base::iterator;
  using typename Base::value_type;

  using Base::Base;
  FlatSet() = default;
  FlatSet(std::initializer_list<K> keys) { insert(keys.begin(), keys.end()); }
  template <class It>
    requires(!std::is_integral_v<It>)
  FlatSet(It first, It last) {
    insert(first, last);
  }

  std::pair<iterator, bool> insert(const K& key) {
    return this->find_or_append(key, [&] { this->entries_.push_back(key); });
  }
  std::pair<iterator, bool> insert(K&& key) {
    return this->find_or_append(key, [&] { this->entries_.push_back(std::move(key)); });
  }
  template <class Q>
    requires(flat_detail::Transparent<Hash, Eq> && !std::is_convertible_v<Q &&, const K&> &&
             std::is_constructible_v<K, Q &&>)
  std::pair<iterator, bool> insert(Q&& key) {
    return this->find_or_append(key, [&] { this->entries_.emplace_back(std::forward<Q>(key)); });
  }
  template <class It>
  void insert(It first, It last) {
    for (; first != last; ++first) insert(*first);
  }
  template <class... Args>
  std::pair<iterator, bool> emplace(Args&&... args) {
    return insert(K(std::forward<Args>(args)...));
  }
};

}  // namespace quarn
