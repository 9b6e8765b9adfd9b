// How a snapshot or position pass cuts the command stream at its full-packet keyframes into
// contiguous segments, and how it runs the segments on scoped worker threads, no more than the
// processors, and takes their results back in segment order, so that nothing depends on thread
// scheduling.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/platform.h"
#include "core/playback/pass_interrupt.h"
#include "core/snapshots/snapshot_error.h"
#include "demo_format/container/stream_index.h"

namespace quarn {

inline constexpr int32_t kEndOfDemoTick = INT32_MAX;

struct TickSegment {
  std::optional<uint64_t> start_offset;  // a keyframe's file offset; absent: after signon
  int32_t end_tick = kEndOfDemoTick;     // exclusive; kEndOfDemoTick never stops a worker
};

// The value of QUARN_TICK_SEGMENTS: an unsigned 64-bit decimal with one optional leading "+",
// 0 read as 1; absent when the text is not such a number.
std::optional<uint64_t> parse_tick_segments(std::string_view text);

// The largest number of segments a pass may use: the environment variable, read at each call,
// else the processor count; at least 1.
uint64_t tick_segment_count();

// min(max(keyframes, 1), limit): fewer than two means the pass runs on the calling thread.
uint64_t segments_for(size_t keyframes, uint64_t limit);

// `count` segments, 2 <= count <= keyframes.size(): segment i > 0 starts at keyframe
// i * K / count, and every segment ends at the tick where the next one starts.
std::vector<TickSegment> plan_tick_segments(std::span<const Keyframe> keyframes, uint64_t count);

// The worker threads of a pass of `segments` segments: one per segment, at most one per
// processor.
size_t segment_worker_threads(size_t segments);

// Runs `work(i)` (a SnapshotResult) for every segment on segment_worker_threads(count) scoped
// threads, each taking the next segment not yet taken, and waits for all of them, whatever
// happens. The results come back in segment order; the first failing segment's error wins. A
// worker that runs out of memory fails its segment as "out of memory in <worker> I of N"; a
// thread that cannot be started fails the pass before any segment runs, as "cannot start a
// <worker> thread: ..." (both MemoryError for Python). A worker that throws anything else is
// reported as "<worker> thread panicked", or as "a scoped thread panicked" when it lies behind an
// earlier failure. With an `interrupt`, the calling thread (its owner) polls it while the
// workers run; the workers, handed the same interrupt, see its stop and end early.
template <class T, class Work>
SnapshotResult<std::vector<T>> run_segment_workers(size_t count, Work&& work,
                                                   std::string_view worker,
                                                   PassInterrupt* interrupt = nullptr) {
  enum class End : uint8_t { Returned, OutOfMemory, Panicked };
  struct Outcome {
    std::optional<SnapshotResult<T>> result;
    End end = End::Returned;
  };
  std::vector<Outcome> outcomes(count);
  std::optional<std::string> start_failure;
  std::atomic<size_t> next{0};
  std::atomic<size_t> finished{0};
  // No segment starts before every thread has: a pass whose threads cannot all be started runs
  // none of its segments.
  std::atomic<bool> go{false};
  std::atomic<bool> cancelled{false};
  const auto run = [&] {
    prepare_worker_thread();
    go.wait(false, std::memory_order_acquire);
    if (!cancelled.load(std::memory_order_relaxed))
      for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
        try {
          outcomes[i].result.emplace(work(i));
        } catch (const std::bad_alloc&) {
          outcomes[i].end = End::OutOfMemory;
        } catch (const std::length_error&) {  // a container asked to grow past what it can hold
          outcomes[i].end = End::OutOfMemory;
        } catch (...) {
          outcomes[i].end = End::Panicked;
        }
      }
    finished.fetch_add(1, std::memory_order_release);
  };
  {
    const size_t wanted = segment_worker_threads(count);
    std::vector<std::jthread> threads;
    threads.reserve(wanted);
    for (size_t t = 0; t < wanted && !start_failure; ++t) {
      try {
        threads.emplace_back(run);
      } catch (const std::system_error& error) {
        start_failure = error.what();
      } catch (const std::bad_alloc&) {
        start_failure = "out of memory";
      }
    }
    if (start_failure) cancelled.store(true, std::memory_order_relaxed);
    go.store(true, std::memory_order_release);
    go.notify_all();
    // Only the owner may poll, so it waits in short sleeps instead of blocking in the joins.
    if (interrupt)
      while (finished.load(std::memory_order_acquire) < threads.size()) {
        interrupt->stop_requested_while_waiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
  }  // every started thread is joined here
  if (start_failure)
    return make_err(SnapshotError::memory("cannot start a " + std::string(worker) + " thread: " +
                                          *start_failure));

  std::vector<T> values;
  values.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    Outcome& outcome = outcomes[i];
    if (outcome.end == End::Returned && outcome.result->ok()) {
      values.push_back(std::move(*outcome.result).value());
      continue;
    }
    for (size_t later = i + 1; later < count; ++later)
      if (outcomes[later].end == End::Panicked)
        return make_err(SnapshotError::internal("a scoped thread panicked"));
    if (outcome.end == End::Panicked)
      return make_err(SnapshotError::internal(std::string(worker) + " thread panicked"));
    if (outcome.end == End::OutOfMemory)
      return make_err(SnapshotError::memory("out of memory in " + std::string(worker) + " " +
                                            std::to_string(i + 1) + " of " +
                                            std::to_string(count)));
    return std::move(*outcome.result).take_err();
  }
  return values;
}

}  // namespace quarn
