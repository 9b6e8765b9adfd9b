// How the caller of a long pass stops it early: Ctrl-C in Python, or a pass that wants its
// sibling workers to give up. The core knows nothing of what asks; the caller supplies a poll.
//
// Use in a pass:
//   - A pass built on visit_finished_ticks hands it the interrupt (its last argument); the loop
//     then checks it before every command and fails with DemoParseError::interrupted().
//   - A loop of its own (a stat pass over ticks, a worker's segment loop) calls
//     `stop_requested()` now and then, once per tick or per command is cheap, and ends with
//     `DemoParseError::interrupted()` when it says so. Propagate that error unchanged: the caller
//     recognises it (`is_interrupted()`) and reports the interruption instead of a demo fault.
//   - Nothing is rolled back: a pass that is stopped must leave whatever it shares (a Demo's
//     caches) unfilled, exactly as a pass that failed.
//
// Threads: the poll runs only on the thread that made the interrupt, at most once per
// kPollInterval (it may take the interpreter lock). Other threads, such as segment workers, only
// read the stop flag, which the owner's poll or `request_stop()` sets. So a pass that fans out to
// workers keeps checking on its own thread: it runs one segment itself, or waits for the workers
// in short timed waits with a check (`stop_requested_while_waiting`) in between, then stops them
// by sharing the same interrupt.
//
// The Python module makes one around each call it runs with the interpreter lock released, whose
// poll runs the signal handlers (src/python/signal_watch.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace quarn {

class PassInterrupt {
 public:
  // True when the pass should stop; called on the owning thread only.
  using Poll = bool (*)(void* context);

  static constexpr std::chrono::milliseconds kPollInterval{50};
  // The interval of `stop_requested_while_waiting`: a pass whose owner only waits loses nothing
  // by a poll, so it asks more often and a short pass still sees a Ctrl-C.
  static constexpr std::chrono::milliseconds kWaitingPollInterval{10};

  // Stops only when asked by `request_stop()`.
  PassInterrupt() = default;
  PassInterrupt(Poll poll, void* context)
      : poll_(poll), context_(context), last_poll_(std::chrono::steady_clock::now()) {}

  PassInterrupt(const PassInterrupt&) = delete;
  PassInterrupt& operator=(const PassInterrupt&) = delete;

  // Cheap enough to call per command: the clock is read every kCallsPerClockRead calls and the
  // poll runs only when the interval has passed.
  bool stop_requested() {
    if (stopped_.load(std::memory_order_relaxed)) return true;
    if (!poll_ || std::this_thread::get_id() != owner_) return false;
    if (++calls_ % kCallsPerClockRead != 0) return false;
    return poll_if_due(kPollInterval);
  }

  // `stop_requested` for an owner that waits while its workers run, between short sleeps: the
  // clock is read at every call and the poll runs once per kWaitingPollInterval.
  bool stop_requested_while_waiting() {
    if (stopped_.load(std::memory_order_relaxed)) return true;
    if (!poll_ || std::this_thread::get_id() != owner_) return false;
    return poll_if_due(kWaitingPollInterval);
  }

  void request_stop() { stopped_.store(true, std::memory_order_relaxed); }

  // Whether the pass was told to stop, without polling.
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

 private:
  static constexpr uint32_t kCallsPerClockRead = 16;

  // On the owning thread: the poll, when `interval` has passed since the last one.
  bool poll_if_due(std::chrono::milliseconds interval) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_poll_ < interval) return false;
    last_poll_ = now;
    if (!poll_(context_)) return false;
    request_stop();
    return true;
  }

  Poll poll_ = nullptr;
  void* context_ = nullptr;
  std::thread::id owner_ = std::this_thread::get_id();
  std::chrono::steady_clock::time_point last_poll_{};
  uint32_t calls_ = 0;  // owner thread only
  std::atomic<bool> stopped_{false};
};

}  // namespace quarn
