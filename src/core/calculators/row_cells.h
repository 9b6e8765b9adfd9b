// The rows of the calculators' answers, in either of their two forms: an object per row in a JSON
// document, or a row of typed columns in a frame. A list's rows are described once, by an
// `emit_row(sink, row)` that hands the sink every value of the row with its key, in key order;
// the sinks here turn those values into text or into column values by the rules of `Cell`, and a
// frame learns its column names and types by emitting a default row. So the keys, their order and
// how each value is written stand in one place for both forms.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/frame/frame.h"
#include "core/json_writer.h"
#include "core/playback/pass_interrupt.h"

namespace quarn {

// Appends a text to a string column, as valid UTF-8 (the JSON text keeps the bytes as they are).
void append_text(frame::StringViewBuilder& column, std::string_view text);

// What a value of each C++ type becomes: `write` gives its JSON form, `append` adds it to its
// column, of type `Builder`. A `std::string_view` is a static text of the program's own (a unit,
// a status, a stat's name), so it needs no UTF-8 check; owned texts get one. Absent values and
// floats that are not finite are null in both forms.
template <class T>
struct Cell;

template <>
struct Cell<std::string_view> {
  using Builder = frame::StringViewBuilder;
  static void write(std::string& out, std::string_view text) { write_json_string(out, text); }
  static void append(Builder& column, std::string_view text) { column.append(text); }
};

template <>
struct Cell<std::string> {
  using Builder = frame::StringViewBuilder;
  static void write(std::string& out, const std::string& text) { write_json_string(out, text); }
  static void append(Builder& column, const std::string& text) { append_text(column, text); }
};

template <>
struct Cell<std::optional<std::string>> {
  using Builder = frame::StringViewBuilder;
  static void write(std::string& out, const std::optional<std::string>& text) {
    text ? write_json_string(out, *text) : write_json_null(out);
  }
  static void append(Builder& column, const std::optional<std::string>& text) {
    text ? append_text(column, *text) : column.append_null();
  }
};

template <>
struct Cell<std::optional<std::string_view>> {
  using Builder = frame::StringViewBuilder;
  static void write(std::string& out, std::optional<std::string_view> text) {
    text ? write_json_string(out, *text) : write_json_null(out);
  }
  static void append(Builder& column, std::optional<std::string_view> text) {
    text ? column.append(*text) : column.append_null();
  }
};

// Integers of each width, plain or optional.
template <class T, class B>
struct IntegerCell {
  using Builder = B;
  static void write(std::string& out, T value) {
    if constexpr (std::is_signed_v<T>)
      write_json_int(out, value);
    else
      write_json_uint(out, value);
  }
  static void append(Builder& column, T value) { column.append(value); }
};

template <class T, class B>
struct OptionalIntegerCell {
  using Builder = B;
  static void write(std::string& out, const std::optional<T>& value) {
    value ? IntegerCell<T, B>::write(out, *value) : write_json_null(out);
  }
  static void append(Builder& column, const std::optional<T>& value) {
    value ? column.append(*value) : column.append_null();
  }
};

template <> struct Cell<int32_t> : IntegerCell<int32_t, frame::Int32Builder> {};
template <> struct Cell<int64_t> : IntegerCell<int64_t, frame::Int64Builder> {};
template <> struct Cell<uint32_t> : IntegerCell<uint32_t, frame::UInt32Builder> {};
template <> struct Cell<std::optional<uint32_t>>
    : OptionalIntegerCell<uint32_t, frame::UInt32Builder> {};
template <> struct Cell<std::optional<uint64_t>>
    : OptionalIntegerCell<uint64_t, frame::UInt64Builder> {};

template <>
struct Cell<double> {
  using Builder = frame::Float64Builder;
  static void write(std::string& out, double value) { write_json_float(out, value); }
  static void append(Builder& column, double value) {
    std::isfinite(value) ? column.append(value) : column.append_null();
  }
};

template <>
struct Cell<std::optional<double>> {
  using Builder = frame::Float64Builder;
  static void write(std::string& out, const std::optional<double>& value) {
    value ? write_json_float(out, *value) : write_json_null(out);
  }
  static void append(Builder& column, const std::optional<double>& value) {
    value ? Cell<double>::append(column, *value) : column.append_null();
  }
};

template <>
struct Cell<bool> {
  using Builder = frame::BooleanBuilder;
  static void write(std::string& out, bool value) { write_json_bool(out, value); }
  static void append(Builder& column, bool value) { column.append(value); }
};

// One list of a JSON document: its rows as objects separated by commas, without the brackets.
class JsonRows {
 public:
  explicit JsonRows(std::string& out) : out_(out) {}

