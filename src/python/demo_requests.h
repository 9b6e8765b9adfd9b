// The Demo's members that take a request of several arguments: `_snapshots`, `_player_positions`,
// `_player_states` and the three stat calculators, each as a JSON document and as frames. Each
// converts its arguments, takes its hold on the Demo, runs its core call with the interpreter lock
// released (Ctrl-C stops it) and hands the result over. Listed with the other members in
// demo_members.cpp.
#pragma once

#include "python/binding.h"

namespace quarn::py {

PyObject* demo_snapshots(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* demo_player_positions(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames);
PyObject* demo_player_states(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames);
PyObject* demo_hero_stats(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* demo_ability_stats(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames);
PyObject* demo_imbues(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* demo_hero_stat_frames(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames);
PyObject* demo_ability_stat_frames(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames);
PyObject* demo_imbue_frames(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames);

}  // namespace quarn::py
