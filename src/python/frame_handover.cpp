/*
 * Hands a frame to Polars one column at a time. frame_to_polars wraps each named column in a
 * ColumnExport object, passes it to polars.Series, and finally builds polars.DataFrame from the
 * list of Series. Each call of __arrow_c_array__ exports the column into a new ArrowSchema and
 * ArrowArray and returns them as two named capsules. Their destructors release whatever the
 * consumer did not move out. The ColumnExport type is made once through a OnceCell and owns heap
 * copies of the column pointer and name, which dealloc frees.
 */
#include "python/frame_handover.h"

#include <new>
#include <string>

#include "core/frame/arrow_export.h"

namespace quarn::py {

namespace {

// One column offered to Polars through the PyCapsule interface of the Arrow C data interface.
struct ColumnExport {
  PyObject_HEAD
  frame::ColumnPtr* column;
  std::string* name;
};

void schema_capsule_destructor(PyObject* capsule) {
  auto* schema = static_cast<ArrowSchema*>(PyCapsule_GetPointer(capsule, "arrow_schema"));
  if (!schema) return;
  if (schema->release) schema->release(schema);  // only what the consumer did not take
  delete schema;
}

void array_capsule_destructor(PyObject* capsule) {
  auto* array = static_cast<ArrowArray*>(PyCapsule_GetPointer(capsule, "arrow_array"));
  if (!array) return;
  // A consumer that moved the array out leaves release null, so only an untaken export is released
  // here; the struct itself is deleted either way.
  if (array->release) array->release(array);
  delete array;
}

PyObject* arrow_c_array(PyObject* self, PyObject* const*, Py_ssize_t, PyObject*) {
  // A requested schema is ignored: the column is offered in its own type, which the consumer
  // may cast.
  return guarded(
      "the export of a column to Polars", [&]() -> PyObject* {
        auto* holder = reinterpret_cast<ColumnExport*>(self);
        auto schema = std::make_unique<ArrowSchema>();
        auto array = std::make_unique<ArrowArray>();
        frame::export_column(*holder->column, *holder->name, schema.get(), array.get());
        // From here the capsule owns the schema. If creating it fails, the schema is released and
        // deleted by hand, and the array, still in its unique_ptr, is released and then freed when
        // that pointer goes out of scope.
        ArrowSchema* raw_schema = schema.release();
        Ref schema_capsule = Ref::steal(PyCapsule_New(raw_schema, "arrow_schema", schema_capsule_destructor));
        if (!schema_capsule) {
          raw_schema->release(raw_schema);
          delete raw_schema;
          array->release(array.get());
          return nullptr;
        }
        ArrowArray* raw_array = array.release();
        Ref array_capsule = Ref::steal(PyCapsule_New(raw_array, "arrow_array", array_capsule_destructor));
        // schema_capsule is dropped on this return, and its destructor frees the schema.
        if (!array_capsule) {
          raw_array->release(raw_array);
          delete raw_array;
          return nullptr;
        }
        // The tuple takes its own references to both capsules; if packing fails, dropping the Refs
        // runs both capsule destructors.
        return PyTuple_Pack(2, schema_capsule.get(), array_capsule.get());
      },
      nullptr);
}

void column_export_dealloc(PyObject* self) {
  auto* holder = reinterpret_cast<ColumnExport*>(self);
  delete holder->column;
  delete holder->name;
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  // Instances of a heap type made by PyType_FromSpec hold a reference to it, which is given back
  // after the memory is freed.
  Py_DECREF(type);
}

PyMethodDef column_export_methods[] = {
    {"__arrow_c_array__", reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(arrow_c_array)),
     METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

OnceCell<PyTypeObject*> column_export_cell;

PyTypeObject* column_export_type() {
  PyTypeObject* const* cell = column_export_cell.get_or_create([]() -> std::optional<PyTypeObject*> {
    PyType_Slot slots[] = {
        {Py_tp_dealloc, reinterpret_cast<void*>(column_export_dealloc)},
        {Py_tp_methods, column_export_methods},
        {0, nullptr},
    };
    // Only made here, with its column set: one made from Python would hand out a null column.
    PyType_Spec spec = {"_quarn.ColumnExport", static_cast<int>(sizeof(ColumnExport)), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, slots};
    PyObject* type = PyType_FromSpec(&spec);
    if (!type) return std::nullopt;
    return reinterpret_cast<PyTypeObject*>(type);
  });
  return cell ? *cell : nullptr;
}

Ref make_column_export(const frame::NamedColumn& named) {
  PyTypeObject* type = column_export_type();
  if (!type) return {};
  Ref object = Ref::steal(type->tp_alloc(type, 0));
  if (!object) return {};
  auto* holder = reinterpret_cast<ColumnExport*>(object.get());
  holder->column = new frame::ColumnPtr(named.column);
  holder->name = new std::string(named.name);
  return object;
}

}  // namespace

bool load_polars() {
  // The module stays in sys.modules after the local reference drops, so later imports find it
  // already loaded.
  Ref polars = Ref::steal(PyImport_ImportModule("polars"));
  return static_cast<bool>(polars);
}

PyObject* frame_to_polars(const frame::Frame& frame) {
  Ref polars = Ref::steal(PyImport_ImportModule("polars"));
  if (!polars) return nullptr;
  Ref series_type = Ref::steal(PyObject_GetAttrString(polars.get(), "Series"));
  Ref frame_type = Ref::steal(PyObject_GetAttrString(polars.get(), "DataFrame"));
  if (!series_type || !frame_type) return nullptr;
  Ref series_list = Ref::steal(PyList_New(0));
  if (!series_list) return nullptr;
  for (const frame::NamedColumn& named : frame.columns()) {
    Ref exported = make_column_export(named);
    if (!exported) return nullptr;
    Ref series = Ref::steal(PyObject_CallOneArg(series_type.get(), exported.get()));
    if (!series || PyList_Append(series_list.get(), series.get()) < 0) return nullptr;
  }
  return PyObject_CallOneArg(frame_type.get(), series_list.get());
}

}  // namespace quarn::py
