// Arguments given as one value or as a list of them: a str or a sequence of str (StrOrList), a
// signed 32-bit int or a sequence of them (IntOrList). A failed conversion raises a TypeError
// that shows why each variant failed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Converts a method argument; false with TypeError ("argument 'NAME': failed to extract enum
// ...") pending, or another exception unchanged.
// True for an instance of collections.abc.Sequence; otherwise the cast error is raised.
bool is_sequence(PyObject* object);

bool extract_str_or_list(PyObject* object, const char* name, StrOrList& out);
bool extract_int_or_list(PyObject* object, const char* name, IntOrList& out);

}  // namespace quarn::py
