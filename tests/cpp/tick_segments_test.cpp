/*
 * Tests how tick segments are planned and run. It covers parsing the QUARN_TICK_SEGMENTS text and
 * falling back to the processor count, capping the count by the number of keyframes, and splitting
 * keyframes into segments that meet end to start. It then checks that run_segment_workers returns
 * results in index order, lets only the calling thread poll the interrupt, reports the
 * lowest-indexed failure after every thread ends, and turns exceptions into Internal errors.
 */
#include "core/snapshots/tick_segments.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "core/platform.h"

namespace quarn {
namespace {

// Per the table, "0" still means one segment, one leading + and leading zeros are allowed, and
// UINT64_MAX is the largest value accepted; spaces, minus signs, hex, exponents, a doubled +,
// overflow by one and non-ASCII bytes give no value.
TEST(TickSegmentCount, ParsesUnsignedDecimalsOnly) {
  const struct {
    const char* text;
    std::optional<uint64_t> value;
  } cases[] = {
      {"0", 1},    {"1", 1},     {"+8", 8},  {"0004", 4}, {"18446744073709551615", UINT64_MAX},
      {"", {}},    {"+", {}},    {"-", {}},  {"-1", {}},  {"-0", {}},
      {" 4", {}},  {"4 ", {}},   {"0x10", {}}, {"1e3", {}}, {"++4", {}},
      {"18446744073709551616", {}}, {"\xff", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_tick_segments(c.text), c.value) << c.text;
}

TEST(TickSegmentCount, ReadsTheEnvironmentAtEachCall) {
  ::setenv("QUARN_TICK_SEGMENTS", "3", 1);
  EXPECT_EQ(tick_segment_count(), 3u);
  ::setenv("QUARN_TICK_SEGMENTS", "0", 1);
  EXPECT_EQ(tick_segment_count(), 1u);
  ::setenv("QUARN_TICK_SEGMENTS", "many", 1);
  // A value that does not parse falls back to the processor count, never below one, just as an
  // unset variable does.
  EXPECT_EQ(tick_segment_count(), std::max(processor_count(), 1u));
  ::unsetenv("QUARN_TICK_SEGMENTS");
  EXPECT_EQ(tick_segment_count(), std::max(processor_count(), 1u));
}

// All five cases agree with max(1, min(keyframes, wanted)): 3 keyframes with 8 wanted give 3, and
// 900 with 8 give 8.
TEST(TickSegmentCount, BoundedByKeyframes) {
  EXPECT_EQ(segments_for(0, 8), 1u);
  EXPECT_EQ(segments_for(1, 8), 1u);
  EXPECT_EQ(segments_for(3, 8), 3u);
  EXPECT_EQ(segments_for(900, 8), 8u);
  EXPECT_EQ(segments_for(900, 1), 1u);
}

std::vector<Keyframe> keyframes(size_t count) {
  std::vector<Keyframe> list;
  // Keyframe i is built from 1000 + 100·i and 10·i, which the plans below report as its start
  // offset and tick, so each boundary can be read off the numbers.
  for (uint32_t i = 0; i < count; ++i) list.push_back({1000 + 100 * i, 10 * i});
  return list;
}

TEST(PlanTickSegments, SegmentsMeetAtKeyframes) {
  // 10 keyframes in 4 segments start at keyframes 2, 5 and 7.
  const auto ten = keyframes(10);
  const auto plan = plan_tick_segments(ten, 4);
  ASSERT_EQ(plan.size(), 4u);
  // The first segment has no start offset, and each segment ends at the tick of the keyframe where
  // the next one starts (keyframe 2, tick 20), so neighbours meet with no gap; the boundaries 2, 5
  // and 7 equal floor(10·j/4) for j = 1 to 3.
  EXPECT_EQ(plan[0].start_offset, std::nullopt);
  EXPECT_EQ(plan[0].end_tick, 20);
  EXPECT_EQ(plan[1].start_offset, 1200u);
  EXPECT_EQ(plan[1].end_tick, 50);
  EXPECT_EQ(plan[2].start_offset, 1500u);
  EXPECT_EQ(plan[2].end_tick, 70);
  EXPECT_EQ(plan[3].start_offset, 1700u);
  EXPECT_EQ(plan[3].end_tick, kEndOfDemoTick);

  // As many segments as keyframes: every keyframe but the first starts one.
  const auto three = keyframes(3);
  const auto every = plan_tick_segments(three, segments_for(three.size(), 8));
  ASSERT_EQ(every.size(), 3u);
  EXPECT_EQ(every[0].end_tick, 10);
  EXPECT_EQ(every[1].start_offset, 1100u);
  EXPECT_EQ(every[1].end_tick, 20);
  EXPECT_EQ(every[2].start_offset, 1200u);
  EXPECT_EQ(every[2].end_tick, kEndOfDemoTick);
}

// Workers that finish in reverse order of their index still come back in segment order.
TEST(SegmentWorkers, ResultsInSegmentOrderWhateverTheScheduling) {
  auto result = run_segment_workers<int>(
      6,
      [](size_t i) -> SnapshotResult<int> {
        // Worker i sleeps 5·(6−i) ms, so worker 5 finishes first and worker 0 last at 30 ms, yet
        // the result holds i² in index order.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * (6 - i)));
        return static_cast<int>(i * i);
      },
      "snapshot segment thread panicked");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, (std::vector<int>{0, 1, 4, 9, 16, 25}));
}

// Only the calling thread may poll, so it keeps polling while it waits; the workers see the stop
// through the shared flag. Without the owner's polling this call would never return.
TEST(SegmentWorkers, OwnerPollsTheInterruptWhileWorkersWaitForIt) {
  std::atomic<int> polls{0};
  PassInterrupt interrupt(
      [](void* count) { return ++*static_cast<std::atomic<int>*>(count) >= 3; }, &polls);
  auto result = run_segment_workers<int>(
      4,
      [&](size_t) -> SnapshotResult<int> {
        while (!interrupt.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return make_err(SnapshotError(DemoParseError::interrupted()));
      },
      "snapshot segment thread panicked", &interrupt);
  ASSERT_FALSE(result.ok());
  ASSERT_NE(result.error().demo(), nullptr);
  EXPECT_TRUE(result.error().demo()->is_interrupted());
  // Exactly three polls: the owner stops polling once the callback first reports a stop.
  EXPECT_EQ(polls.load(), 3);
}

TEST(SegmentWorkers, EarliestFailingSegmentWinsAndEveryThreadEnds) {
  std::atomic<int> finished{0};
  auto result = run_segment_workers<int>(
      5,
      [&](size_t i) -> SnapshotResult<int> {
        struct Count {
          std::atomic<int>& n;
          ~Count() { ++n; }
        } count{finished};
        // Segment 3 fails at once and segment 1 thirty milliseconds later, yet segment 1 is
        // reported, so the choice goes by index, not time; Count's destructor runs on every
        // return, and the expected 5 shows every thread ended before the call returned.
        if (i == 3) return make_err(SnapshotError::frame("segment 3"));
        if (i == 1) {
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
          return make_err(SnapshotError::frame("segment 1"));
        }
        return static_cast<int>(i);
      },
      "snapshot segment thread panicked");
  EXPECT_EQ(finished.load(), 5);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display(), "segment 1");
}

TEST(SegmentWorkers, ThrowingWorkerIsReportedNotFatal) {
  const auto throw_at = [](std::set<size_t> bad, std::optional<size_t> failing) {
    return [bad, failing](size_t i) -> SnapshotResult<int> {
      if (bad.count(i)) throw std::runtime_error("boom");
      if (failing == i) return make_err(SnapshotError::frame("failed"));
      return 1;
    };
  };
  const struct {
    std::set<size_t> throwing;
    std::optional<size_t> failing;
    const char* text;
  } cases[] = {
      {{2}, std::nullopt, "position segment thread panicked"},
      {{0, 3}, std::nullopt, "a scoped thread panicked"},
      {{3}, 1, "a scoped thread panicked"},
      {{1}, 3, "position segment thread panicked"},
  };
  // Per the table, the passed text appears when one worker throws and no lower-indexed segment
  // returns a frame error; two throwing workers, or a throw at 3 with a frame error at 1, give "a
  // scoped thread panicked".
  for (const auto& c : cases) {
    auto result =
        run_segment_workers<int>(4, throw_at(c.throwing, c.failing), "position segment thread panicked");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), SnapshotError::Kind::Internal);
    EXPECT_EQ(result.error().display(), c.text);
  }
}

}  // namespace
}  // namespace quarn
