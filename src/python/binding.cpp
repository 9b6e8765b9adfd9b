#include "python/binding.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/out_of_memory.h"

namespace quarn::py {

namespace {

OnceCell<PyObject*> internal_failure_cell;

std::string type_qualname(PyObject* object) {
  Ref name = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)),
                                               "__qualname__"));
  if (name && PyUnicode_Check(name.get())) {
    const char* text = PyUnicode_AsUTF8(name.get());
    if (text) return text;
  }
  PyErr_Clear();
  return Py_TYPE(object)->tp_name;
}

// One exception as "<qualname>: <str>".
std::string exception_text(PyObject* exception) {
  std::string text = type_qualname(exception);
  Ref str = Ref::steal(PyObject_Str(exception));
  const char* utf8 = str ? PyUnicode_AsUTF8(str.get()) : nullptr;
  if (utf8) {
    text += ": ";
    text += utf8;
  } else {
    PyErr_Clear();
    text += ": <exception str() failed>";
  }
  return text;
}

bool is_numpy_bool(PyObject* object) {
  const char* name = Py_TYPE(object)->tp_name;
  return std::strcmp(name, "numpy.bool_") == 0 || std::strcmp(name, "numpy.bool") == 0;
}

bool equal_name(PyObject* key, const char* name) {
  const char* text = PyUnicode_AsUTF8(key);
  if (!text) {
    PyErr_Clear();
    return false;
  }
  return std::strcmp(text, name) == 0;
}

// Places one keyword value; false with TypeError pending on a key that is not a str, an unknown
// name or a repeat.
bool place_keyword(const Signature& signature, PyObject* key, PyObject* value, PyObject** slots) {
  if (!PyUnicode_Check(key)) {  // a dict passed as **kwargs may hold any hashable key
    PyErr_SetString(PyExc_TypeError, "keywords must be strings");
    return false;
  }
  for (int i = 0; i < signature.total; ++i) {
    if (!equal_name(key, signature.names[i])) continue;
    if (slots[i]) {
      PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'",
                   signature.function, signature.names[i]);
      return false;
    }
    slots[i] = value;
    return true;
  }
  PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", signature.function,
               key);
  return false;
}

bool check_positional_count(const Signature& signature, Py_ssize_t nargs) {
  if (nargs <= signature.positional) return true;
  PyErr_Format(PyExc_TypeError, "%s takes %d positional argument%s but %zd were given",
               signature.function, signature.positional, signature.positional == 1 ? "" : "s",
               nargs);
  return false;
}

bool check_required(const Signature& signature, PyObject** slots) {
  for (int i = 0; i < signature.required; ++i) {
    if (slots[i]) continue;
    PyErr_Format(PyExc_TypeError, "%s missing required argument '%s'", signature.function,
                 signature.names[i]);
    return false;
  }
  return true;
}

}  // namespace

PyObject* internal_failure_type() {
  PyObject* const* cell = internal_failure_cell.get_or_create([]() -> std::optional<PyObject*> {
    PyObject* type = PyErr_NewExceptionWithDoc("_quarn.InternalFailure",
                                               "An internal failure of the module.",
                                               PyExc_BaseException, nullptr);
    if (!type) return std::nullopt;
    return type;
  });
  return cell ? *cell : nullptr;
}

void raise_internal_failure(const char* message) {
  PyObject* type = internal_failure_type();
  if (!type) std::terminate();  // a failure while reporting a failure
  PyErr_SetString(type, message);
}

void raise_out_of_memory(std::string_view where, const std::exception& failure) {
  // The failed allocation's memory is free again by now, so the text can be made; if not, the
  // interpreter's own MemoryError stands.
  if (const auto* named = dynamic_cast<const OutOfMemory*>(&failure)) {
    PyErr_SetString(PyExc_MemoryError, named->what());
    return;
  }
  // Formatted here: PyErr_Format reads a precision given as "*" only from Python 3.12 on, and
  // the fixed buffer asks nothing of the allocator that just failed (a longer name is cut).
  char text[256];
  std::snprintf(text, sizeof text, "out of memory in %.*s", static_cast<int>(where.size()),
                where.data());
  PyErr_SetString(PyExc_MemoryError, text);
}

