// A list of ids as a caller gave it: its items, or an arithmetic progression kept by its bounds (a
// Python range), which is never spelt out. Both forms answer membership and walk their items in
// the given order; a caller that needs every item at once spells the list out with items().
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarn {

template <class T>
class IdList {
  static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(uint64_t));

 public:
  IdList() = default;
  // Implicit: a list of items is the common form, and what the callers built before ranges.
  IdList(std::vector<T> items) : items_(std::move(items)), sorted_(items_) {
    std::sort(sorted_.begin(), sorted_.end());
    sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
  }
  IdList(std::initializer_list<T> items) : IdList(std::vector<T>(items)) {}

  // `count` items that step evenly from `first` through `second` (unused when count < 2). The
  // caller has checked that the last of them is a T too.
  static IdList progression(T first, T second, uint64_t count) {
    IdList list;
    list.progression_ = true;
    list.first_ = key(first);
    list.count_ = count;
    if (count > 1 && key(second) != key(first)) {
      list.descending_ = key(second) < key(first);
      list.stride_ = list.descending_ ? key(first) - key(second) : key(second) - key(first);
    }
    return list;
  }

  bool is_progression() const { return progression_; }
  uint64_t size() const { return progression_ ? count_ : items_.size(); }
  bool empty() const { return size() == 0; }

  T operator[](uint64_t index) const {
    if (!progression_) return items_[index];
    const uint64_t offset = index * stride_;  // within the list's bounds: no wrap
    return value(descending_ ? first_ - offset : first_ + offset);
  }

  bool contains(T item) const {
    if (!progression_) return std::binary_search(sorted_.begin(), sorted_.end(), item);
    if (count_ == 0) return false;
    const uint64_t k = key(item);
    if (descending_ ? k > first_ : k < first_) return false;
    const uint64_t distance = descending_ ? first_ - k : k - first_;
    return distance % stride_ == 0 && distance / stride_ < count_;
  }

  // Every item, in the given order.
  std::vector<T> items() const {
    if (!progression_) return items_;
    std::vector<T> out;
    out.reserve(count_);
    for (uint64_t i = 0; i < count_; ++i) out.push_back((*this)[i]);
    return out;
  }

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = T;

    Iterator(const IdList* list, uint64_t index) : list_(list), index_(index) {}
    T operator*() const { return (*list_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }
    bool operator!=(const Iterator& other) const { return index_ != other.index_; }

   private:
    const IdList* list_;
    uint64_t index_;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }

 private:
  // The items of T in order as unsigned 64-bit keys, so that every distance between two of them
  // is an unsigned number without overflow.
  static uint64_t key(T item) {
    if constexpr (std::is_signed_v<T>)
      return static_cast<uint64_t>(static_cast<int64_t>(item)) ^ (uint64_t{1} << 63);
    else
      return static_cast<uint64_t>(item);
  }
  static T value(uint64_t k) {
    if constexpr (std::is_signed_v<T>)
      return static_cast<T>(static_cast<int64_t>(k ^ (uint64_t{1} << 63)));
    else
      return static_cast<T>(k);
  }

  std::vector<T> items_;   // the list form, in the given order
  std::vector<T> sorted_;  // its distinct items, ascending, for membership
  bool progression_ = false;
  uint64_t first_ = 0;  // key of the first item
  uint64_t stride_ = 1;
  bool descending_ = false;
  uint64_t count_ = 0;
};

}  // namespace quarn
