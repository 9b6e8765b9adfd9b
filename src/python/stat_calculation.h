// How the stat calculators' members run their calculation: with the interpreter lock released,
// on the Demo's prepared playback, giving the JSON document as a str, raising ValueError with
// the text of the calculation's error, or raising what a signal handler raised (Ctrl-C).
#pragma once

#include <optional>
#include <string>

#include "core/stat_replay/stat_replay.h"
#include "python/binding.h"
#include "python/demo_record.h"
#include "python/exceptions.h"
#include "python/signal_watch.h"

namespace quarn::py {

// Runs `calculate(source, std::move(core), interrupt)`, which Ctrl-C stops; a new reference, or
// null with the error raised.
template <class Core, class Calculate>
PyObject* run_stat_calculation(DemoRecord& record, Core& core, Calculate calculate) {
  std::optional<std::string> document;
  std::optional<PyError> error;
  SignalWatch signals;
  {
    GilRelease unlocked;
    ReplaySource source{record.source.playback, record.source.mapping.bytes()};
    auto result = calculate(source, std::move(core), &signals.interrupt());
    if (result.ok())
      document.emplace(std::move(result.value()));
    else
      error = PyError{ExceptionKind::Value, result.error().display()};
  }
  if (signals.raise_if_interrupted()) return nullptr;
  if (error) {
    error->raise();
    return nullptr;
  }
  return PyUnicode_FromStringAndSize(document->data(), static_cast<Py_ssize_t>(document->size()));
}

}  // namespace quarn::py
