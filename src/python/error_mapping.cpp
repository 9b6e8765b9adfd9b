/*
 * Turns errno values and the replay reader's error types into PyError values. os_error_kind gives
 * the OSError subclass for an error number. The to_python_error overloads build each PyError's
 * message, and bad_magic_error and invalid_demo_file supply the shared "Invalid demo file: "
 * texts.
 */
#include "python/error_mapping.h"

#include <cerrno>

namespace quarn::py {

ExceptionKind os_error_kind(int code) {
  switch (code) {
    case ENOENT: return ExceptionKind::FileNotFound;
    case EACCES:
    // Both EACCES and EPERM map to the same permission kind; any unlisted number falls to plain
    // OSError.
    case EPERM: return ExceptionKind::Permission;
    case ECONNREFUSED: return ExceptionKind::ConnectionRefused;
    case ECONNRESET: return ExceptionKind::ConnectionReset;
    case ECONNABORTED: return ExceptionKind::ConnectionAborted;
    case EPIPE: return ExceptionKind::BrokenPipe;
    case EEXIST: return ExceptionKind::FileExists;
    case EAGAIN: return ExceptionKind::BlockingIO;
    case ENOTDIR: return ExceptionKind::NotADirectory;
    case EISDIR: return ExceptionKind::IsADirectory;
    case ETIMEDOUT: return ExceptionKind::Timeout;
    case EINTR: return ExceptionKind::Interrupted;
    case ENOMEM: return ExceptionKind::Memory;
    default: return ExceptionKind::OSError;
  }
}

PyError to_python_error(const OsError& error) {
  // Example: message "read failed" with code 5 gives "read failed (os error 5)".
  return {os_error_kind(error.code),
          error.message + " (os error " + std::to_string(error.code) + ")"};
}

// The demo format's own I/O kind is not an operating-system error here: like every other kind it
// becomes InvalidDemoError with the error's text.
PyError to_python_error(const DemoError& error) { return invalid_demo(error.display()); }

PyError to_python_error(const DemoParseError& error) {
  // Unlike the OsError overload, a parse I/O failure keeps its message without the " (os error N)"
  // suffix.
  if (const auto* io = error.get<demo_parse_error::Io>()) return {os_error_kind(io->code), io->message};
  if (const auto* magic = error.get<demo_parse_error::MagicMismatch>()) return bad_magic_error(magic->found.data());
  if (const auto* parse = error.get<demo_parse_error::Parse>()) return invalid_demo_file(parse->message);
  // Any other kind uses the error's display text without the "Invalid demo file: " prefix.
  return invalid_demo(error.display());
}

PyError bad_magic_error(const uint8_t* found) {
  std::string text = "Invalid demo file: bad magic bytes [";
  // Exactly eight bytes are read from `found`, each written in decimal, so the caller must supply
  // at least eight.
  for (int i = 0; i < 8; ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(found[i]);
  }
  text += "]";
  return invalid_demo(std::move(text));
}

PyError invalid_demo_file(const std::string& text) { return invalid_demo("Invalid demo file: " + text); }

}  // namespace quarn::py
