// The text form of a Demo and the list of dataset names.
#include <climits>
#include <cstdlib>

#include "core/datasets/dataset_table.h"
#include "python/demo.h"

namespace quarn::py {

namespace {

// The canonical absolute path, or the path as given when it no longer resolves.
std::string display_path(const std::string& path) {
  // c_str() would cut the path at the embedded NUL, so realpath would resolve a different path.
  // Such a path is shown exactly as given.
  if (path.find('\0') != std::string::npos) return path;
  // With a null buffer realpath allocates the result with malloc, which is why it is released with
  // std::free below.
  char* resolved = ::realpath(path.c_str(), nullptr);
  // A path that no longer exists, or cannot be resolved, is shown as stored.
  if (!resolved) return path;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

PyObject* available_datasets(PyObject*, PyObject*) {
  return guarded(
      []() -> PyObject* {
        const std::vector<std::string_view> names = dataset_names();
        // The list is created at full length and each slot filled in turn. If a name fails midway,
        // `list` releases the partly filled list, whose empty slots are still null.
        Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(names.size())));
        if (!list) return nullptr;
        for (size_t i = 0; i < names.size(); ++i) {
          PyObject* name = PyUnicode_FromStringAndSize(names[i].data(),
                                                       static_cast<Py_ssize_t>(names[i].size()));
          if (!name) return nullptr;
          PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), name);  // steals `name`
        }
        return list.release();
      },
      nullptr);
}

// The null entry ends the table, as the CPython method-table convention requires.
PyMethodDef methods[] = {
    {"available_datasets", available_datasets, METH_NOARGS | METH_STATIC,
     "available_datasets()\n--\n\nReturn the list of dataset names that can be passed to ``load()`` "
     "or accessed as properties.\n\nReturns:\n    A list of valid dataset name strings."},
    {nullptr, nullptr, 0, nullptr},
};

QUARN_DEMO_MEMBERS(60, methods, nullptr);

}  // namespace

PyObject* demo_text(PyObject* self) {
  return guarded(
      [&]() -> PyObject* {
        DemoObject* demo = as_demo(self);
        if (!demo) return nullptr;
        Borrow borrow;
        // The shared hold is taken before the record is read and is released when `borrow` goes
        // out of scope.
        if (!borrow.acquire(demo, Hold::Shared)) return nullptr;
        const DemoRecord& record = *demo->record;
        // Example result: Demo(path="/data/match.dem", ticks=1234), with the path resolved by
        // display_path.
        std::string text = "Demo(path=\"" + display_path(record.path) + "\", ticks=" +
                           std::to_string(record.total_ticks) + ")";
        return str_from_utf8_lossy(text);
      },
      nullptr);
}

}  // namespace quarn::py
