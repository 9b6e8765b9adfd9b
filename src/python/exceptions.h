// The module's five exception types and the decided-but-not-yet-raised exception value that
// errors travel as until the boundary raises them.
#pragma once

#include <string>

#include "python/binding.h"

namespace quarn::py {

// Every exception the module raises for a failure of its own, by type. Kept as a tag so that an
// error can be decided while the interpreter lock is released and raised once it is held again.
enum class ExceptionKind : uint8_t {
  InvalidDemo,
  DemoHeader,
  DemoInfo,
  DemoMessage,
  NotStreetBrawl,
  // built-in types
  OSError,
  FileNotFound,
  Permission,
  ConnectionRefused,
  ConnectionReset,
  ConnectionAborted,
  BrokenPipe,
  FileExists,
  BlockingIO,
  NotADirectory,
  IsADirectory,
  Timeout,
  Interrupted,
  Memory,
  Type,
  Value,
  Runtime,
  // Already set in the interpreter (raised by Python code the module called); raising it again
  // leaves it as it is.
  Pending,
};

// The exception types in the order the module adds them.
inline constexpr ExceptionKind kModuleExceptions[] = {
    ExceptionKind::InvalidDemo, ExceptionKind::DemoHeader, ExceptionKind::DemoInfo,
    ExceptionKind::DemoMessage, ExceptionKind::NotStreetBrawl};

// "InvalidDemoError", ... for the module's own five.
const char* module_exception_name(ExceptionKind kind);

// The type object (borrowed; the module's own are created on first use). Null with an error
// pending when creation failed.
PyObject* exception_type(ExceptionKind kind);

// One exception to raise: its type and its one argument, the message.
struct PyError {
  ExceptionKind kind;
  std::string message;

  // Sets the Python error; requires the interpreter lock.
  void raise() const;

  // The exception Python code has just raised, to travel on unchanged.
  static PyError pending() { return {ExceptionKind::Pending, {}}; }
};

inline PyError invalid_demo(std::string message) {
  return {ExceptionKind::InvalidDemo, std::move(message)};
}

}  // namespace quarn::py
