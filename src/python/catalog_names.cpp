// `_read_catalog_names`: the five name maps of a quarn-data directory as Python dicts.
#include <filesystem>
#include <optional>
#include <string>

#include "core/catalog/name_catalogs.h"
#include "python/errors.h"
#include "python/module_functions.h"
#include "python/signal_watch.h"

namespace quarn::py {

namespace {

const char* const kParameterNames[] = {"directory"};
const Signature kSignature{"_read_catalog_names()", kParameterNames, 1, 1, 1};

PyObject* py_int(int64_t value) { return PyLong_FromLongLong(value); }
PyObject* py_int(uint32_t value) { return PyLong_FromUnsignedLong(value); }
PyObject* py_int(const std::string& text) {
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// A new dict of the map, items in the map's (ascending key) order.
template <class Key>
Ref names_dict(std::map<Key, std::string>& map) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return {};
  // Each entry is erased once its key and name are in the dict, so a successful call leaves the
  // map empty; an early return leaves the unplaced entries in it.
  for (auto it = map.begin(); it != map.end(); it = map.erase(it)) {
    Ref key = Ref::steal(py_int(it->first));
    Ref name = Ref::steal(
        PyUnicode_FromStringAndSize(it->second.data(), static_cast<Py_ssize_t>(it->second.size())));
    // On any failure the partial dict is dropped and an empty Ref comes back with the Python error
    // still pending, which the caller checks before building the next dict.
    if (!key || !name || PyDict_SetItem(dict.get(), key.get(), name.get()) < 0) return {};
  }
  return dict;
}

PyObject* read_catalog_names(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded(
      "_read_catalog_names()", [&]() -> PyObject* {
        // Holds a borrowed reference to the directory argument, or null until bind_arguments
        // places it.
        PyObject* slots[1] = {nullptr};
        if (!bind_arguments(kSignature, args, nargs, kwnames, slots)) return nullptr;
        std::string directory;
        if (!extract_path_str(slots[0], "directory", directory)) return nullptr;

        auto loaded = interruptible([&](PassInterrupt* interrupt) {
          return load_name_catalogs(std::filesystem::path(directory), interrupt);
        });
        if (!loaded) return nullptr;
        if (!loaded->ok()) return raise(loaded->error());
        NameCatalogs& maps = loaded->value();
        // One at a time: a failed dict leaves an exception set that the next must not run under.
        Ref heroes = names_dict(maps.hero_name_map);
        if (!heroes) return nullptr;
        Ref abilities = names_dict(maps.ability_name_map);
        if (!abilities) return nullptr;
        Ref display_names = names_dict(maps.ability_display_name_map);
        if (!display_names) return nullptr;
        Ref modifiers = names_dict(maps.modifier_name_map);
        if (!modifiers) return nullptr;
        Ref breakables = names_dict(maps.breakable_name_map);
        if (!breakables) return nullptr;
        // PyTuple_Pack takes references of its own, so the tuple keeps the five dicts alive after
        // these Refs drop theirs; the order is heroes, abilities, display names, modifiers,
        // breakables.
        return PyTuple_Pack(5, heroes.get(), abilities.get(), display_names.get(), modifiers.get(),
                            breakables.get());
      },
      nullptr);
}

// The cast through a plain function pointer lets the fast-call function sit in the PyCFunction
// field; METH_FASTCALL | METH_KEYWORDS tells the interpreter its real signature. The "--" line
// gives the function its text signature.
PyMethodDef kFunctions[] = {
    {"_read_catalog_names", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(read_catalog_names)),
     METH_FASTCALL | METH_KEYWORDS,
     "_read_catalog_names(directory)\n--\n\nRead name maps from a verified quarn-data directory. "
     "Acquisition lives in Python's data module."},
};

}  // namespace

// A view of the static table, so it stays valid for as long as the module is loaded.
std::span<PyMethodDef> catalog_name_functions() { return kFunctions; }

}  // namespace quarn::py
