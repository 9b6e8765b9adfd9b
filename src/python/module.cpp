// The _quarn extension module: created once per process, refused to any interpreter but the
// first, and filled in a fixed order: the class Demo, the module functions, the exception types.
#include <atomic>

#include "python/demo.h"
#include "python/errors.h"
#include "python/module_functions.h"

namespace quarn::py {

namespace {

// Single-phase initialisation with no per-module state. A size of 0 (not -1) makes every
// interpreter call the init function, so that the refusal below is reached.
PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "_quarn", "Python bindings for the Quarn Deadlock demo parser.", 0,
    nullptr, nullptr, nullptr, nullptr, nullptr,
};

std::atomic<int64_t> owner_interpreter{-1};
OnceCell<PyObject*> module_cell;

// Appends the name to __all__ and sets the attribute; steals `value`.
bool add_object(PyObject* module, const char* name, PyObject* value) {
  Ref owned = Ref::steal(value);
  if (!owned) return false;
  PyObject* dict = PyModule_GetDict(module);  // borrowed
  PyObject* all = PyDict_GetItemString(dict, "__all__");  // borrowed
  if (!all) {
    Ref fresh = Ref::steal(PyList_New(0));
    if (!fresh || PyDict_SetItemString(dict, "__all__", fresh.get()) < 0) return false;
    all = fresh.get();
  }
  Ref text = Ref::steal(PyUnicode_FromString(name));
  if (!text || PyList_Append(all, text.get()) < 0) return false;
  return PyModule_AddObjectRef(module, name, owned.get()) == 0;
}

bool module_init(PyObject* module) {
  PyTypeObject* type = demo_type();
  if (!type) return false;
  if (!add_object(module, "Demo", Py_NewRef(reinterpret_cast<PyObject*>(type)))) return false;
  Ref module_name = Ref::steal(PyUnicode_FromString("_quarn"));
  if (!module_name) return false;
  for (std::span<PyMethodDef> functions : {catalog_name_functions(), name_map_functions()})
    for (PyMethodDef& def : functions)
      if (!add_object(module, def.ml_name, PyCFunction_NewEx(&def, module, module_name.get()))) return false;
  for (ModuleException kind : kModuleExceptions) {
    PyObject* exception = module_exception_type(kind);
    if (!exception) return false;
    if (!add_object(module, module_exception_name(kind), Py_NewRef(exception))) return false;
  }
  return true;
}

PyObject* init_module() {
  const int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (id < 0) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "interpreter has no id");
    return nullptr;
  }
  int64_t expected = -1;
  if (!owner_interpreter.compare_exchange_strong(expected, id) && expected != id) {
    PyErr_SetString(PyExc_ImportError,
                    "_quarn does not support subinterpreters: it can be imported only once per "
                    "process, by its first interpreter");
    return nullptr;
  }
  PyObject* const* cell = module_cell.get_or_create([]() -> std::optional<PyObject*> {
    PyObject* module = PyModule_Create(&module_definition);
    if (!module) return std::nullopt;
    if (!module_init(module)) {
      Py_DECREF(module);
      return std::nullopt;
    }
    return module;
  });
  return cell ? Py_NewRef(*cell) : nullptr;
}

}  // namespace

}  // namespace quarn::py

PyMODINIT_FUNC PyInit__quarn() {
  return quarn::py::guarded("the import of _quarn", [] { return quarn::py::init_module(); },
                            nullptr);
}
