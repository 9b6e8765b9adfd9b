// A test-only extension built from the module's own sources: it hands frames of every column type
// to Polars, and converts one-or-list arguments, so the tests can check what Python receives.
#include "core/frame/frame.h"
#include "python/arg_types.h"
#include "python/binding.h"
#include "python/frame_handover.h"

using namespace quarn;
using namespace quarn::frame;

namespace {

// Every third row (i % 3 == 2) is null in every column, and the values stretch each type: i64
// needs more than 32 bits, u32 lies above the int32 range and u64 above the uint32 range, and the
// texts carry non-ASCII bytes. With rows = 3 this gives two value rows and one null row.
Frame all_types(int rows) {
  Int32Builder i32;
  Int64Builder i64;
  UInt32Builder u32;
  UInt64Builder u64;
  Float32Builder f32;
  Float64Builder f64;
  BooleanBuilder flags;
  StringViewBuilder text;
  StringViewBuilder views;
  ListBuilder<Int32Builder> int_lists;
  ListBuilder<StringViewBuilder> text_lists;
  for (int i = 0; i < rows; ++i) {
    const bool null = i % 3 == 2;
    null ? i32.append_null() : i32.append(int32_t{-i});
    null ? i64.append_null() : i64.append(int64_t{1} << (32 + i));
    null ? u32.append_null() : u32.append(uint32_t{4000000000u} + static_cast<uint32_t>(i));
    null ? u64.append_null() : u64.append(uint64_t{76561198000000000ull} + static_cast<uint64_t>(i));
    null ? f32.append_null() : f32.append(0.5f + static_cast<float>(i));
    null ? f64.append_null() : f64.append(0.1 + static_cast<double>(i));
    null ? flags.append_null() : flags.append(i % 2 == 0);
    null ? text.append_null() : text.append(std::string("name\xc3\xa9") + std::to_string(i));
    // Inline and buffered texts, alternately.
    if (null)
      views.append_null();
    else
      views.append(std::string(i % 2 ? "a longer text \xc3\xa9 " : "short ") + std::to_string(i));
    if (null) {
      int_lists.append_null();
      text_lists.append_null();
    } else {
      // Row i of int_list holds 0 to i−1, so row 0 is an empty but non-null list; text_list holds
      // one item per non-null row.
      for (int k = 0; k < i; ++k) int_lists.items().append(int32_t{k});
      int_lists.close_row();
      text_lists.items().append("t" + std::to_string(i));
      text_lists.close_row();
    }
  }
  return Frame::make({{"i32", i32.finish()},
                      {"i64", i64.finish()},
                      {"u32", u32.finish()},
                      {"u64", u64.finish()},
                      {"f32", f32.finish()},
                      {"f64", f64.finish()},
                      {"flag", flags.finish()},
                      {"text", text.finish()},
                      {"view", views.finish()},
                      {"int_list", int_lists.finish()},
                      {"text_list", text_lists.finish()}})
      .value();
}

PyObject* sample(PyObject*, PyObject* arg) {
  const long rows = PyLong_AsLong(arg);
  // PyLong_AsLong returns −1 both for a real −1 and on error, so the error indicator decides; a
  // negative count gives a frame with no rows because the loop never runs.
  if (rows == -1 && PyErr_Occurred()) return nullptr;
  return py::frame_to_polars(all_types(static_cast<int>(rows)));
}

// One frame handed over twice: two DataFrames over the same column buffers.
PyObject* twice(PyObject*, PyObject* arg) {
  const long rows = PyLong_AsLong(arg);
  if (rows == -1 && PyErr_Occurred()) return nullptr;
  const Frame frame = all_types(static_cast<int>(rows));
  // steal takes ownership of the new reference, and a null from either conversion is returned as
  // this function's failure; PyTuple_Pack takes its own references to both items.
  py::Ref first = py::Ref::steal(py::frame_to_polars(frame));
  if (!first) return nullptr;
  py::Ref second = py::Ref::steal(py::frame_to_polars(frame));
  if (!second) return nullptr;
  return PyTuple_Pack(2, first.get(), second.get());
}

PyObject* stacked(PyObject*, PyObject*) {
  // Pieces of 4, 0 and 3 rows give 7 rows with an empty frame in the middle; values restart in the
  // last piece, so the nulls fall at rows 2 and 6.
  auto joined = concat_vertical({all_types(4), all_types(0), all_types(3)});
  return py::frame_to_polars(joined.value());
}

PyObject* no_columns(PyObject*, PyObject*) { return py::frame_to_polars(Frame()); }

PyObject* str_or_list(PyObject*, PyObject* arg) {
  py::StrOrList value;
  if (!py::extract_str_or_list(arg, "datasets", value)) return nullptr;
  // s# passes the length, so the text needs no ending NUL and keeps any embedded one; the result
  // is ("one", text) or ("many", list), and O takes its own reference to the list.
  if (!value.many) return Py_BuildValue("(ss#)", "one", value.one.data(), static_cast<Py_ssize_t>(value.one.size()));
  py::Ref list = py::Ref::steal(PyList_New(0));
  for (const auto& item : value.list) {
    py::Ref text = py::Ref::steal(PyUnicode_FromStringAndSize(item.data(), static_cast<Py_ssize_t>(item.size())));
    if (!text || PyList_Append(list.get(), text.get()) < 0) return nullptr;
  }
  return Py_BuildValue("(sO)", "many", list.get());
}

PyObject* int_or_list(PyObject*, PyObject* arg) {
  py::IntOrList value;
  if (!py::extract_int_or_list(arg, "ticks", value)) return nullptr;
  if (!value.many) return Py_BuildValue("(si)", "one", value.one);
  py::Ref list = py::Ref::steal(PyList_New(0));
  for (int32_t item : value.list) {
    py::Ref number = py::Ref::steal(PyLong_FromLong(item));
    if (!number || PyList_Append(list.get(), number.get()) < 0) return nullptr;
  }
  return Py_BuildValue("(sO)", "many", list.get());
}

// A long UTF-8 text as the stat calculators hand their documents over.
PyObject* long_str(PyObject*, PyObject* arg) {
  char* data = nullptr;
  Py_ssize_t size = 0;
  // PyBytes_AsStringAndSize fails on anything but bytes; data points into the bytes object's
  // buffer, which the caller holds for the whole call.
  if (PyBytes_AsStringAndSize(arg, &data, &size) < 0) return nullptr;
  return py::str_from_long_utf8(std::string_view(data, static_cast<size_t>(size)));
}

// METH_O functions receive the single argument and METH_NOARGS ones a null second parameter; the
// all-null entry ends the table.
PyMethodDef methods[] = {
    {"str_or_list", str_or_list, METH_O, nullptr},
    {"int_or_list", int_or_list, METH_O, nullptr},
    {"sample", sample, METH_O, nullptr},
    {"twice", twice, METH_O, nullptr},
    {"stacked", stacked, METH_NOARGS, nullptr},
    {"no_columns", no_columns, METH_NOARGS, nullptr},
    {"long_str", long_str, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// A module size of −1 declares that the module keeps no per-interpreter state.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "_probe", nullptr, -1, methods};

}  // namespace

// The init function must be named PyInit_ plus the module name _probe for the import to find it.
PyMODINIT_FUNC PyInit__probe() { return PyModule_Create(&definition); }
