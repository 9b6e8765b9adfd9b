/*
 * Collects the tables that static registration objects hand in, each tagged with a rank, in one
 * function-local list, and flattens them on demand. Each accessor copies the list, stable-sorts it
 * by rank, and walks every table up to its terminator, the entry whose name is null.
 */
#include "python/registry.h"

#include <algorithm>

namespace quarn::py {

namespace {

// One contribution: either a module-function table, or a pair of method and property tables. The
// unused pointers stay null, which the loops below treat as an empty table.
struct Entry {
  int rank;
  PyMethodDef* functions;
  PyMethodDef* methods;
  PyGetSetDef* properties;
};

std::vector<Entry>& entries() {
  static std::vector<Entry> list;  // built before main; function-local so the order of files is moot
  return list;
}

// Sorts a copy, so the stored list keeps its registration order. Because the sort is stable,
// tables of equal rank stay in that order.
std::vector<Entry> sorted() {
  std::vector<Entry> list = entries();
  std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.rank < b.rank; });
  return list;
}

}  // namespace

Registration::Registration(int rank, PyMethodDef* module_functions) {
  entries().push_back({rank, module_functions, nullptr, nullptr});
}

Registration::Registration(int rank, PyMethodDef* methods, PyGetSetDef* properties) {
  entries().push_back({rank, nullptr, methods, properties});
}

// Returns pointers into the registered tables, while the Demo accessors below copy the entries.
std::vector<PyMethodDef*> module_functions() {
  std::vector<PyMethodDef*> out;
  for (const Entry& entry : sorted())
    for (PyMethodDef* def = entry.functions; def && def->ml_name; ++def) out.push_back(def);
  return out;
}

std::vector<PyMethodDef> demo_methods() {
  std::vector<PyMethodDef> out;
  for (const Entry& entry : sorted())
    for (PyMethodDef* def = entry.methods; def && def->ml_name; ++def) out.push_back(*def);
  return out;
}

std::vector<PyGetSetDef> demo_properties() {
  std::vector<PyGetSetDef> out;
  for (const Entry& entry : sorted())
    for (PyGetSetDef* def = entry.properties; def && def->name; ++def) out.push_back(*def);
  return out;
}

}  // namespace quarn::py
