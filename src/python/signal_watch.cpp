#include "python/signal_watch.h"

namespace quarn::py {

SignalWatch::SignalWatch() : thread_(PyThreadState_Get()) {}

SignalWatch::~SignalWatch() {
  Py_XDECREF(type_);
  Py_XDECREF(value_);
  Py_XDECREF(traceback_);
}

// Runs with the lock released, on the thread that made the watch: the thread's own state is the
// one the enclosing release saved, so restoring it takes the lock as that release would.
bool SignalWatch::poll(void* self) {
  auto* watch = static_cast<SignalWatch*>(self);
  PyEval_RestoreThread(watch->thread_);
  const bool raised = PyErr_CheckSignals() != 0;
  if (raised) PyErr_Fetch(&watch->type_, &watch->value_, &watch->traceback_);
  PyEval_SaveThread();
  return raised;
}

bool SignalWatch::raise_if_interrupted() {
  if (!type_) return false;
  PyErr_Restore(std::exchange(type_, nullptr), std::exchange(value_, nullptr),
                std::exchange(traceback_, nullptr));
  return true;
}

}  // namespace quarn::py
