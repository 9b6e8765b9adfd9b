#include "core/frame/column.h"

namespace quarn::frame {

const char* data_type_name(DataType type) {
  switch (type) {
    case DataType::Int32: return "Int32";
    case DataType::Int64: return "Int64";
    case DataType::UInt32: return "UInt32";
    case DataType::UInt64: return "UInt64";
    case DataType::Float32: return "Float32";
    case DataType::Boolean: return "Boolean";
    case DataType::String: return "String";
    case DataType::List: return "List";
  }
  return "unknown";
}

void ValidityBuilder::append(bool valid) {
  if (!valid && nulls_ == 0) bits_.assign(static_cast<size_t>((length_ + 8) / 8), 0xff);
  if (!valid) ++nulls_;
  if (nulls_ > 0) {
    const auto byte = static_cast<size_t>(length_ >> 3);
    if (byte >= bits_.size()) bits_.push_back(0xff);
    const auto mask = static_cast<uint8_t>(1u << (length_ & 7));
    bits_[byte] = valid ? (bits_[byte] | mask) : (bits_[byte] & ~mask);
  }
  ++length_;
}

void ValidityBuilder::finish_into(Column& column, int64_t length) {
  column.null_count = nulls_;
  if (nulls_ > 0) {
    bits_.resize(static_cast<size_t>((length + 7) / 8), 0);
    column.validity = std::move(bits_);
  }
  *this = ValidityBuilder();
}

void BooleanBuilder::append(bool value) {
  if ((length_ & 7) == 0) bits_.push_back(0);
  if (value) bits_.back() |= static_cast<uint8_t>(1u << (length_ & 7));
  ++length_;
  validity_.append(true);
}

void BooleanBuilder::append_null() {
  if ((length_ & 7) == 0) bits_.push_back(0);
  ++length_;
  validity_.append(false);
}

ColumnPtr BooleanBuilder::finish() {
  auto column = std::make_shared<Column>();
  column->type = DataType::Boolean;
  column->length = length_;
  column->values = std::move(bits_);
  validity_.finish_into(*column, length_);
  *this = BooleanBuilder();
  return column;
}

void StringBuilder::append(std::string_view text) {
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  offsets_.push_back(static_cast<int64_t>(bytes_.size()));
  validity_.append(true);
}

void StringBuilder::append_null() {
  offsets_.push_back(static_cast<int64_t>(bytes_.size()));
  validity_.append(false);
}

ColumnPtr StringBuilder::finish() {
  auto column = std::make_shared<Column>();
  column->type = DataType::String;
  column->length = length();
  column->values = std::move(bytes_);
  column->offsets = std::move(offsets_);
  validity_.finish_into(*column, column->length);
  *this = StringBuilder();
  return column;
}

ColumnPtr empty_column(DataType type, DataType item_type) {
  auto column = std::make_shared<Column>();
  column->type = type;
  if (type == DataType::String || type == DataType::List) column->offsets.push_back(0);
  if (type == DataType::List) column->child = empty_column(item_type);
  return column;
}

}  // namespace quarn::frame
