// `Demo.load` and the 22 dataset properties: each property loads its dataset on first use and
// hands a copy of the cached frame to Polars.
#include <cstdint>
#include <string>
#include <vector>

#include "python/dataset_access.h"
#include "python/demo.h"
#include "python/frame_handover.h"

namespace quarn::py {

namespace {

// Raises the error and returns null, so that an entry point can report a failure in one statement.
PyObject* raise(const PyError& error) {
  error.raise();
  return nullptr;
}

PyObject* get_dataset(PyObject* self, void* closure) {
  // The closure is no real pointer: dataset_properties stores the DatasetId as an integer cast to
  // void*, and this cast recovers it.
  const auto id = static_cast<DatasetId>(reinterpret_cast<uintptr_t>(closure));
  return guarded(
      [&]() -> PyObject* {
        // The hold is exclusive, since loading writes the record's dataset cache.
        return run_on_demo(self, Hold::Exclusive, [&](DemoRecord& record) -> PyObject* {
          const DatasetId ids[] = {id};
          if (auto error = ensure_datasets_loaded(record, ids)) return raise(*error);
          auto frame = take_cached_dataset(record, id);
          if (!frame) return raise(frame.error());
          return frame_to_polars(*frame);
        });
      },
      nullptr);
}

PyObject* load(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded(
      [&]() -> PyObject* {
        // Keywords are refused outright; dataset names are taken only as positional arguments.
        if (kwnames && PyTuple_GET_SIZE(kwnames) > 0) {
          PyErr_SetString(PyExc_TypeError, "load() takes no keyword arguments");
          return nullptr;
        }
        // PyVectorcall_NARGS strips the offset flag from nargs and leaves the real argument count.
        const Py_ssize_t count = PyVectorcall_NARGS(nargs);
        return run_on_demo(self, Hold::Exclusive, [&](DemoRecord& record) -> PyObject* {
          std::vector<std::string> names(static_cast<size_t>(count));
          // Every argument is converted to str before any name is parsed, so a non-str argument is
          // reported ahead of an unknown name.
          for (Py_ssize_t i = 0; i < count; ++i)
            if (!extract_str(args[i], "datasets", names[static_cast<size_t>(i)])) return nullptr;
          std::vector<DatasetId> ids;
          ids.reserve(names.size());
          for (const std::string& name : names) {
            auto id = parse_dataset_name(name);
            if (!id) return raise(id.error());
            ids.push_back(*id);
          }
          // All the ids go to one call, so datasets requested together share their passes.
          if (auto error = ensure_datasets_loaded(record, ids)) return raise(*error);
          Py_RETURN_NONE;
        });
      },
      nullptr);
}

// Every dataset of the table as a property, in the table's order; the texts outlive the type.
PyGetSetDef* dataset_properties() {
  // Kept static because each PyGetSetDef holds raw pointers into these strings for as long as the
  // type lives.
  static std::vector<std::string> names, docs;
  static std::vector<PyGetSetDef> defs;
  for (const DatasetSpec& spec : dataset_table()) {
    names.push_back(property_name(spec));
    docs.push_back(property_doc(spec));
  }
  // Pointers are taken only after names and docs are complete, so no later push_back moves the
  // strings they point into.
  for (size_t i = 0; i < names.size(); ++i) {
    void* id = reinterpret_cast<void*>(static_cast<uintptr_t>(dataset_table()[i].id));
    defs.push_back({names[i].c_str(), get_dataset, nullptr, docs[i].c_str(), id});
  }
  // The null entry ends the table.
  defs.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
  return defs.data();
}

PyMethodDef methods[] = {
    {"load", reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(load)),
     METH_FASTCALL | METH_KEYWORDS,
     "load($self, *datasets)\n--\n\n"
     "Load and cache one or more datasets using compatible parser passes.\n\n"
     "Already-loaded datasets are skipped. Event/entity datasets requested\n"
     "together share one filtered pass; snapshot datasets share one parallel\n"
     "keyframe-segmented pass, including when both groups are requested."},
    {nullptr, nullptr, 0, nullptr},
};

// After the Demo's own properties, before the outcome getters (80) and the clock ones (81).
QUARN_DEMO_MEMBERS(70, methods, dataset_properties());

}  // namespace

}  // namespace quarn::py
