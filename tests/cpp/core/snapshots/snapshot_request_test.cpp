/*
 * Checks how seconds become a tick stride and how recorded ticks are picked one stride apart.
 */
#include "core/snapshots/snapshot_request.h"

#include <gtest/gtest.h>

#include <limits>

namespace quarn {
namespace {

// Stride is rate times seconds, rounded half away from zero, at least 1 and capped at INT32_MAX.
// So 60 x 0.025 = 1.5 gives 2, and a 0 rate gives 1.
TEST(SnapshotRequest, SecondsBecomeAStrideOfAtLeastOneTick) {
  const struct {
    int32_t rate;
    float seconds;
    int32_t stride;
  } cases[] = {
      {64, 1.0f, 64},     {64, 0.001f, 1},  {64, 0.5f, 32},   {64, 1.0f / 128.0f, 1},
      {60, 0.025f, 2},    // 1.5 rounds away from zero
      {64, 0.0234375f, 2},  // exactly 1.5 ticks
      {0, 5.0f, 1},       {64, 1e30f, std::numeric_limits<int32_t>::max()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(seconds_stride(c.rate, c.seconds), c.stride) << c.rate << " x " << c.seconds;
}

TEST(SnapshotRequest, StrideTicksSurviveGapsInTheRecording) {
  // Each pick is the first recorded tick at or after the previous pick plus the stride. With 30
  // that gives 10, 40, then 75 (the first at or after 70), 300 (after 105) and 364 (after 330).
  const std::vector<uint32_t> recorded = {10, 11, 20, 40, 41, 75, 300, 301, 364};
  EXPECT_EQ(stride_ticks(recorded, 30), (std::vector<int32_t>{10, 40, 75, 300, 364}));
  EXPECT_EQ(stride_ticks(recorded, 64), (std::vector<int32_t>{10, 75, 300, 364}));
  EXPECT_EQ(stride_ticks(recorded, 1), (std::vector<int32_t>{10, 11, 20, 40, 41, 75, 300, 301, 364}));
  EXPECT_TRUE(stride_ticks({}, 5).empty());
}

}  // namespace
}  // namespace quarn
