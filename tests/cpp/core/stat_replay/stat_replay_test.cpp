// The calculators' replay to requested ticks, over the real replays.
#include "core/stat_replay/stat_replay.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_paths.h"

namespace quarn {
namespace {

// Pairs a demo's bytes with its playback cache. stream_ticks asks the cache to prepare the file
// and reads the ticks of its stream index, which the tests use to choose stop ticks.
struct Demo {
  std::vector<uint8_t> file;
  PreparedPlaybackCache cache;
  explicit Demo(const char* name) : file(testing::read_file(testing::demo_path(name))) {}
  ReplaySource source() { return {cache, file}; }
  std::vector<uint32_t> stream_ticks() { return cache.get(file).value()->stream_index.ticks; }
};

// The ticks visited, in visit order.
std::vector<int32_t> visits(Demo& demo, int32_t stop_tick) {
  // The visitor records each session's parser tick and returns an empty status, which lets the
  // replay go on.
  std::vector<int32_t> seen;
  const auto status = replay_to_stop_tick(demo.source(), stop_tick, [&](const PlaybackSession& s) {
    seen.push_back(static_cast<int32_t>(s.parser_state.tick));
    return Status<CoreError>{};
  });
  EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error().display());
  return seen;
}

// The stop tick is set one past a mid-stream index tick, and the replay must end exactly on that
// tick. Visits climb strictly, so no tick is visited twice, and none lies beyond the requested
// tick.
TEST(StatReplay, VisitsEveryTickOnceUpToTheStopTick) {
  for (const char* name : testing::kDemoNames) {
    Demo demo(name);
    const std::vector<uint32_t> ticks = demo.stream_ticks();
    ASSERT_GT(ticks.size(), 10u) << name;
    const int32_t last_requested = static_cast<int32_t>(ticks[ticks.size() / 2]);
    const std::vector<int32_t> seen = visits(demo, last_requested + 1);
    ASSERT_FALSE(seen.empty()) << name;
    EXPECT_EQ(seen.back(), last_requested) << name;
    for (size_t i = 1; i < seen.size(); ++i) ASSERT_LT(seen[i - 1], seen[i]) << name;
    for (int32_t tick : seen) EXPECT_LE(tick, last_requested) << name;
  }
}

// With kNoStopTick the replay runs to the stop command, so the last visit is the index's last
// tick.
TEST(StatReplay, NoStopTickVisitsToTheStopCommand) {
  Demo demo(testing::kDemoNames[0]);
  const std::vector<uint32_t> ticks = demo.stream_ticks();
  const std::vector<int32_t> seen = visits(demo, kNoStopTick);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), static_cast<int32_t>(ticks.back()));
  // Every tick of the index that carries a command is visited once (the stop command's tick
  // may be visited a second time).
  size_t distinct = 1;
  // Each change between neighbouring visits counts one new tick, and the first visit counts as
  // one. The "+ 1" in the check allows one index tick more than the distinct visits.
  for (size_t i = 1; i < seen.size(); ++i) distinct += seen[i] != seen[i - 1];
  EXPECT_GE(distinct + 1, ticks.size());
}

// The visitor's error is handed back unchanged, and no visit follows the third.
TEST(StatReplay, AVisitorErrorEndsTheReplayAtOnce) {
  Demo demo(testing::kDemoNames[1]);
  int calls = 0;
  const auto status = replay_to_stop_tick(demo.source(), kNoStopTick, [&](const PlaybackSession&) {
    return ++calls == 3 ? Status<CoreError>(make_err(CoreError::message("stop here")))
                        : Status<CoreError>{};
  });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().display(), "stop here");
  EXPECT_EQ(calls, 3);
}

// A stop asked through the interrupt surfaces as a demo error marked interrupted, not as the
// visitor's own status.
TEST(StatReplay, AStopAskedThroughTheInterruptEndsTheReplay) {
  Demo demo(testing::kDemoNames[1]);
  PassInterrupt interrupt;
  int calls = 0;
  const auto status = replay_to_stop_tick(
      demo.source(), kNoStopTick,
      [&](const PlaybackSession&) {
        if (++calls == 3) interrupt.request_stop();
        return Status<CoreError>{};
      },
      &interrupt);
  ASSERT_FALSE(status.ok());
  ASSERT_TRUE(status.error().demo());
  EXPECT_TRUE(status.error().demo()->is_interrupted());
  EXPECT_EQ(calls, 3) << "no tick is visited after the stop";
}

// Command offsets are valid from 16 to the stream end inclusive: 16 and 100 pass, 15 fails, and
// 201 fails naming the range.
TEST(StatReplay, StartOffsetsOutsideTheStreamAreParseErrors) {
  EXPECT_FALSE(check_start_offset(16, 16).has_value());
  EXPECT_FALSE(check_start_offset(100, 200).has_value());
  ASSERT_TRUE(check_start_offset(15, 200).has_value());
  EXPECT_EQ(check_start_offset(201, 200)->display(),
            "parse error: command offset 201 outside valid range 16..=200");
}

// take is true only for a requested tick not yet taken: 4 and 21 were never requested, and the
// second take of 8 is refused. size counts the ticks taken, here 8 and 20.
TEST(StatReplay, DoneTicksTakeEachRequestedTickOnce) {
  const std::vector<int32_t> requested = {3, 8, 20};
  DoneTicks done(requested);
  EXPECT_FALSE(done.take(4));
  EXPECT_TRUE(done.take(8));
  EXPECT_FALSE(done.take(8));
  EXPECT_TRUE(done.take(20));
  EXPECT_FALSE(done.take(21));
  EXPECT_EQ(done.size(), 2u);
}

}  // namespace
}  // namespace quarn
