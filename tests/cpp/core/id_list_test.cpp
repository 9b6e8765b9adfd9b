#include "core/id_list.h"

#include <gtest/gtest.h>

#include <cstdint>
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

TEST(IdList, ListKeepsItsOrderAndAnswersMembership) {
  const IdList<uint64_t> list = {105, 100, 999, 100};
  EXPECT_FALSE(list.is_progression());
  EXPECT_EQ(list.size(), 4u);
  EXPECT_EQ(walked(list), (std::vector<uint64_t>{105, 100, 999, 100}));
  EXPECT_TRUE(list.contains(999));
  EXPECT_FALSE(list.contains(101));
  EXPECT_TRUE(IdList<uint64_t>().empty());
}

// range(3, 20, 4) and range(19, 2, -4) as a Python caller gives them.
TEST(IdList, ProgressionWalksAndAnswersLikeItsItems) {
  const IdList<int32_t> up = IdList<int32_t>::progression(3, 7, 5);
  const IdList<int32_t> down = IdList<int32_t>::progression(19, 15, 5);
  EXPECT_EQ(walked(up), (std::vector<int32_t>{3, 7, 11, 15, 19}));
  EXPECT_EQ(walked(down), (std::vector<int32_t>{19, 15, 11, 7, 3}));
  EXPECT_EQ(up.items(), walked(up));
  for (const IdList<int32_t>* list : {&up, &down})
    for (int32_t item = -5; item < 30; ++item)
      EXPECT_EQ(list->contains(item), item >= 3 && item <= 19 && (item - 3) % 4 == 0) << item;
}

TEST(IdList, ProgressionsReachTheBoundsOfTheirType) {
  constexpr uint64_t kTop = std::numeric_limits<uint64_t>::max();
  // range(2**64 - 1, -1, -(2**64 - 1)): the two extremes.
  const auto ends = IdList<uint64_t>::progression(kTop, 0, 2);
  EXPECT_EQ(walked(ends), (std::vector<uint64_t>{kTop, 0}));
  EXPECT_TRUE(ends.contains(0));
  EXPECT_FALSE(ends.contains(1));
  EXPECT_FALSE(ends.contains(kTop - 1));

  constexpr int64_t kLow = std::numeric_limits<int64_t>::min();
  const auto wide = IdList<int64_t>::progression(kLow, kLow + 3, uint64_t{1} << 62);
  EXPECT_TRUE(wide.contains(kLow));
  EXPECT_TRUE(wide.contains(-2));  // (2**63 - 2) / 3 steps past the lowest
  EXPECT_FALSE(wide.contains(-1));
  EXPECT_FALSE(wide.contains(0));
  EXPECT_EQ(wide[(uint64_t{1} << 62) - 1], (int64_t{1} << 62) - 3);  // -2**63 + 3 * (2**62 - 1)
  EXPECT_FALSE(wide.contains(wide[(uint64_t{1} << 62) - 1] + 3));

  const auto one = IdList<uint32_t>::progression(7, 0, 1);  // range(7, 8, 10**30)
  EXPECT_EQ(walked(one), (std::vector<uint32_t>{7}));
  EXPECT_TRUE(one.contains(7));
  EXPECT_FALSE(one.contains(8));
  EXPECT_TRUE(IdList<uint32_t>::progression(0, 0, 0).empty());
  EXPECT_FALSE(IdList<uint32_t>::progression(0, 0, 0).contains(0));
}

// A missing id is sought in the given order and stops at the first: a progression of 2**40
// items is never walked further.
TEST(IdList, AWalkStopsWhereItsCallerStops) {
  const auto many = IdList<uint64_t>::progression(1, 2, uint64_t{1} << 40);
  uint64_t seen = 0;
  for (uint64_t item : many) {
    ++seen;
    if (item == 5) break;
  }
  EXPECT_EQ(seen, 5u);
  EXPECT_EQ(many.size(), uint64_t{1} << 40);
}

}  // namespace
}  // namespace quarn
