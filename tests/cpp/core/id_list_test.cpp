#include "core/id_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

namespace quarn {
namespace {

template <class T>
std::vector<T> walked(const IdList<T>& list) {
  std::vector<T> out;
  for (T item : list) out.push_back(item);
  return out;
}

// The first `count` items of a walk, for lists too long to walk to the end.
template <class T>
std::vector<T> walked_start(const IdList<T>& list, size_t count) {
  std::vector<T> out;
  for (T item : list) {
    if (out.size() == count) break;
    out.push_back(item);
  }
  return out;
}

constexpr uint64_t kTop = std::numeric_limits<uint64_t>::max();
constexpr int64_t kLow = std::numeric_limits<int64_t>::min();
constexpr int64_t kHigh = std::numeric_limits<int64_t>::max();

template <class List>
concept Counted = requires(const List& list) { list.size(); };
// A list of 64-bit ids may hold 2**64 items, which no uint64_t counts.
static_assert(Counted<IdList<uint32_t>> && Counted<IdList<int32_t>>);
static_assert(!Counted<IdList<uint64_t>> && !Counted<IdList<int64_t>>);

TEST(IdList, ListKeepsItsOrderAndAnswersMembership) {
  const IdList<uint64_t> list = {105, 100, 999, 100};
  EXPECT_FALSE(list.is_progression());
  EXPECT_EQ(list.last_index(), 3u);
  EXPECT_EQ(walked(list), (std::vector<uint64_t>{105, 100, 999, 100}));
  EXPECT_TRUE(list.contains(999));
  EXPECT_FALSE(list.contains(101));
  EXPECT_TRUE(IdList<uint64_t>().empty());
  EXPECT_TRUE(walked(IdList<uint64_t>()).empty());
  EXPECT_FALSE(IdList<uint64_t>().contains(0));
  EXPECT_EQ(IdList<uint32_t>({7, 8}).size(), 2u);
  EXPECT_EQ(IdList<uint32_t>().size(), 0u);
}

// range(3, 20, 4) and range(19, 2, -4) as a Python caller gives them.
TEST(IdList, ProgressionWalksAndAnswersLikeItsItems) {
  const IdList<int32_t> up = IdList<int32_t>::progression(3, 19, 4);
  const IdList<int32_t> down = IdList<int32_t>::progression(19, 3, 4);
  EXPECT_EQ(walked(up), (std::vector<int32_t>{3, 7, 11, 15, 19}));
  EXPECT_EQ(walked(down), (std::vector<int32_t>{19, 15, 11, 7, 3}));
  EXPECT_EQ(up.items(), walked(up));
  EXPECT_EQ(up.size(), 5u);
  EXPECT_EQ(down.last_index(), 4u);
  for (const IdList<int32_t>* list : {&up, &down})
    for (int32_t item = -5; item < 30; ++item)
      EXPECT_EQ(list->contains(item), item >= 3 && item <= 19 && (item - 3) % 4 == 0) << item;
}

// Distinct items in ascending order, by position: a list sorted, a falling range read backwards.
TEST(IdList, AscendingGivesTheDistinctItemsInOrder) {
  const IdList<int32_t> list({19, 3, 11, 3});
  const IdList<int32_t> down = IdList<int32_t>::progression(19, 3, 4);
  EXPECT_EQ(list.distinct_size(), 3u);
  EXPECT_EQ(down.distinct_size(), 5u);
  std::vector<int32_t> listed, fallen;
  for (uint64_t i = 0; i < list.distinct_size(); ++i) listed.push_back(list.ascending(i));
  for (uint64_t i = 0; i < down.distinct_size(); ++i) fallen.push_back(down.ascending(i));
  EXPECT_EQ(listed, (std::vector<int32_t>{3, 11, 19}));
  EXPECT_EQ(fallen, (std::vector<int32_t>{3, 7, 11, 15, 19}));
}

TEST(IdList, ProgressionsReachTheBoundsOfTheirType) {
  // range(2**64 - 1, -1, -(2**64 - 1)): the two extremes.
  const auto ends = IdList<uint64_t>::progression(kTop, 0, kTop);
  EXPECT_EQ(walked(ends), (std::vector<uint64_t>{kTop, 0}));
  EXPECT_TRUE(ends.contains(0));
  EXPECT_FALSE(ends.contains(1));
  EXPECT_FALSE(ends.contains(kTop - 1));

  // range(-2**63, 2**62 - 2, 3): 2**62 items.
  const auto wide = IdList<int64_t>::progression(kLow, (int64_t{1} << 62) - 3, 3);
  EXPECT_EQ(wide.last_index(), (uint64_t{1} << 62) - 1);
  EXPECT_TRUE(wide.contains(kLow));
  EXPECT_TRUE(wide.contains(-2));  // (2**63 - 2) / 3 steps past the lowest
  EXPECT_FALSE(wide.contains(-1));
  EXPECT_FALSE(wide.contains(0));
  EXPECT_EQ(wide[(uint64_t{1} << 62) - 1], (int64_t{1} << 62) - 3);  // -2**63 + 3 * (2**62 - 1)
  EXPECT_FALSE(wide.contains(wide[(uint64_t{1} << 62) - 1] + 3));

  const auto one = IdList<uint32_t>::progression(7, 7, 1);  // range(7, 8, 10**30)
  EXPECT_EQ(walked(one), (std::vector<uint32_t>{7}));
  EXPECT_EQ(one.size(), 1u);
  EXPECT_TRUE(one.contains(7));
  EXPECT_FALSE(one.contains(8));
  EXPECT_FALSE(one.empty());

  // The walk ends at the type's last value: range(2**64 - 3, 2**64).
  EXPECT_EQ(walked(IdList<uint64_t>::progression(kTop - 2, kTop, 1)),
            (std::vector<uint64_t>{kTop - 2, kTop - 1, kTop}));
  EXPECT_EQ(IdList<uint32_t>::progression(0, UINT32_MAX, 1).size(), uint64_t{1} << 32);
}

// range(2**64), range(2**64 - 1, -1, -1) and range(-2**63, 2**63): every id of the type, one
// more than a count of them could say. The count used to wrap to 0: an empty walk, and no id
// was a member.
TEST(IdList, ProgressionOfEveryIdOfA64BitTypeHoldsThemAll) {
  const auto up = IdList<uint64_t>::progression(0, kTop, 1);
  const auto down = IdList<uint64_t>::progression(kTop, 0, 1);
  const auto heroes = IdList<int64_t>::progression(kLow, kHigh, 1);
  for (uint64_t id : {uint64_t{0}, uint64_t{1}, uint64_t{1} << 63, kTop - 1, kTop}) {
    EXPECT_TRUE(up.contains(id)) << id;
    EXPECT_TRUE(down.contains(id)) << id;
  }
  for (int64_t id : {kLow, int64_t{-1}, int64_t{0}, kHigh})
    EXPECT_TRUE(heroes.contains(id)) << id;
  EXPECT_EQ(up.last_index(), kTop);
  EXPECT_EQ(heroes.last_index(), kTop);
  EXPECT_FALSE(up.empty());
  EXPECT_EQ(up[kTop], kTop);
  EXPECT_EQ(down[kTop], 0u);
  EXPECT_EQ(heroes[kTop], kHigh);
  EXPECT_EQ(walked_start(up, 3), (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(walked_start(down, 3), (std::vector<uint64_t>{kTop, kTop - 1, kTop - 2}));
  EXPECT_EQ(walked_start(heroes, 2), (std::vector<int64_t>{kLow, kLow + 1}));
  EXPECT_NE(up.begin(), up.end());
  EXPECT_EQ(*std::next(down.begin(), 5), kTop - 5);
}

// A missing id is sought in the given order and stops at the first: a progression of 2**40
// items is never walked further.
TEST(IdList, AWalkStopsWhereItsCallerStops) {
  const auto many = IdList<uint64_t>::progression(1, uint64_t{1} << 40, 1);
  uint64_t seen = 0;
  for (uint64_t item : many) {
    ++seen;
    if (item == 5) break;
  }
  EXPECT_EQ(seen, 5u);
  EXPECT_EQ(many.last_index(), (uint64_t{1} << 40) - 1);
}

}  // namespace
}  // namespace quarn
