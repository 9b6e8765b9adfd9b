// Ctrl-C for passes that run with the interpreter lock released: the watch's interrupt, handed to
// the pass, takes the lock back for a moment now and then to run the signal handlers; a handler
// that raises (KeyboardInterrupt by default) stops the pass, and its exception is raised once the
// member holds the lock again. A handler that returns normally lets the pass go on.
//
//   auto result = interruptible([&](PassInterrupt* interrupt) { return run_the_pass(..., interrupt); });
//   if (!result) return nullptr;  // before any other error is raised
//
// Only the thread that made the watch polls; see core/playback/pass_interrupt.h for workers.
#pragma once

#include <optional>
#include <utility>

#include "core/playback/pass_interrupt.h"
#include "python/binding.h"

namespace quarn::py {

class SignalWatch {
 public:
  SignalWatch();  // lock held
  ~SignalWatch();  // lock held
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  PassInterrupt& interrupt() { return interrupt_; }

  // Lock held. True when a signal handler raised while the pass ran: that exception is then the
  // pending one and the member returns its failure value.
  bool raise_if_interrupted();

 private:
  static bool poll(void* self);

  PyThreadState* thread_;
  // The handler's exception, fetched while the pass went on (new references, or null).
  PyObject* type_ = nullptr;
  PyObject* value_ = nullptr;
  PyObject* traceback_ = nullptr;
  PassInterrupt interrupt_{&SignalWatch::poll, this};
};

// Runs `call()` with the interpreter lock released; lock held around it.
template <class F>
auto unlocked(F&& call) -> decltype(call()) {
  GilRelease released;
  return call();
}

// Runs `call(PassInterrupt*)` with the interpreter lock released and Ctrl-C watched; lock held
// around it. Empty when a signal handler raised: its exception is then the pending one.
template <class F>
auto interruptible(F&& call) -> std::optional<decltype(call(std::declval<PassInterrupt*>()))> {
  SignalWatch signals;
  std::optional<decltype(call(std::declval<PassInterrupt*>()))> result;
  {
    GilRelease released;
    result.emplace(call(&signals.interrupt()));
  }
  if (signals.raise_if_interrupted()) return std::nullopt;
  return result;
}

}  // namespace quarn::py
