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

  // The items from `first` to `last`, both included, `stride` apart: rising when `last` lies
  // above `first`, falling when below, one item when they are equal (`stride` unused). The
  // caller has checked that `stride`, at least 1, divides their distance. It may hold every item
  // of a 64-bit T, 2**64 of them: its last index, not its count, is what it keeps.
  static IdList progression(T first, T last, uint64_t stride) {
    IdList list;
    list.progression_ = true;
    list.first_ = key(first);
    list.descending_ = key(last) < key(first);
    const uint64_t distance = list.descending_ ? key(first) - key(last) : key(last) - key(first);
    if (distance > 0) {
      list.stride_ = stride;
      list.last_index_ = distance / stride;
    }
    return list;
  }

  bool is_progression() const { return progression_; }
  bool empty() const { return !progression_ && items_.empty(); }
  // The index of the last item of a list that is not empty.
  uint64_t last_index() const { return progression_ ? last_index_ : items_.size() - 1; }
  // The number of items, for ids narrower than 64 bits: a progression of 64-bit ids may hold 2**64
  // of them, one more than a uint64_t counts.
  uint64_t size() const
    requires(sizeof(T) < sizeof(uint64_t))
  {
    return empty() ? 0 : last_index() + 1;
  }

  // The number of distinct items, for ids narrower than 64 bits (as size()).
  uint64_t distinct_size() const
    requires(sizeof(T) < sizeof(uint64_t))
  {
    return progression_ ? size() : sorted_.size();
  }
  // The distinct item at `index` in ascending order: a progression's by its bounds.
  T ascending(uint64_t index) const {
    if (!progression_) return sorted_[index];
    return (*this)[descending_ ? last_index_ - index : index];
  }

  T operator[](uint64_t index) const {
    if (!progression_) return items_[index];
    const uint64_t offset = index * stride_;  // within the list's bounds: no wrap
    return value(descending_ ? first_ - offset : first_ + offset);
  }

  bool contains(T item) const {
    if (!progression_) return std::binary_search(sorted_.begin(), sorted_.end(), item);
    const uint64_t k = key(item);
    if (descending_ ? k > first_ : k < first_) return false;
    const uint64_t distance = descending_ ? first_ - k : k - first_;
    return distance % stride_ == 0 && distance / stride_ <= last_index_;
  }

  // Every item, in the given order.
  std::vector<T> items() const
    requires(sizeof(T) < sizeof(uint64_t))
  {
    if (!progression_) return items_;
    std::vector<T> out;
    out.reserve(size());
    for (T item : *this) out.push_back(item);
    return out;
  }

  // Walks the items by index; past the last one it is the end, which no index can stand for
  // when the list holds 2**64 items.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = T;

    Iterator(const IdList* list, bool ended) : list_(list), ended_(ended) {}
    T operator*() const { return (*list_)[index_]; }
    Iterator& operator++() {
      if (index_ == list_->last_index())
        ended_ = true;
      else
        ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const {
      return ended_ == other.ended_ && (ended_ || index_ == other.index_);
    }
    bool operator!=(const Iterator& other) const { return !(*this == other); }

   private:
    const IdList* list_;
    uint64_t index_ = 0;
    bool ended_;
  };
  Iterator begin() const { return Iterator(this, empty()); }
  Iterator end() const { return Iterator(this, true); }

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
  uint64_t last_index_ = 0;
};

}  // namespace quarn
