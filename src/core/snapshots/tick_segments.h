// How a snapshot or position pass cuts the command stream at its full-packet keyframes into
// contiguous segments, and how it runs one scoped worker thread per segment and takes their
// results back in segment order, so that nothing depends on thread scheduling.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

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

// Runs `work(i)` (a SnapshotResult) for every segment on its own thread and waits for all of
// them, whatever happens. The results come back in segment order; the first failing segment's
// error wins. A worker that throws is reported as `panic_text`, or as "a scoped thread panicked"
// when it lies behind an earlier failure; a thread that cannot be started as "failed to spawn
// thread". With an `interrupt`, the calling thread (its owner) polls it while the workers run;
// the workers, handed the same interrupt, see its stop and end early.
template <class T, class Work>
SnapshotResult<std::vector<T>> run_segment_workers(size_t count, Work&& work,
                                                   std::string_view panic_text,
                                                   PassInterrupt* interrupt = nullptr) {
  struct Outcome {
    std::optional<SnapshotResult<T>> result;
    bool panicked = false;
  };
  std::vector<Outcome> outcomes(count);
  std::optional<std::string> spawn_failure;
  std::atomic<size_t> finished{0};
  {
    std::vector<std::jthread> threads;
    threads.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      try {
        threads.emplace_back([&outcomes, &work, &finished, i] {
          try {
            outcomes[i].result.emplace(work(i));
          } catch (...) {
            outcomes[i].panicked = true;
          }
          finished.fetch_add(1, std::memory_order_release);
        });
      } catch (const std::system_error& error) {
        spawn_failure = std::string("failed to spawn thread: ") + error.what();
        break;
      }
    }
    // Only the owner may poll, so it waits in short sleeps instead of blocking in the joins.
    if (interrupt)
      while (finished.load(std::memory_order_acquire) < threads.size()) {
        interrupt->stop_requested_while_waiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
  }  // every started thread is joined here
  if (spawn_failure) return make_err(SnapshotError::internal(std::move(*spawn_failure)));

  std::vector<T> values;
  values.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    Outcome& outcome = outcomes[i];
    if (!outcome.panicked && outcome.result->ok()) {
      values.push_back(std::move(*outcome.result).value());
      continue;
    }
    for (size_t later = i + 1; later < count; ++later)
      if (outcomes[later].panicked)
        return make_err(SnapshotError::internal("a scoped thread panicked"));
    if (outcome.panicked) return make_err(SnapshotError::internal(std::string(panic_text)));
    return std::move(*outcome.result).take_err();
  }
  return values;
}

}  // namespace quarn
