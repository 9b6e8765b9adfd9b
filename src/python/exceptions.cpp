/*
 * Resolves each ExceptionKind to a Python exception type and sets it as the pending error. The
 * five module kinds get types created on first use, one OnceCell per slot, each named "_quarn."
 * plus its module_exception_name and derived from Exception. Every other kind except Pending maps
 * to an interpreter built-in type. PyError::raise looks the type up and sets it with the message
 * decoded through str_from_utf8_lossy, while Pending leaves the error already set untouched.
 */
#include "python/exceptions.h"

#include <array>

namespace quarn::py {

namespace {

// One cell per entry of kModuleExceptions, and a kind's enum value indexes its cell. This holds
// because the five module kinds are the first five enumerators, listed in the same order.
constexpr size_t kOwnCount = std::size(kModuleExceptions);
std::array<OnceCell<PyObject*>, kOwnCount> own_type_cells;

PyObject* create_own_type(size_t index) {
  PyObject* const* cell = own_type_cells[index].get_or_create([index]() -> std::optional<PyObject*> {
    const std::string qualified =
        std::string("_quarn.") + module_exception_name(kModuleExceptions[index]);
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), nullptr, PyExc_Exception, nullptr);
    if (!type) {
      // The interpreter's error is cleared, and the failure leaves as a C++ InternalFailure
      // instead.
      PyErr_Clear();
      throw InternalFailure("Failed to initialize new exception type.");
    }
    return type;
  });
  return cell ? *cell : nullptr;
}

}  // namespace

const char* module_exception_name(ExceptionKind kind) {
  switch (kind) {
    case ExceptionKind::InvalidDemo: return "InvalidDemoError";
    case ExceptionKind::DemoHeader: return "DemoHeaderError";
    case ExceptionKind::DemoInfo: return "DemoInfoError";
    case ExceptionKind::DemoMessage: return "DemoMessageError";
    case ExceptionKind::NotStreetBrawl: return "NotStreetBrawlError";
    default: return nullptr;
  }
}

PyObject* exception_type(ExceptionKind kind) {
  switch (kind) {
    case ExceptionKind::InvalidDemo:
    case ExceptionKind::DemoHeader:
    case ExceptionKind::DemoInfo:
    case ExceptionKind::DemoMessage:
    case ExceptionKind::NotStreetBrawl:
      // InvalidDemo is 0 and NotStreetBrawl is 4, so the cast is always a valid index into
      // own_type_cells.
      return create_own_type(static_cast<size_t>(kind));
    case ExceptionKind::OSError: return PyExc_OSError;
    case ExceptionKind::FileNotFound: return PyExc_FileNotFoundError;
    case ExceptionKind::Permission: return PyExc_PermissionError;
    case ExceptionKind::ConnectionRefused: return PyExc_ConnectionRefusedError;
    case ExceptionKind::ConnectionReset: return PyExc_ConnectionResetError;
    case ExceptionKind::ConnectionAborted: return PyExc_ConnectionAbortedError;
    case ExceptionKind::BrokenPipe: return PyExc_BrokenPipeError;
    case ExceptionKind::FileExists: return PyExc_FileExistsError;
    case ExceptionKind::BlockingIO: return PyExc_BlockingIOError;
    case ExceptionKind::NotADirectory: return PyExc_NotADirectoryError;
    case ExceptionKind::IsADirectory: return PyExc_IsADirectoryError;
    case ExceptionKind::Timeout: return PyExc_TimeoutError;
    case ExceptionKind::Interrupted: return PyExc_InterruptedError;
    case ExceptionKind::Memory: return PyExc_MemoryError;
    case ExceptionKind::Type: return PyExc_TypeError;
    case ExceptionKind::Value: return PyExc_ValueError;
    case ExceptionKind::Runtime: return PyExc_RuntimeError;
    case ExceptionKind::Pending: break;
  }
  // Pending and any value outside the enumerators end here, so raise() must filter out Pending
  // before it calls this.
  throw InternalFailure("unknown exception kind");
}

void PyError::raise() const {
  if (kind == ExceptionKind::Pending) return;
  PyObject* type = exception_type(kind);
  if (!type) return;
  Ref text = Ref::steal(str_from_utf8_lossy(message));
  if (!text) return;
  // One argument, the message: OSError subclasses then keep errno and strerror unset.
  PyErr_SetObject(type, text.get());
}

}  // namespace quarn::py