bool bind_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, PyObject** slots) {
  nargs = PyVectorcall_NARGS(nargs);
  for (int i = 0; i < signature.total; ++i) slots[i] = nullptr;
  if (!check_positional_count(signature, nargs)) return false;
  for (Py_ssize_t i = 0; i < nargs; ++i) slots[i] = args[i];
  if (kwnames) {
    const Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < count; ++k)
      if (!place_keyword(signature, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], slots))
        return false;
  }
  return check_required(signature, slots);
}

bool bind_arguments(const Signature& signature, PyObject* args, PyObject* kwargs,
                    PyObject** slots) {
  for (int i = 0; i < signature.total; ++i) slots[i] = nullptr;
  const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  if (!check_positional_count(signature, nargs)) return false;
  for (Py_ssize_t i = 0; i < nargs; ++i) slots[i] = PyTuple_GET_ITEM(args, i);
  if (kwargs) {
    PyObject* key;
    PyObject* value;
    Py_ssize_t position = 0;
    while (PyDict_Next(kwargs, &position, &key, &value))
      if (!place_keyword(signature, key, value, slots)) return false;
  }
  return check_required(signature, slots);
}

namespace {

// Renames a pending exception of exactly one of `types` (subclasses pass unchanged).
void prefix_argument_error(const char* name, std::initializer_list<PyObject*> types) {
  if (!PyErr_Occurred()) return;
  PyObject* type;
  PyObject* value;
  PyObject* traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  Ref owned_type = Ref::steal(type), owned_value = Ref::steal(value),
      owned_traceback = Ref::steal(traceback);
  if (std::find(types.begin(), types.end(), type) == types.end()) {
    PyErr_Restore(owned_type.release(), owned_value.release(), owned_traceback.release());
    return;
  }
  Ref text = Ref::steal(PyObject_Str(value));
  if (!text) return;
  if (type != PyExc_UnicodeEncodeError) {
    PyErr_Format(type, "argument '%s': %U", name, text.get());
    return;
  }
  // A str that UTF-8 cannot carry (a lone surrogate) is a bad value; the codec's error cannot be
  // made from a text, so a ValueError says it, caused by the codec's error.
  PyErr_Format(PyExc_ValueError, "argument '%s': %U", name, text.get());
  PyObject* raised_type;
  PyObject* raised;
  PyObject* raised_traceback;
  PyErr_Fetch(&raised_type, &raised, &raised_traceback);
  PyErr_NormalizeException(&raised_type, &raised, &raised_traceback);
  if (raised) PyException_SetCause(raised, owned_value.release());  // steals the cause
  PyErr_Restore(raised_type, raised, raised_traceback);
}

}  // namespace

void wrap_argument_error(const char* name) {
  prefix_argument_error(name, {PyExc_TypeError, PyExc_UnicodeEncodeError});
}

void wrap_number_argument_error(const char* name) {
  prefix_argument_error(name, {PyExc_TypeError, PyExc_OverflowError});
}

void wrap_sequence_argument_error(const char* name) {
  prefix_argument_error(name, {PyExc_TypeError, PyExc_OverflowError, PyExc_MemoryError,
                               PyExc_UnicodeEncodeError});
}

void raise_cast_error(PyObject* object, const char* expected) {
  PyErr_Format(PyExc_TypeError, "'%s' object cannot be cast as '%s'",
               type_qualname(object).c_str(), expected);
}

bool extract_str(PyObject* object, const char* name, std::string& out) {
  if (!PyUnicode_Check(object)) {
    raise_cast_error(object, "str");
    wrap_argument_error(name);
    return false;
  }
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(object, &size);
  if (!text) {
    wrap_argument_error(name);
    return false;
  }
  out.assign(text, static_cast<size_t>(size));
  return true;
}

bool extract_bool(PyObject* object, const char* name, bool& out) {
  if (PyBool_Check(object) || is_numpy_bool(object)) {
    const int truth = PyObject_IsTrue(object);
    if (truth < 0) return false;
    out = truth != 0;
    return true;
  }
  raise_cast_error(object, "bool");
  wrap_argument_error(name);
  return false;
}

bool convert_i32(PyObject* object, int32_t& out) {
  const long value = PyLong_AsLong(object);
  if (value == -1 && PyErr_Occurred()) return false;
  // A C long is 64 bits here but the tick type is 32: refuse what a 32-bit long would.
  if (value < INT32_MIN || value > INT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C long");
    return false;
  }
  out = static_cast<int32_t>(value);
  return true;
}

