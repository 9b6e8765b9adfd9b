// The `Demo` type object, built once from the member table, and the hold of a member call.
#include <vector>

#include "python/demo.h"

namespace quarn::py {

namespace {

// The first line and the "\n--\n\n" after it form the signature that help() and inspect show; the
// rest is the docstring body.
const char kDemoDoc[] =
    "Demo(path, *, preload=True)\n--\n\n"
    "A Deadlock demo file.\n"
    "\n"
    "Args:\n"
    "    path: Path to the demo file.\n"
    "    preload: Load kills, damage, and abilities together (default True).\n"
    "        Set False to read only the header and file info now, and each dataset\n"
    "        on first access. The first Demo of a process also imports Polars,\n"
    "        once (about 0.15 s and 40 MB).\n"
    "\n"
    "Raises:\n"
    "    FileNotFoundError: If the file does not exist (another OSError when it\n"
    "        cannot be read or is not a regular file).\n"
    "    DemoHeaderError: If the file header has no build number or map name.\n"
    "    DemoInfoError: If the file info has no playback ticks or time.\n"
    "    InvalidDemoError: If the file is not a valid demo file.\n"
    "    DemoMessageError: With preload, if a kill or damage message cannot be\n"
    "        decoded.\n"
    "\n"
    "The four demo errors are separate types: DemoHeaderError, DemoInfoError\n"
    "and DemoMessageError are not InvalidDemoErrors.";

// Deletes the session, then frees the memory. The atomic's destructor is called by hand because
// the object lives in tp_alloc memory, not in memory from a C++ new expression.
void demo_dealloc(PyObject* self) {
  auto* demo = reinterpret_cast<DemoObject*>(self);
  PyTypeObject* type = Py_TYPE(self);
  delete demo->session;
  demo->session = nullptr;
  demo->borrow.~atomic();
  type->tp_free(self);
  // Instances of a heap type hold a reference to it, and that reference is dropped here after
  // tp_free.
  Py_DECREF(type);
}

// Owns the method and property arrays that the type points into; create_type allocates it and
// never frees it.
struct TypeParts {
  std::vector<PyMethodDef> methods;
  std::vector<PyGetSetDef> properties;
};

// Holds the created type, so that the type is built once.
OnceCell<PyTypeObject*> type_cell;

std::optional<PyTypeObject*> create_type() {
  // The tables must outlive the type: it keeps pointers into them.
  auto* parts = new TypeParts{demo_methods(), demo_properties()};
  // demo_methods and demo_properties return tables without the null end entry, so the end entry is
  // appended here.
  parts->methods.push_back({nullptr, nullptr, 0, nullptr});
  parts->properties.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
  PyType_Slot slots[] = {
      {Py_tp_doc, const_cast<char*>(kDemoDoc)},
      {Py_tp_new, reinterpret_cast<void*>(demo_new)},
      {Py_tp_dealloc, reinterpret_cast<void*>(demo_dealloc)},
      {Py_tp_repr, reinterpret_cast<void*>(demo_text)},
      {Py_tp_str, reinterpret_cast<void*>(demo_text)},
      {Py_tp_methods, parts->methods.data()},
      {Py_tp_getset, parts->properties.data()},
      {0, nullptr},
  };
  // Named after the module that holds it, so that help() and error texts say _quarn.Demo. Not a
  // base type, no instance dictionary, no weak references, not tracked by the cyclic collector.
  PyType_Spec spec = {"_quarn.Demo", static_cast<int>(sizeof(DemoObject)), 0, Py_TPFLAGS_DEFAULT, slots};
  PyObject* type = PyType_FromSpec(&spec);
  // On failure the original error is wrapped: it is fetched and normalized, a RuntimeError takes
  // its place, and the original becomes that RuntimeError's __cause__, as raise ... from would do.
  if (!type) {
    PyObject *error_type, *value, *traceback;
    PyErr_Fetch(&error_type, &value, &traceback);
    PyErr_NormalizeException(&error_type, &value, &traceback);
    Ref cause = Ref::steal(value);
    Py_XDECREF(error_type);
    Py_XDECREF(traceback);
    PyErr_SetString(PyExc_RuntimeError, "An error occurred while initializing class Demo");
    PyObject *wrapper_type, *wrapper, *wrapper_traceback;
    PyErr_Fetch(&wrapper_type, &wrapper, &wrapper_traceback);
    PyErr_NormalizeException(&wrapper_type, &wrapper, &wrapper_traceback);
    // PyException_SetCause steals the reference, which is why the Ref is released.
    if (cause) PyException_SetCause(wrapper, cause.release());
    PyErr_Restore(wrapper_type, wrapper, wrapper_traceback);
    return std::nullopt;
  }
  return reinterpret_cast<PyTypeObject*>(type);
}

}  // namespace

// Null when the type could not be created.
PyTypeObject* demo_type() {
  PyTypeObject* const* cell = type_cell.get_or_create(create_type);
  return cell ? *cell : nullptr;
}

// An exclusive hold releases by writing 0, since -1 was the only value it allowed; a shared hold
// takes away only its own count.
Borrow::~Borrow() {
  if (!demo_) return;
  if (hold_ == Hold::Exclusive)
    demo_->borrow.store(0, std::memory_order_release);
  else
    demo_->borrow.fetch_sub(1, std::memory_order_release);
}

bool Borrow::acquire(DemoObject* demo, Hold hold) {
  // The relaxed load seeds the shared path's compare-exchange; the exclusive path does not use it.
  int64_t current = demo->borrow.load(std::memory_order_relaxed);
  if (hold == Hold::Exclusive) {
    int64_t expected = 0;
    // An exclusive hold succeeds only from 0, the free state, and writes -1; any current holder,
    // shared or exclusive, makes it fail at once.
    if (!demo->borrow.compare_exchange_strong(expected, -1, std::memory_order_acquire)) {
      PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
      return false;
    }
  } else {
    // A shared hold adds one unless an exclusive hold is in place. A failed compare_exchange_weak
    // reloads current and retries, so 2 still becomes 3 after another thread changed it in
    // between.
    do {
      if (current == -1) {
        PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
        return false;
      }
    } while (!demo->borrow.compare_exchange_weak(current, current + 1, std::memory_order_acquire,
                                                 std::memory_order_relaxed));
  }
  // Set only on success, so the destructor releases nothing after a failed acquire.
  demo_ = demo;
  hold_ = hold;
  return true;
}

DemoObject* as_demo(PyObject* self) {
  PyTypeObject* type = demo_type();
  // A type that cannot be created is reported as unraisable, and the call is abandoned by throwing
  // InternalFailure.
  if (!type) {
    PyErr_WriteUnraisable(nullptr);
    throw InternalFailure("An error occurred while initializing class Demo");
  }
  if (!PyObject_TypeCheck(self, type)) {
    raise_cast_error(self, "Demo");
    return nullptr;
  }
  return reinterpret_cast<DemoObject*>(self);
}

}  // namespace quarn::py
