// How the source files of the module contribute to it: each file registers its table of module
// functions, or of `Demo` methods and properties, under a rank that fixes its place in the
// module's order. Registration happens during static initialisation, before any import.
//
//   static PyMethodDef functions[] = {{"name", ..., METH_NOARGS, doc}, {nullptr}};
//   QUARN_MODULE_FUNCTIONS(kRankNameMaps, functions);
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <vector>

namespace quarn::py {

// Ranks of the module functions: `_read_catalog_names` first, then the name maps.
inline constexpr int kRankCatalogNames = 10;
inline constexpr int kRankNameMaps = 20;

struct Registration {
  Registration(int rank, PyMethodDef* module_functions);       // null-terminated table
  Registration(int rank, PyMethodDef* methods, PyGetSetDef* properties);  // either may be null
};

// The registered tables flattened in rank order (then registration order), without terminators.
std::vector<PyMethodDef*> module_functions();
std::vector<PyMethodDef> demo_methods();
std::vector<PyGetSetDef> demo_properties();

}  // namespace quarn::py

#define QUARN_REGISTRY_CONCAT2(a, b) a##b
#define QUARN_REGISTRY_CONCAT(a, b) QUARN_REGISTRY_CONCAT2(a, b)
#define QUARN_MODULE_FUNCTIONS(rank, table) \
  static const ::quarn::py::Registration QUARN_REGISTRY_CONCAT(quarn_registration_, __LINE__)(rank, table)
#define QUARN_DEMO_MEMBERS(rank, methods, properties)                                       \
  static const ::quarn::py::Registration QUARN_REGISTRY_CONCAT(quarn_registration_, __LINE__)( \
      rank, methods, properties)
