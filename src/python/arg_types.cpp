#include "python/arg_types.h"

namespace quarn::py {

namespace {

// Takes the pending exception (normalised), or an empty reference when there is none.
Ref take_exception() {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  if (!type) return {};
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback && value) PyException_SetTraceback(value, traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  return Ref::steal(value);
}

// "failed to extract field <Type>::<Variant>.0", caused by the failed conversion.
Ref field_error(const char* type_name, const char* variant) {
  Ref cause = take_exception();
  const std::string text = std::string("failed to extract field ") + type_name + "::" + variant + ".0";
  Ref message = Ref::steal(PyUnicode_FromString(text.c_str()));
  if (!message) return {};
  Ref error = Ref::steal(PyObject_CallOneArg(PyExc_TypeError, message.get()));
  if (!error) return {};
  if (cause) PyException_SetCause(error.get(), cause.release());  // steals the cause
  return error;
}

// False once the conversion of the argument `name` has failed; a MemoryError pending names it.
bool failed(const char* name) {
  wrap_sequence_argument_error(name);
  return false;
}

// Whether the pending exception is the value's refusal: what stops any code (a Ctrl-C's
// KeyboardInterrupt, memory that runs out) is no reason of a variant and passes as itself.
bool value_refused() {
  return PyErr_ExceptionMatches(PyExc_Exception) && !PyErr_ExceptionMatches(PyExc_MemoryError);
}

// Tries `one()`, then `many(stopped)`, the variants of `type_name`; when both refuse the value,
// the enum error lists their field errors. A signal handler that stopped `many` raised whatever
// it raised, which passes as itself.
template <class One, class Many>
bool extract_variants(const char* name, const char* type_name, One one, Many many) {
  if (one()) return true;
  if (!value_refused()) return failed(name);
  Ref one_error = field_error(type_name, "One");
  if (!one_error) return failed(name);
  bool stopped = false;
  if (many(&stopped)) return true;
  if (stopped || !value_refused()) return failed(name);
  Ref many_error = field_error(type_name, "Many");
  if (!many_error) return failed(name);
  std::string text = std::string("failed to extract enum ") + type_name + " ('One | Many')";
  text += "\n- variant One (One): " + exception_chain_text(one_error.get());
  text += "\n- variant Many (Many): " + exception_chain_text(many_error.get());
  Ref message = Ref::steal(str_from_utf8_lossy(text));
  if (!message) return failed(name);
  PyErr_SetObject(PyExc_TypeError, message.get());
  wrap_argument_error(name);
  return false;
}

}  // namespace

bool convert_str(PyObject* object, std::string& out) {
  if (!PyUnicode_Check(object)) {
    raise_cast_error(object, "str");
    return false;
  }
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(object, &size);
  if (!text) return false;
  out.assign(text, static_cast<size_t>(size));
  return true;
}

bool convert_u32(PyObject* object, uint32_t& out) {
  uint64_t wide = 0;
  if (!convert_u64(object, wide)) return false;
  if (wide > UINT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C unsigned int");
    return false;
  }
  out = static_cast<uint32_t>(wide);
  return true;
}

bool convert_u64(PyObject* object, uint64_t& out) {
  Ref number = Ref::steal(PyNumber_Index(object));
  if (!number) return false;
  const unsigned long long value = PyLong_AsUnsignedLongLong(number.get());
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  out = value;
  return true;
}

bool convert_i64(PyObject* object, int64_t& out) {
  Ref number = Ref::steal(PyNumber_Index(object));
  if (!number) return false;
  const long long value = PyLong_AsLongLong(number.get());
  if (value == -1 && PyErr_Occurred()) return false;
  out = value;
  return true;
}

bool check_holdable(uint64_t count, size_t item_size) {
  if (count <= available_memory() / item_size) return true;
  PyErr_Format(PyExc_MemoryError, "a sequence of %llu items is too long to hold",
               static_cast<unsigned long long>(count));
  return false;
}

bool range_stride(PyObject* range, uint64_t& out) {
  Ref step = Ref::steal(PyObject_GetAttrString(range, "step"));
  Ref magnitude = step ? Ref::steal(PyNumber_Absolute(step.get())) : Ref();
  if (!magnitude) return false;
  out = PyLong_AsUnsignedLongLong(magnitude.get());
  return !(out == static_cast<uint64_t>(-1) && PyErr_Occurred());
}

Ref first_index_outside(PyObject* range, PyObject* low, PyObject* high) {
  Ref start = Ref::steal(PyObject_GetAttrString(range, "start"));
  Ref step = Ref::steal(PyObject_GetAttrString(range, "step"));
  Ref zero = Ref::steal(PyLong_FromLong(0)), one = Ref::steal(PyLong_FromLong(1));
  if (!start || !step || !zero || !one) return {};
  const int rising = PyObject_RichCompareBool(step.get(), zero.get(), Py_GT);
  if (rising < 0) return {};
  // The last index whose item is within the bound the range runs to, then the one after it.
  Ref distance = Ref::steal(PyNumber_Subtract(rising ? high : low, start.get()));
  Ref within = distance ? Ref::steal(PyNumber_FloorDivide(distance.get(), step.get())) : Ref();
  return within ? Ref::steal(PyNumber_Add(within.get(), one.get())) : Ref();
}

bool is_sequence(PyObject* object) {
  static OnceCell<PyObject*> sequence_abc;
  PyObject* const* abc = sequence_abc.get_or_create([]() -> std::optional<PyObject*> {
    Ref module = Ref::steal(PyImport_ImportModule("collections.abc"));
    if (!module) return std::nullopt;
    PyObject* type = PyObject_GetAttrString(module.get(), "Sequence");
    if (!type) return std::nullopt;
    return type;
  });
  if (!abc) return false;
  const int result = PyObject_IsInstance(object, *abc);
  if (result < 0) return false;
  if (result == 0) raise_cast_error(object, "Sequence");
  return result == 1;
}

bool extract_str_or_list(PyObject* object, const char* name, StrOrList& out) {
  const auto one = [&] { return convert_str(object, out.one); };
  const auto many = [&](bool* stopped) {
    out.many = true;
    return convert_sequence(object, out.list, convert_str, stopped);
  };
  return extract_variants(name, "StrOrList", one, many);
}

bool extract_int_or_list(PyObject* object, const char* name, IntOrList& out) {
  const auto one = [&] { return convert_i32(object, out.one); };
  const auto many = [&](bool* stopped) {
    out.many = true;
    return convert_sequence(object, out.list, convert_i32, stopped);
  };
  return extract_variants(name, "IntOrList", one, many);
}

}  // namespace quarn::py
