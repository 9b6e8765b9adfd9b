// The one place where failures become Python exceptions: the module's five exception types and
// the mapping of every core error onto the exception it is raised as. (A C++ failure escaping a
// member is binding.h's boundary guard's.)
#pragma once

#include <string>

#include "core/catalog/core_error.h"
#include "core/catalog/data_error.h"
#include "core/catalog/query_error.h"
#include "core/session/session_error.h"
#include "python/binding.h"

namespace quarn::py {

// The module's own exception types, in the order the module adds them.
enum class ModuleException : uint8_t { InvalidDemo, DemoHeader, DemoInfo, DemoMessage, NotStreetBrawl };
inline constexpr ModuleException kModuleExceptions[] = {
    ModuleException::InvalidDemo, ModuleException::DemoHeader, ModuleException::DemoInfo,
    ModuleException::DemoMessage, ModuleException::NotStreetBrawl};

// "InvalidDemoError", ...
const char* module_exception_name(ModuleException kind);
// The type object (borrowed), created on first use; null with an error pending.
PyObject* module_exception_type(ModuleException kind);

// Each raises its error as its exception and gives null, so members end with `return raise(...)`.
// Requires the interpreter lock.
PyObject* raise(const SessionError& error);
// The stat calculators and the player-state query: ValueError with the error's text. A failure to
// read the replay is raised with the exception the datasets raise for it as the ValueError's
// __cause__ (InvalidDemoError, or the OSError of its kind), which the package's public calls
// raise instead; memory that ran out is that MemoryError alone.
PyObject* raise(const CoreError& error);
PyObject* raise(const QueryError& error);
PyObject* raise(const DataError& error);   // a catalog: ValueError with its text
PyObject* raise(const frame::FrameError& error);  // a frame not assembled: InvalidDemoError

}  // namespace quarn::py
