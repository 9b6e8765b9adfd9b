// Arguments given as one value or as a list of them: a str or a sequence of str (StrOrList), a
// signed 32-bit int or a sequence of them (IntOrList). A value that neither variant takes raises a
// TypeError that shows why each variant failed.
#pragma once

#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/id_list.h"
#include "core/platform.h"
#include "python/binding.h"

namespace quarn::py {

struct StrOrList {
  bool many = false;
  std::string one;
  std::vector<std::string> list;  // in the order of the Python sequence
};

struct IntOrList {
  bool many = false;
  int32_t one = 0;
  std::vector<int32_t> list;
};

// True for an instance of collections.abc.Sequence; otherwise the cast error is raised.
bool is_sequence(PyObject* object);

// Items converted between two looks for a pending Ctrl-C.
inline constexpr Py_ssize_t kSignalCheckItems = 1 << 16;

// False with "a sequence of N items is too long to hold" (MemoryError) pending when `count` items
// of `item_size` bytes would take more than the memory the process can still have: held, they
// would end the process (the system's out-of-memory kill) rather than fail.
bool check_holdable(uint64_t count, size_t item_size);

// The items of a sequence other than a str, each converted by `convert(PyObject*, T&)`, into
// `out` in the sequence's order. False with the error pending, not yet naming the argument; a
// sequence longer than memory can hold is a MemoryError, raised before any item is read. A
// Ctrl-C stops a long one: then `stopped`, when given, is set, since a signal handler may raise
// any exception and it is never the sequence's fault.
template <class T, class Convert>
bool convert_sequence(PyObject* object, std::vector<T>& out, Convert convert,
                      bool* stopped = nullptr) {
  if (PyUnicode_Check(object)) {
    PyErr_SetString(PyExc_TypeError, "a 'str' cannot be extracted as a list");
    return false;
  }
  if (!is_sequence(object)) return false;
  const Py_ssize_t size = PySequence_Size(object);
  if (size < 0) return false;
  out.clear();
  // Refused before reading any item: a length beyond the machine's memory would otherwise be
  // read item by item until the allocator gives up, if it ever does.
  if (!check_holdable(static_cast<uint64_t>(size), sizeof(T))) return false;
  try {
    out.reserve(static_cast<size_t>(size));
  } catch (const std::exception&) {  // bad_alloc, or length_error past max_size()
    PyErr_Format(PyExc_MemoryError, "a sequence of %zd items is too long to hold", size);
    return false;
  }
  for (Py_ssize_t i = 0; i < size; ++i) {
    if (i % kSignalCheckItems == kSignalCheckItems - 1 && PyErr_CheckSignals() < 0) {
      if (stopped) *stopped = true;
      return false;
    }
    Ref item = Ref::steal(PySequence_GetItem(object, i));
    if (!item) return false;
    T value{};
    if (!convert(item.get(), value)) return false;
    out.push_back(std::move(value));
  }
  return true;
}

// The absolute step of a range of at least two items of a 64-bit type, which therefore fits.
bool range_stride(PyObject* range, uint64_t& out);
// For a range whose first item lies within [low, high] and whose last lies outside: the index of
// its first item outside, on the side the range runs to (a new reference).
Ref first_index_outside(PyObject* range, PyObject* low, PyObject* high);

// A Python range kept by its bounds, as an IdList progression: nothing is spelt out, whatever its
// length (its items are read by Python ints, which reach past sys.maxsize where len() fails). Its
// items convert as convert_sequence's would: when one fails, the first that fails (item 0, or
// the first past T's bounds on the side the range runs to) fails with the same error.
template <class T, class Convert>
bool convert_range(PyObject* object, IdList<T>& out, Convert convert) {
  const int nonempty = PyObject_IsTrue(object);
  if (nonempty <= 0) {
    out = IdList<T>();
    return nonempty == 0;
  }
  const auto item = [&](PyObject* index, T& value) {
    Ref number = Ref::steal(PyObject_GetItem(object, index));
    return number && convert(number.get(), value);
  };
  const auto python_int = [](T value) {
    if constexpr (std::is_signed_v<T>)
      return Ref::steal(PyLong_FromLongLong(value));
    else
      return Ref::steal(PyLong_FromUnsignedLongLong(value));
  };
  Ref first_index = Ref::steal(PyLong_FromLong(0)), last_index = Ref::steal(PyLong_FromLong(-1));
  if (!first_index || !last_index) return false;
  T first{}, last{};
  if (!item(first_index.get(), first)) return false;
  if (!item(last_index.get(), last)) {
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return false;
    PyErr_Clear();
    Ref low = python_int(std::numeric_limits<T>::min());
    Ref high = python_int(std::numeric_limits<T>::max());
    Ref outside = low && high ? first_index_outside(object, low.get(), high.get()) : Ref();
    if (!outside) return false;
    // Should it convert after all, the last item's own error stands.
    if (item(outside.get(), last)) item(last_index.get(), last);
    return false;
  }
  uint64_t stride = 1;
  if (first != last && !range_stride(object, stride)) return false;
  out = IdList<T>::progression(first, last, stride);
  return true;
}

// Converts a method argument; false with TypeError ("argument 'NAME': failed to extract enum
// ...") pending when neither variant takes the value. What stops a conversion rather than refuses
// the value passes as itself: a Ctrl-C's KeyboardInterrupt, and a MemoryError that names the
// argument ("argument 'NAME': a sequence of N items is too long to hold").
bool extract_str_or_list(PyObject* object, const char* name, StrOrList& out);
bool extract_int_or_list(PyObject* object, const char* name, IntOrList& out);

// Item conversions for the list arguments. Integers take any object with an integer conversion
// (numpy integers among them), with the host's own texts for what has none or does not fit.
bool convert_str(PyObject* object, std::string& out);
bool convert_u32(PyObject* object, uint32_t& out);
bool convert_u64(PyObject* object, uint64_t& out);
bool convert_i64(PyObject* object, int64_t& out);

// A non-str sequence whose every item converts; errors name the argument, an item out of range
// (OverflowError) and a sequence too long to hold (MemoryError) included.
template <class T, class Convert>
bool extract_list(PyObject* object, const char* name, std::vector<T>& out, Convert convert) {
  if (convert_sequence(object, out, convert)) return true;
  wrap_sequence_argument_error(name);
  return false;
}

// Ids: None (or an absent argument) leaves `out` empty; a range is kept by its bounds
// (convert_range); any other sequence is spelt out as by extract_list.
template <class T, class Convert>
bool extract_optional_ids(PyObject* object, const char* name, std::optional<IdList<T>>& out,
                          Convert convert) {
  if (!object || object == Py_None) return true;
  if (PyRange_Check(object)) {
    IdList<T> ids;
    if (!convert_range(object, ids, convert)) {
      wrap_sequence_argument_error(name);
      return false;
    }
    out = std::move(ids);
    return true;
  }
  std::vector<T> values;
  if (!extract_list(object, name, values, convert)) return false;
  out = IdList<T>(std::move(values));
  return true;
}

// None (or an absent argument) leaves `out` empty; otherwise as extract_list.
template <class T, class Convert>
bool extract_optional_list(PyObject* object, const char* name, std::optional<std::vector<T>>& out,
                           Convert convert) {
  if (!object || object == Py_None) return true;
  std::vector<T> values;
  if (!extract_list(object, name, values, convert)) return false;
  out = std::move(values);
  return true;
}

}  // namespace quarn::py