bool extract_i32(PyObject* object, const char* name, int32_t& out) {
  if (convert_i32(object, out)) return true;
  if (!PyErr_ExceptionMatches(PyExc_OverflowError)) {
    wrap_argument_error(name);
    return false;
  }
  // An integer that does not fit is shown with the range it has to lie in.
  PyErr_Clear();
  Ref number = Ref::steal(PyNumber_Index(object));
  if (!number) return false;
  PyErr_Format(PyExc_OverflowError, "argument '%s': %S is out of range (%d..%d)", name,
               number.get(), INT32_MIN, INT32_MAX);
  return false;
}

std::string exception_chain_text(PyObject* exception) {
  std::string text = exception_text(exception);
  Ref cause = Ref::steal(PyException_GetCause(exception));
  for (int depth = 0; cause && depth < 64; ++depth) {  // a cyclic chain must not loop forever
    text += ", caused by ";
    text += exception_text(cause.get());
    cause = Ref::steal(PyException_GetCause(cause.get()));
  }
  return text;
}

PyObject* str_from_utf8_lossy(std::string_view bytes) {
  return PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "replace");
}

namespace {

bool is_ascii(std::string_view bytes) {
  uint64_t high = 0;
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, sizeof word);
    high |= word;
  }
  for (; i < bytes.size(); ++i) high |= static_cast<unsigned char>(bytes[i]);
  return (high & 0x8080808080808080ull) == 0;
}

}  // namespace

PyObject* str_from_long_utf8(std::string_view text) {
  constexpr size_t kStretch = size_t{16} << 20;
  const auto whole = [&] {
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  };
  if (text.size() <= kStretch) return whole();
  // The characters, and the widest kind among them, which the str is made for: told by the bytes
  // that start a character.
  Py_ssize_t length = 0;
  Py_UCS4 widest = 0x7F;
  for (size_t at = 0; at < text.size(); at += kStretch) {
    if (PyErr_CheckSignals() < 0) return nullptr;
    const std::string_view stretch = text.substr(at, kStretch);
    if (is_ascii(stretch)) {
      length += static_cast<Py_ssize_t>(stretch.size());
      continue;
    }
    for (const char c : stretch) {
      const auto byte = static_cast<unsigned char>(c);
      if ((byte & 0xC0) == 0x80) continue;
      ++length;
      if (byte >= 0xF0) widest = 0x10FFFF;
      else if (byte >= 0xC4) widest = std::max<Py_UCS4>(widest, 0xFFFF);
      else if (byte >= 0x80) widest = std::max<Py_UCS4>(widest, 0xFF);
    }
  }
  Ref str = Ref::steal(PyUnicode_New(length, widest));
  if (!str) return nullptr;
  Py_ssize_t written = 0;
  for (size_t at = 0; at < text.size();) {
    if (PyErr_CheckSignals() < 0) return nullptr;
    size_t end = std::min(text.size(), at + kStretch);
    while (end > at && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
      --end;  // a stretch ends between two characters
    Ref piece = Ref::steal(
        PyUnicode_DecodeUTF8(text.data() + at, static_cast<Py_ssize_t>(end - at), nullptr));
    const Py_ssize_t count = piece ? PyUnicode_GET_LENGTH(piece.get()) : 0;
    if (!piece || end == at || written + count > length ||
        PyUnicode_CopyCharacters(str.get(), written, piece.get(), 0, count) < 0) {
      // Text that is not UTF-8 fails as Python fails it, with the place in the whole text.
      PyErr_Clear();
      return whole();
    }
    written += count;
    at = end;
  }
  if (written != length) return whole();
  return str.release();
}

bool extract_path_str(PyObject* object, const char* name, std::string& out) {
  Ref path = Ref::steal(PyOS_FSPath(object));
  if (!path) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return false;  // the object's own failure
    PyErr_Clear();
  }
  if (!path || !PyUnicode_Check(path.get())) {
    raise_cast_error(object, "str");
    wrap_argument_error(name);
    return false;
  }
  // Through the file-system encoding, so a name that is not UTF-8 (held as surrogate escapes)
  // still reaches its own file.
  Ref bytes = Ref::steal(PyUnicode_EncodeFSDefault(path.get()));
  if (!bytes) return false;
  out.assign(PyBytes_AS_STRING(bytes.get()), static_cast<size_t>(PyBytes_GET_SIZE(bytes.get())));
  return true;
}

}  // namespace quarn::py
