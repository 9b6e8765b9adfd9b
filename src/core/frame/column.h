// Column tables in the Arrow memory layout: typed columns with validity bitmaps, UTF-8 string
// columns as 16-byte views, and list columns with 64-bit offsets. A built column is immutable and
// shared by every frame that holds it, so copying a frame copies pointers, never buffers.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::frame {

enum class DataType : uint8_t {
  Int32,
  Int64,
  UInt32,
  UInt64,
  Float32,
  Float64,
  Boolean,
  List,
  StringView,  // the layout Polars keeps its own strings in, so it takes them without a copy
};

// The name of the type that Python receives (a StringView column is a Polars String).
const char* data_type_name(DataType type);

struct Column {
  DataType type = DataType::Int64;
  int64_t length = 0;
  int64_t null_count = 0;
  std::vector<uint8_t> validity;  // one bit per row, least significant first; empty: no nulls
  std::vector<uint8_t> values;    // fixed-width values, packed bits (Boolean) or 16-byte views
                                  // (StringView)
  std::vector<int64_t> offsets;   // List: length + 1 entries
  std::shared_ptr<const Column> child;  // List: the concatenated items
  // StringView: the UTF-8 of the texts longer than a view holds, which the views point into.
  std::vector<std::vector<uint8_t>> buffers;

  bool is_valid(int64_t row) const {
    return validity.empty() || (validity[static_cast<size_t>(row >> 3)] >> (row & 7)) & 1;
  }
  template <class T>
  T value(int64_t row) const {
    T out;
    std::memcpy(&out, values.data() + static_cast<size_t>(row) * sizeof(T), sizeof(T));
    return out;
  }
  bool bool_value(int64_t row) const {
    return (values[static_cast<size_t>(row >> 3)] >> (row & 7)) & 1;
  }
  std::string_view string_value(int64_t row) const;  // StringView
};

// A StringView view: the length, then up to 12 bytes of text inline, or the first four bytes,
// the buffer's index and the offset in it.
inline constexpr size_t kViewBytes = 16;
inline constexpr size_t kViewInlineBytes = 12;

using ColumnPtr = std::shared_ptr<const Column>;

// The validity bitmap of a column under construction; stays empty until the first null.
class ValidityBuilder {
 public:
  void append(bool valid);
  void finish_into(Column& column, int64_t length);

 private:
  std::vector<uint8_t> bits_;
  int64_t length_ = 0;
  int64_t nulls_ = 0;
};

template <class T>
struct PrimitiveType;
template <> struct PrimitiveType<int32_t> { static constexpr DataType type = DataType::Int32; };
template <> struct PrimitiveType<int64_t> { static constexpr DataType type = DataType::Int64; };
template <> struct PrimitiveType<uint32_t> { static constexpr DataType type = DataType::UInt32; };
template <> struct PrimitiveType<uint64_t> { static constexpr DataType type = DataType::UInt64; };
template <> struct PrimitiveType<float> { static constexpr DataType type = DataType::Float32; };
template <> struct PrimitiveType<double> { static constexpr DataType type = DataType::Float64; };

template <class T>
class PrimitiveBuilder {
 public:
  void reserve(size_t rows) { values_.reserve(rows); }
  void append(T value) {
    values_.push_back(value);
    validity_.append(true);
  }
  void append_null() {
    values_.push_back(T{});
    validity_.append(false);
  }
  void append(std::optional<T> value) { value ? append(*value) : append_null(); }
  int64_t length() const { return static_cast<int64_t>(values_.size()); }

  ColumnPtr finish() {
    auto column = std::make_shared<Column>();
    column->type = PrimitiveType<T>::type;
    column->length = length();
    column->values.resize(values_.size() * sizeof(T));
    if (!values_.empty()) std::memcpy(column->values.data(), values_.data(), column->values.size());
    validity_.finish_into(*column, column->length);
    *this = PrimitiveBuilder();
    return column;
  }

 private:
  std::vector<T> values_;
  ValidityBuilder validity_;
};

using Int32Builder = PrimitiveBuilder<int32_t>;
using Int64Builder = PrimitiveBuilder<int64_t>;
using UInt32Builder = PrimitiveBuilder<uint32_t>;
using UInt64Builder = PrimitiveBuilder<uint64_t>;
using Float32Builder = PrimitiveBuilder<float>;
using Float64Builder = PrimitiveBuilder<double>;

class BooleanBuilder {
 public:
  void append(bool value);
  void append_null();
  void append(std::optional<bool> value) { value ? append(*value) : append_null(); }
  int64_t length() const { return length_; }
  ColumnPtr finish();

 private:
  std::vector<uint8_t> bits_;
  int64_t length_ = 0;
  ValidityBuilder validity_;
};

// Strings as views: a text of up to 12 bytes lives in its view, a longer one is copied into a
// buffer of the column's own (a column never points into the replay file). The buffers are filled
// one after another and never moved, so a growing column copies only its views.
class StringViewBuilder {
 public:
  void reserve(size_t rows) { views_.reserve(rows * kViewBytes); }
  void append(std::string_view text);
  void append_null();
  void append_optional(const std::optional<std::string>& text) {
    text ? append(*text) : append_null();
  }
  int64_t length() const { return static_cast<int64_t>(views_.size() / kViewBytes); }
  ColumnPtr finish();

 private:
  std::vector<uint8_t> views_;
  std::vector<std::vector<uint8_t>> buffers_;
  size_t next_buffer_bytes_ = size_t{64} << 10;
  ValidityBuilder validity_;
};

// A list column: append the items of a row to `items()`, then close the row.
template <class ItemBuilder>
class ListBuilder {
 public:
  ListBuilder() { offsets_.push_back(0); }
  ItemBuilder& items() { return items_; }
  void close_row() {
    offsets_.push_back(items_.length());
    validity_.append(true);
  }
  void append_null() {
    offsets_.push_back(items_.length());
    validity_.append(false);
  }
  int64_t length() const { return static_cast<int64_t>(offsets_.size()) - 1; }

  ColumnPtr finish() {
    auto column = std::make_shared<Column>();
    column->type = DataType::List;
    column->length = length();
    column->offsets = std::move(offsets_);
    column->child = items_.finish();
    validity_.finish_into(*column, column->length);
    *this = ListBuilder();
    return column;
  }

 private:
  ItemBuilder items_;
  std::vector<int64_t> offsets_;
  ValidityBuilder validity_;
};

// An empty column of a type; a list column's items take `item_type`.
ColumnPtr empty_column(DataType type, DataType item_type = DataType::Int64);

}  // namespace quarn::frame
