#include "python/errors.h"

#include <array>
#include <cerrno>

namespace quarn::py {

namespace {

std::array<OnceCell<PyObject*>, std::size(kModuleExceptions)> module_type_cells;

// One argument, the message: OSError subclasses then keep errno and strerror unset.
PyObject* raise_text(PyObject* type, const std::string& message) {
  if (!type) return nullptr;
  Ref text = Ref::steal(str_from_utf8_lossy(message));
  if (text) PyErr_SetObject(type, text.get());
  return nullptr;
}

PyObject* raise_own(ModuleException kind, const std::string& message) {
  return raise_text(module_exception_type(kind), message);
}

// The OSError subclass of an error number, by the platform's classification.
PyObject* os_error_type(int code) {
  switch (code) {
    case ENOENT: return PyExc_FileNotFoundError;
    case EACCES:
    case EPERM: return PyExc_PermissionError;
    case ECONNREFUSED: return PyExc_ConnectionRefusedError;
    case ECONNRESET: return PyExc_ConnectionResetError;
    case ECONNABORTED: return PyExc_ConnectionAbortedError;
    case EPIPE: return PyExc_BrokenPipeError;
    case EEXIST: return PyExc_FileExistsError;
    case EAGAIN: return PyExc_BlockingIOError;
    case ENOTDIR: return PyExc_NotADirectoryError;
    case EISDIR: return PyExc_IsADirectoryError;
    case ETIMEDOUT: return PyExc_TimeoutError;
    case EINTR: return PyExc_InterruptedError;
    case ENOMEM: return PyExc_MemoryError;
    default: return PyExc_OSError;
  }
}

// Reading the replay: the I/O kind as the OSError subclass of its error number, a failed
// reservation as MemoryError with the error's text (memory ran out, the replay is not damaged), a
// bad magic and a parse error with their "Invalid demo file: " texts, every other kind (the demo
// format's own I/O kind among them) as InvalidDemoError with the error's text.
PyObject* raise_demo(const DemoParseError& error) {
  if (const auto* io = error.get<demo_parse_error::Io>()) return raise_text(os_error_type(io->code), io->message);
  if (error.is_failed_reservation()) return raise_text(PyExc_MemoryError, error.display());
  if (const auto* magic = error.get<demo_parse_error::MagicMismatch>()) {
    std::string text = "Invalid demo file: bad magic bytes [";
    for (size_t i = 0; i < magic->found.size(); ++i)
      text += (i > 0 ? ", " : "") + std::to_string(magic->found[i]);
    return raise_own(ModuleException::InvalidDemo, text + "]");
  }
  if (const auto* parse = error.get<demo_parse_error::Parse>())
    return raise_own(ModuleException::InvalidDemo, "Invalid demo file: " + parse->message);
  return raise_own(ModuleException::InvalidDemo, error.display());
}

// ValueError with `text`, whose cause is the exception the datasets raise for `demo`: the stat
// calculators and the player-state query keep their one type, and the package's public calls
// raise the cause instead, the datasets' type and text for the same failure. Memory that ran out
// is no fault of the request: it is the datasets' MemoryError itself, as every other allocation
// of these calls that fails.
PyObject* raise_value_error_caused_by(const std::string& text, const DemoParseError& demo) {
  if (demo.is_failed_reservation()) return raise_demo(demo);
  raise_demo(demo);
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  Ref cause = Ref::steal(value);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  raise_text(PyExc_ValueError, text);
  if (!cause) return nullptr;  // the cause could not be made: the ValueError stands alone
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value) PyException_SetCause(value, cause.release());  // steals the cause
  PyErr_Restore(type, value, traceback);
  return nullptr;
}

PyObject* raise_failure(const SessionError::Failure& failure) {
  using enum SessionError::Kind;
  switch (failure.kind) {
    case InvalidDemo: return raise_own(ModuleException::InvalidDemo, failure.message);
    case MissingHeader: return raise_own(ModuleException::DemoHeader, failure.message);
    case MissingInfo: return raise_own(ModuleException::DemoInfo, failure.message);
    case Message: return raise_own(ModuleException::DemoMessage, failure.message);
    case NotStreetBrawl: return raise_own(ModuleException::NotStreetBrawl, failure.message);
    case Request: return raise_text(PyExc_ValueError, failure.message);
    case Inconsistent: return raise_text(PyExc_RuntimeError, failure.message);
  }
  throw InternalFailure("unknown session failure");
}

}  // namespace

const char* module_exception_name(ModuleException kind) {
  switch (kind) {
    case ModuleException::InvalidDemo: return "InvalidDemoError";
    case ModuleException::DemoHeader: return "DemoHeaderError";
    case ModuleException::DemoInfo: return "DemoInfoError";
    case ModuleException::DemoMessage: return "DemoMessageError";
    case ModuleException::NotStreetBrawl: return "NotStreetBrawlError";
  }
  return nullptr;
}

PyObject* module_exception_type(ModuleException kind) {
  const auto index = static_cast<size_t>(kind);
  PyObject* const* cell = module_type_cells[index].get_or_create([kind]() -> std::optional<PyObject*> {
    const std::string qualified = std::string("_quarn.") + module_exception_name(kind);
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), nullptr, PyExc_Exception, nullptr);
    if (!type) {
      PyErr_Clear();
      throw InternalFailure("Failed to initialize new exception type.");
    }
    return type;
  });
  return cell ? *cell : nullptr;
}

PyObject* raise(const SessionError& error) {
  if (const auto* demo = error.get<DemoParseError>()) return raise_demo(*demo);
  if (const auto* os = error.get<OsError>())
    return raise_text(os_error_type(os->code), os->message + " (os error " + std::to_string(os->code) + ")");
  if (const auto* data = error.get<DataError>()) return raise(*data);
  if (const auto* snapshot = error.get<SnapshotError>()) {
    switch (snapshot->kind()) {
      case SnapshotError::Kind::Demo: return raise_demo(*snapshot->demo());
      case SnapshotError::Kind::Frame: return raise_own(ModuleException::InvalidDemo, snapshot->display());
      case SnapshotError::Kind::Memory: return raise_text(PyExc_MemoryError, snapshot->display());
      case SnapshotError::Kind::Internal: break;
    }
    throw InternalFailure(snapshot->display());
  }
  return raise_failure(*error.get<SessionError::Failure>());
}

PyObject* raise(const CoreError& error) {
  if (const DemoParseError* demo = error.demo())
    return raise_value_error_caused_by(error.display(), *demo);
  return raise_text(PyExc_ValueError, error.display());
}

PyObject* raise(const QueryError& error) {
  if (const DemoParseError* demo = error.demo())
    return raise_value_error_caused_by(query_error_display(error), *demo);
  return raise_text(PyExc_ValueError, query_error_display(error));
}

PyObject* raise(const DataError& error) { return raise_text(PyExc_ValueError, data_error_display(error)); }

PyObject* raise(const frame::FrameError& error) {
  return raise_own(ModuleException::InvalidDemo, error.message);
}

}  // namespace quarn::py
