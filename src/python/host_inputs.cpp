#include "python/host_inputs.h"

#include "python/errors.h"
#include "python/signal_watch.h"

namespace quarn::py {

namespace {

// What `module.function()` returns; null with the Python error pending.
Ref call_host(const char* module, const char* function) {
  Ref package = Ref::steal(PyImport_ImportModule(module));
  if (!package) return {};
  Ref callable = Ref::steal(PyObject_GetAttrString(package.get(), function));
  if (!callable) return {};
  return Ref::steal(PyObject_CallNoArgs(callable.get()));
}

// The dict that `quarn.function()` returns; null with the Python error pending.
Ref host_dict(const char* function) {
  Ref names = call_host("quarn", function);
  if (names && !PyDict_Check(names.get())) {
    raise_cast_error(names.get(), "dict");
    return {};
  }
  return names;
}

// quarn.breakable_names(): subclass id to name. False with the Python error pending.
bool read_breakable_names(std::map<uint32_t, std::string>& out) {
  Ref names = host_dict("breakable_names");
  if (!names) return false;
  const Py_ssize_t size = PyDict_GET_SIZE(names.get());
  PyObject* key;
  PyObject* value;
  Py_ssize_t position = 0;
  while (PyDict_Next(names.get(), &position, &key, &value)) {
    Ref held_key = Ref::borrow(key), held_value = Ref::borrow(value);
    const unsigned long long id = PyLong_AsUnsignedLongLong(key);
    if (id == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
    if (id > UINT32_MAX) {
      PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C unsigned int");
      return false;
    }
    if (!PyUnicode_Check(value)) {
      raise_cast_error(value, "str");
      return false;
    }
    Py_ssize_t length = 0;
    const char* text = PyUnicode_AsUTF8AndSize(value, &length);
    if (!text) return false;
    out.insert_or_assign(static_cast<uint32_t>(id), std::string(text, static_cast<size_t>(length)));
    if (PyDict_GET_SIZE(names.get()) != size) throw InternalFailure("dictionary changed size during iteration");
  }
  return true;
}

// The modifier value types of the newest catalog, from quarn.data.update().
bool read_modifier_value_types(std::optional<ModifierValueTypeMap>& out) {
  Ref directory = call_host("quarn.data", "update");
  if (!directory) return false;
  std::string path;
  if (!extract_path_str(directory.get(), "path", path)) return false;
  auto types = interruptible(
      [&](PassInterrupt* interrupt) { return load_modifier_value_types(path, interrupt); });
  if (!types) return false;
  if (!types->ok()) {
    raise(types->error());
    return false;
  }
  out = std::move(*types).value();
  return true;
}

}  // namespace

bool fetch_host_inputs(const LoadPlan& plan, HostInputs& inputs) {
  if (plan.breakable_names && !read_breakable_names(inputs.breakable_names)) return false;
  if (plan.modifier_value_types) return read_modifier_value_types(inputs.modifier_value_types);
  return true;
}

bool fetch_hero_names(FlatMap<int64_t, std::string>& out) {
  Ref names = host_dict("hero_names");
  if (!names) return false;
  // A snapshot of the items: converting a key may run Python code that changes the dict, which
  // must not free the key or value being converted.
  Ref items = Ref::steal(PyDict_Items(names.get()));
  if (!items) return false;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    PyObject* item = PyList_GET_ITEM(items.get(), i);  // borrowed from the snapshot
    PyObject* key = PyTuple_GET_ITEM(item, 0);
    PyObject* value = PyTuple_GET_ITEM(item, 1);
    const long long id = PyLong_AsLongLong(key);
    if (id == -1 && PyErr_Occurred()) return false;
    if (!PyUnicode_Check(value)) {
      raise_cast_error(value, "str");
      return false;
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(value, &size);
    if (!text) return false;
    out.insert_or_assign(id, std::string(text, static_cast<size_t>(size)));
  }
  return true;
}

}  // namespace quarn::py
