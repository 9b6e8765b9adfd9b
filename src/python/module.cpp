// The _quarn extension module. Its Python surface grows with the Demo object; for now it is
// an empty module so that the package imports and the build is exercised end to end.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace {

PyModuleDef quarn_module = {
    PyModuleDef_HEAD_INIT, "_quarn", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__quarn() { return PyModule_Create(&quarn_module); }
