/*
 * Checks how a snapshot pass is split into tick segments and run on worker threads. The segment
 * count comes from parse_tick_segments on QUARN_TICK_SEGMENTS. tick_segment_count reads that
 * variable again on every call and falls back to the processor count. segments_for caps the count
 * by the keyframes, and plan_tick_segments cuts the keyframe list into that many segments.
 * run_segment_workers runs one callback per segment index on a bounded set of threads and folds
 * the results: values in index order, or the lowest failing index's error, with thrown exceptions
 * turned into Internal or Memory errors.
 */
#include "core/snapshots/tick_segments.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/platform.h"

namespace quarn {
namespace {

// Zero is accepted but raised to one segment. A leading plus and leading zeros are accepted, and
// UINT64_MAX is the largest value, so one more overflows to no value. Whitespace, a minus sign
// (even on zero), a hex prefix, an exponent, a doubled sign or a non-ASCII byte all give no value.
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

// Changing the variable between calls changes the result, so nothing is cached. An unparsable or
// absent value falls back to the processor count, kept at least one.
TEST(TickSegmentCount, ReadsTheEnvironmentAtEachCall) {
  ::setenv("QUARN_TICK_SEGMENTS", "3", 1);
  EXPECT_EQ(tick_segment_count(), 3u);
  ::setenv("QUARN_TICK_SEGMENTS", "0", 1);
  EXPECT_EQ(tick_segment_count(), 1u);
  ::setenv("QUARN_TICK_SEGMENTS", "many", 1);
  EXPECT_EQ(tick_segment_count(), std::max(processor_count(), 1u));
  ::unsetenv("QUARN_TICK_SEGMENTS");
  EXPECT_EQ(tick_segment_count(), std::max(processor_count(), 1u));
}

// The result is the keyframe count kept between one and the cap: no keyframes still give 1
// segment, 3 keyframes under a cap of 8 give 3, and 900 give 8.
TEST(TickSegmentCount, BoundedByKeyframes) {
  EXPECT_EQ(segments_for(0, 8), 1u);
  EXPECT_EQ(segments_for(1, 8), 1u);
  EXPECT_EQ(segments_for(3, 8), 3u);
  EXPECT_EQ(segments_for(900, 8), 8u);
  EXPECT_EQ(segments_for(900, 1), 1u);
}

// Keyframe i sits at offset 1000 + 100·i and tick 10·i, so keyframe 2 is offset 1200 at tick 20,
// as the expected plans below read back.
std::vector<Keyframe> keyframes(size_t count) {
  std::vector<Keyframe> list;
  for (uint32_t i = 0; i < count; ++i) list.push_back({1000 + 100 * i, 10 * i});
  return list;
}

TEST(PlanTickSegments, SegmentsMeetAtKeyframes) {
  // 10 keyframes in 4 segments start at keyframes 2, 5 and 7.
  const auto ten = keyframes(10);
  // The first segment has no start offset because it begins at the demo's start. Each other
  // segment starts at its keyframe's offset, and each segment ends at the tick of the next one's
  // keyframe, the last at kEndOfDemoTick.
  const auto plan = plan_tick_segments(ten, 4);
  ASSERT_EQ(plan.size(), 4u);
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
  // segments_for(3, 8) is 3, one segment per keyframe.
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
        // Segment 0 sleeps 30 ms and segment 5 only 5 ms, so the workers finish in reverse order,
        // yet the results stay i·i by index.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * (6 - i)));
        return static_cast<int>(i * i);
      },
      "snapshot segment");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, (std::vector<int>{0, 1, 4, 9, 16, 25}));
}

// Only the calling thread may poll, so it keeps polling while it waits; the workers see the stop
// through the shared flag. Without the owner's polling this call would never return.
TEST(SegmentWorkers, OwnerPollsTheInterruptWhileWorkersWaitForIt) {
  std::atomic<int> polls{0};
  // The callback counts its calls through the void pointer and asks to stop on the third; polls
  // ending at exactly 3 shows the owner stops polling once the stop is seen.
  PassInterrupt interrupt(
      [](void* count) { return ++*static_cast<std::atomic<int>*>(count) >= 3; }, &polls);
  // Workers only read stop_requested, never the callback, and each returns an interrupted error
  // once the owner's poll has set the flag.
  auto result = run_segment_workers<int>(
      4,
      [&](size_t) -> SnapshotResult<int> {
        while (!interrupt.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return make_err(SnapshotError(DemoParseError::interrupted()));
      },
      "snapshot segment", &interrupt);
  ASSERT_FALSE(result.ok());
  ASSERT_NE(result.error().demo(), nullptr);
  EXPECT_TRUE(result.error().demo()->is_interrupted());
  EXPECT_EQ(polls.load(), 3);
}

TEST(SegmentWorkers, EarliestFailingSegmentWinsAndEveryThreadEnds) {
  std::atomic<int> finished{0};
  auto result = run_segment_workers<int>(
      5,
      [&](size_t i) -> SnapshotResult<int> {
        // Count's destructor runs on every return path, so finished counts the segments that ran
        // to the end, whatever they returned.
        struct Count {
          std::atomic<int>& n;
          ~Count() { ++n; }
        } count{finished};
        // Segment 3 fails at once and segment 1 thirty milliseconds later; the reported error is
        // segment 1's, the lowest index rather than the first in time.
        if (i == 3) return make_err(SnapshotError::frame("segment 3"));
        if (i == 1) {
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
          return make_err(SnapshotError::frame("segment 1"));
        }
        return static_cast<int>(i);
      },
      "snapshot segment");
  // All five workers have finished by the time the call returns, even though segment 3 failed
  // first.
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
  // With one throwing segment and no failure before it, the message names the label; two throwers,
  // or a failed segment before the thrower, give the generic text. Every case is Internal.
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
  for (const auto& c : cases) {
    auto result =
        run_segment_workers<int>(4, throw_at(c.throwing, c.failing), "position segment");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), SnapshotError::Kind::Internal);
    EXPECT_EQ(result.error().display(), c.text);
  }
}