  template <class Row>
  void add(const Row& row) {
    if (rows_++ > 0) out_.push_back(',');
    out_.push_back('{');
    first_cell_ = true;
    emit_row(*this, row);
    out_.push_back('}');
  }

  // Called by the emitter.
  template <class T>
  void cell(std::string_view key, const T& value) {
    if (!first_cell_) out_.push_back(',');
    first_cell_ = false;
    write_json_string(out_, key);
    out_.push_back(':');
    Cell<T>::write(out_, value);
  }

 private:
  std::string& out_;
  size_t rows_ = 0;
  bool first_cell_ = true;
};

using AnyColumnBuilder =
    std::variant<frame::StringViewBuilder, frame::Int32Builder, frame::Int64Builder,
                 frame::UInt32Builder, frame::UInt64Builder, frame::Float64Builder,
                 frame::BooleanBuilder>;

struct PlannedColumn {
  std::string_view name;
  AnyColumnBuilder builder;
};

// The columns of a list: its emitter's keys with a column of each value's type.
struct ColumnPlan {
  std::vector<PlannedColumn>& columns;

  template <class T>
  void cell(std::string_view key, const T&) {
    columns.push_back({key, AnyColumnBuilder(std::in_place_type<typename Cell<T>::Builder>)});
  }
};

// The bytes a row takes in the columns of a frame: a fixed-width value its width, a text its
// view and, past what a view holds, its bytes.
class ColumnBytes {
 public:
  template <class Row>
  static uint64_t of(const Row& row) {
    ColumnBytes bytes;
    emit_row(bytes, row);
    return bytes.total_;
  }

  // Called by the emitter.
  template <class T>
  void cell(std::string_view, const T& value) {
    if constexpr (std::is_same_v<typename Cell<T>::Builder, frame::StringViewBuilder>) {
      total_ += frame::kViewBytes;
      if (const std::optional<std::string_view> text = text_of(value);
          text && text->size() > frame::kViewInlineBytes)
        total_ += text->size();
    } else {
      total_ += sizeof(value_of(value));
    }
  }

 private:
  static std::optional<std::string_view> text_of(std::string_view text) { return text; }
  template <class T>
  static std::optional<std::string_view> text_of(const std::optional<T>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
  }
  template <class T>
  static T value_of(const T& value) { return value; }
  template <class T>
  static T value_of(const std::optional<T>& value) { return value.value_or(T{}); }

  uint64_t total_ = 0;
};

// One list of an answer as a frame.
template <class Row>
class RowFrame {
 public:
  RowFrame() {
    ColumnPlan plan{columns_};
    emit_row(plan, Row{});
  }

  void add(const Row& row) {
    at_ = 0;
    emit_row(*this, row);
    ++rows_;
  }
  size_t rows() const { return rows_; }

  // Room for `rows` rows in all in each column that keeps its values in one buffer.
  void reserve(size_t rows) {
    for (PlannedColumn& column : columns_)
      std::visit([&](auto& builder) {
        if constexpr (requires { builder.reserve(rows); }) builder.reserve(rows);
      }, column.builder);
  }

  // Called by the emitter; a value of another type than its column's is a broken emitter.
  template <class T>
  void cell(std::string_view, const T& value) {
    Cell<T>::append(std::get<typename Cell<T>::Builder>(columns_[at_++].builder), value);
  }

  // The columns in their order; the rows are handed over, the frame starts empty again. Finishing
  // a column copies its values, so a stop asked through `interrupt` between two columns ends it
  // with nothing.
  std::optional<frame::Frame> finish(PassInterrupt* interrupt) {
    std::vector<frame::NamedColumn> named;
    named.reserve(columns_.size());
    for (PlannedColumn& column : columns_) {
      if (interrupt && interrupt->stop_requested_while_waiting()) return std::nullopt;
      named.push_back({std::string(column.name),
                       std::visit([](auto& builder) { return builder.finish(); }, column.builder)});
    }
    rows_ = 0;
    // Equal lengths and distinct keys: the emitter gives every row every key once.
    return frame::Frame::make(std::move(named)).value();
  }

 private:
  std::vector<PlannedColumn> columns_;
  size_t at_ = 0;
  size_t rows_ = 0;
};

}  // namespace quarn
