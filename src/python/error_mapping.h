// The one place where a failure to read a demo becomes the Python exception a member raises: an
// operating-system failure becomes the built-in OSError subclass of its kind, every other kind
// InvalidDemoError with its text.
#pragma once

#include "core/platform.h"
#include "demo_format/container/demo_error.h"
#include "demo_format/demo_parse_error.h"
#include "python/exceptions.h"

namespace quarn::py {

// The OSError subclass for an error number (errno), by the platform's classification.
ExceptionKind os_error_kind(int code);

// The replay reader's failure: the system's text followed by " (os error N)".
PyError to_python_error(const OsError& error);
PyError to_python_error(const DemoError& error);
PyError to_python_error(const DemoParseError& error);

// "Invalid demo file: bad magic bytes [80, 75, 3, 4, 20, 0, 8, 0]"
PyError bad_magic_error(const uint8_t* found);
// "Invalid demo file: " followed by a parse error's text.
PyError invalid_demo_file(const std::string& text);

}  // namespace quarn::py
