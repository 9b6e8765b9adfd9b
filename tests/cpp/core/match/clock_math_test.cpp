/*
 * Checks the match clock helpers. active_seconds counts ticks less those paused strictly before
 * the given tick, divided by the tick rate. clock_text shows unbounded minutes and two-digit
 * seconds, and the conversions to integers saturate and map NaN to 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/match/clock_math.h"

namespace quarn {
namespace {

// With ticks 1000 to 1099 paused, ticks 1000, 1050 and 1100 all give 1000 active ticks, 1000 / 64
// = 15.625 seconds, and 1101 gives 1001 / 64. Negative ticks yield 0.
TEST(ClockMath, PausedTicksAreNotCountedAtTheirOwnTick) {
  std::vector<int32_t> paused;
  for (int32_t t = 1000; t <= 1099; ++t) paused.push_back(t);
  for (int32_t tick : {1000, 1050, 1100}) EXPECT_EQ(active_seconds(paused, tick, 64), 15.625) << tick;
  EXPECT_EQ(active_seconds(paused, 1101, 64), 15.640625);
  EXPECT_EQ(paused_before(paused, 1000), 0);
  EXPECT_EQ(paused_before(paused, 2000), 100);
  EXPECT_EQ(active_seconds({}, -5, 64), 0.0);
  EXPECT_EQ(active_seconds({}, std::numeric_limits<int32_t>::min(), 64), 0.0);
}

TEST(ClockMath, ClockTexts) {
  struct Case {
    uint32_t seconds;
    const char* text;
  };
  const Case cases[] = {{194, "3:14"}, {45, "0:45"}, {6000, "100:00"}, {0, "0:00"}, {3725, "62:05"}};
  for (const Case& c : cases) EXPECT_EQ(clock_text(c.seconds), c.text);
}

TEST(ClockMath, WholeSecondsTruncateAndSaturate) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double seconds;
    uint32_t whole;
  };
  const Case cases[] = {{754.9, 754}, {12.7, 12}, {0.4, 0}, {-3.0, 0}, {nan, 0}, {1e12, 4294967295u}};
  for (const Case& c : cases) EXPECT_EQ(whole_seconds(c.seconds), c.whole) << c.seconds;
}

TEST(ClockMath, RoundingHalvesAwayFromZeroWithSaturation) {
  struct Case {
    double value;
    int32_t rounded;
  };
  const Case cases[] = {{100.5, 101},  {100.49, 100},           {-100.5, -101},
                        {3e9, INT32_MAX}, {-3e9, INT32_MIN}, {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const Case& c : cases) EXPECT_EQ(round_to_i32(c.value), c.rounded) << c.value;
}

}  // namespace
}  // namespace quarn
