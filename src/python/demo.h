// The Python class `Demo`: its object layout, its type object and the entry into its members
// (argument conversion, receiver check, borrow) that every member goes through. A Demo holds one
// core session (core/session/demo_session.h); its members are listed in demo_members.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/session/demo_session.h"
#include "python/binding.h"
#include "python/errors.h"

namespace quarn::py {

struct DemoObject {
  PyObject_HEAD
  DemoSession* session;
  std::atomic<int64_t> borrow;  // 0 free, n > 0 shared users, -1 one exclusive user
};

// The type object (borrowed), created on first use; null with an error pending.
PyTypeObject* demo_type();

// The type slots and the members, from the one table of demo_members.cpp.
PyObject* demo_new(PyTypeObject* type, PyObject* args, PyObject* kwargs);
PyObject* demo_text(PyObject* self);
std::vector<PyMethodDef> demo_methods();
std::vector<PyGetSetDef> demo_properties();

enum class Hold { Shared, Exclusive };

// A hold on a Demo for one member call. Conflicts fail at once instead of waiting: members keep
// their hold while the interpreter lock is released and other threads run.
class Borrow {
 public:
  Borrow() = default;
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  ~Borrow();
  // False with RuntimeError pending on a conflict.
  bool acquire(DemoObject* demo, Hold hold);

 private:
  DemoObject* demo_ = nullptr;
  Hold hold_ = Hold::Shared;
};

// `self` as a Demo, or null with TypeError pending.
DemoObject* as_demo(PyObject* self);

// The receiver check and the hold that every member takes before its body runs on the session.
template <class F>
PyObject* run_on_demo(PyObject* self, Hold hold, F&& body) {
  DemoObject* demo = as_demo(self);
  if (!demo) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(demo, hold)) return nullptr;
  return body(*demo->session);
}

// A property: `Body` is `static PyObject* get(DemoSession&)`, `Body::hold` its hold. Its closure
// is its qualified name ("Demo.players"), which a MemoryError names.
template <class Body>
PyObject* demo_getter(PyObject* self, void* closure) {
  return guarded(
      static_cast<const char*>(closure),
      [&]() -> PyObject* { return run_on_demo(self, Body::hold, Body::get); }, nullptr);
}

// A method without arguments: `static PyObject* run(DemoSession&)`, `Body::where` its name.
template <class Body>
PyObject* demo_method_noargs(PyObject* self, PyObject*) {
  return guarded(
      Body::where, [&]() -> PyObject* { return run_on_demo(self, Body::hold, Body::run); },
      nullptr);
}

// A method with arguments (fast call with keywords): `Body::signature`, `Body::where` (its
// qualified name), a `Body::Args` struct, `static bool convert(PyObject** slots, Args&)` and
// `static PyObject* run(DemoSession&, Args&)`.
// Arguments are converted before the receiver check and the hold, for the members whose
// conversion comes first (the clock conversions, _player_states).
template <class Body>
PyObject* demo_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded(
      Body::where, [&]() -> PyObject* {
        PyObject* slots[Body::signature.total + 1];
        if (!bind_arguments(Body::signature, args, nargs, kwnames, slots)) return nullptr;
        typename Body::Args values{};
        if (!Body::convert(slots, values)) return nullptr;
        return run_on_demo(self, Body::hold,
                           [&](DemoSession& session) { return Body::run(session, values); });
      },
      nullptr);
}

// The same for the members that take their hold before converting their arguments (the stat
// calculators, _snapshots, _player_positions): a conflicting hold is reported before any
// argument's type.
template <class Body>
PyObject* demo_method_held_first(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  return guarded(
      Body::where, [&]() -> PyObject* {
        PyObject* slots[Body::signature.total + 1];
        if (!bind_arguments(Body::signature, args, nargs, kwnames, slots)) return nullptr;
        return run_on_demo(self, Body::hold, [&](DemoSession& session) -> PyObject* {
          typename Body::Args values{};
          if (!Body::convert(slots, values)) return nullptr;
          return Body::run(session, values);
        });
      },
      nullptr);
}

}  // namespace quarn::py