// QUARN_TICK_SEGMENTS=100 used to start a hundred threads at once: under an address-space limit
// that ended the process.
TEST(SegmentWorkers, ThreadsAreBoundedByTheSegmentsAndTheProcessors) {
  // One segment needs one thread; a huge count is capped at processor_count.
  EXPECT_EQ(segment_worker_threads(1), 1u);
  EXPECT_EQ(segment_worker_threads(100000), processor_count());
  std::mutex mutex;
  std::set<std::thread::id> threads;
  // Each worker records its thread id under the mutex: the hundred segments share at most
  // processor_count threads, and the calling thread runs none of them.
  auto result = run_segment_workers<int>(
      100,
      [&](size_t i) -> SnapshotResult<int> {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
        return static_cast<int>(i);
      },
      "snapshot segment");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->size(), 100u);
  EXPECT_EQ(result->back(), 99);
  EXPECT_LE(threads.size(), processor_count());
  EXPECT_FALSE(threads.count(std::this_thread::get_id()));
}

// A worker's allocation failure used to end the pass as an internal failure ("a scoped thread
// panicked"), which Python code catching Exception lets through.
TEST(SegmentWorkers, AWorkerOutOfMemoryFailsThePassAsMemoryNamingItsSegment) {
  // std::length_error counts as out of memory like std::bad_alloc, and the message counts segments
  // from 1, so index 2 reads "segment 3 of 4". Among failed and out-of-memory segments the lowest
  // index wins. Any other exception makes the pass Internal, even when an out-of-memory segment
  // comes before it.
  enum class Fault { None, BadAlloc, LengthError, Throw, Error };
  const struct {
    std::vector<Fault> faults;  // by segment
    SnapshotError::Kind kind;
    const char* text;
  } cases[] = {
      {{Fault::None, Fault::None, Fault::BadAlloc, Fault::None}, SnapshotError::Kind::Memory,
       "out of memory in snapshot segment 3 of 4"},
      {{Fault::LengthError, Fault::BadAlloc, Fault::None, Fault::None},
       SnapshotError::Kind::Memory, "out of memory in snapshot segment 1 of 4"},
      // The earliest failing segment still wins, out of memory or not.
      {{Fault::None, Fault::Error, Fault::BadAlloc, Fault::None}, SnapshotError::Kind::Frame,
       "segment failed"},
      {{Fault::BadAlloc, Fault::None, Fault::Error, Fault::None}, SnapshotError::Kind::Memory,
       "out of memory in snapshot segment 1 of 4"},
      // A worker that broke an invariant behind it is still reported as such.
      {{Fault::BadAlloc, Fault::None, Fault::Throw, Fault::None}, SnapshotError::Kind::Internal,
       "a scoped thread panicked"},
  };
  for (const auto& c : cases) {
    auto result = run_segment_workers<int>(
        c.faults.size(),
        [&](size_t i) -> SnapshotResult<int> {
          switch (c.faults[i]) {
            case Fault::None: return 1;
            case Fault::BadAlloc: throw std::bad_alloc();
            case Fault::LengthError: throw std::length_error("vector::reserve");
            case Fault::Throw: throw std::runtime_error("boom");
            case Fault::Error: return make_err(SnapshotError::frame("segment failed"));
          }
          return 1;
        },
        "snapshot segment");
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.error().kind(), c.kind) << c.text;
    EXPECT_EQ(result.error().display(), c.text);
  }
}

// The address-space limit of a fresh process is set just above what it uses, so a worker
// thread's stack cannot be mapped. Such a pass used to end as an internal failure.
TEST(SegmentWorkersDeathTest, AThreadThatCannotStartFailsThePassAsMemoryBeforeAnySegmentRuns) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own mappings do not live under an address-space limit";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no thread stacks cached
  const auto body = [] {
    std::string line;
    uint64_t kilobytes = 0;
    // VmSize is in kilobytes; stoull skips the spaces after the seven-character prefix and stops
    // at " kB".
    for (std::ifstream status("/proc/self/status"); std::getline(status, line);)
      if (line.rfind("VmSize:", 0) == 0) kilobytes = std::stoull(line.substr(7));
    // The cap is one mebibyte above the current size, in bytes: 50000 kB gives (50000 + 1024) ·
    // 1024 = 52,453,376.
    const rlim_t limit = (kilobytes + 1024) * 1024;
    const rlimit cap{limit, limit};
    // Exit code 2 marks a setup failure, apart from 1, a wrong result.
    if (kilobytes == 0 || ::setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(2);
    // ran stays 0 only if the error came before any thread ran a segment.
    std::atomic<int> ran{0};
    auto result = run_segment_workers<int>(
        8, [&](size_t) -> SnapshotResult<int> { return ++ran; }, "snapshot segment");
    const bool expected = !result.ok() && result.error().kind() == SnapshotError::Kind::Memory &&
                          result.error().display().rfind("cannot start a snapshot segment thread: ",
                                                         0) == 0 &&
                          ran == 0;
    // _Exit skips destructors and atexit handlers in the child, so only this exit code reaches the
    // parent.
    std::_Exit(expected ? 0 : 1);
  };
  // The empty pattern accepts any stderr; only the exit code is checked.
  EXPECT_EXIT(body(), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace quarn
