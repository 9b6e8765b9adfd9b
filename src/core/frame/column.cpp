/*
 * Implements the out-of-line parts of the column builders and readers. Each builder appends rows
 * into its own vectors plus a ValidityBuilder. finish() then moves them into a new shared Column
 * and resets the builder to empty, so it can start the next column.
 */
#include "core/frame/column.h"

#include <algorithm>
#include <stdexcept>

namespace quarn::frame {

const char* data_type_name(DataType type) {
  switch (type) {
    case DataType::Int32: return "Int32";
    case DataType::Int64: return "Int64";
    case DataType::UInt32: return "UInt32";
    case DataType::UInt64: return "UInt64";
    case DataType::Float32: return "Float32";
    case DataType::Float64: return "Float64";
    case DataType::Boolean: return "Boolean";
    case DataType::List: return "List";
    case DataType::StringView: return "String";
  }
  return "unknown";
}

void ValidityBuilder::append(bool valid) {
  // The first null creates an all-ones bitmap covering every earlier row and the current one.
  // Example: a first null at length_ 10 gives (10 + 8) / 8 = 2 bytes, rows 0 to 15 set, and row 10
  // is then cleared in byte 1.
  if (!valid && nulls_ == 0) bits_.assign(static_cast<size_t>((length_ + 8) / 8), 0xff);
  if (!valid) ++nulls_;
  if (nulls_ > 0) {
    const auto byte = static_cast<size_t>(length_ >> 3);
    // Once the bitmap exists, each row that starts a new byte adds a byte preset to valid.
    if (byte >= bits_.size()) bits_.push_back(0xff);
    const auto mask = static_cast<uint8_t>(1u << (length_ & 7));
    bits_[byte] = valid ? (bits_[byte] | mask) : (bits_[byte] & ~mask);
  }
  ++length_;
}

void ValidityBuilder::finish_into(Column& column, int64_t length) {
  column.null_count = nulls_;
  if (nulls_ > 0) {
    // Fits the bitmap to exactly the given rows, padding with zero bits.
    bits_.resize(static_cast<size_t>((length + 7) / 8), 0);
    column.validity = std::move(bits_);
  }
  *this = ValidityBuilder();
}

void BooleanBuilder::append(bool value) {
  // A new byte starts at every multiple of eight rows; a null row keeps value bit 0.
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

std::string_view Column::string_value(int64_t row) const {
  const uint8_t* view = values.data() + static_cast<size_t>(row) * kViewBytes;
  int32_t length = 0;
  std::memcpy(&length, view, sizeof length);
  const auto size = static_cast<size_t>(length);
  // A view of up to 12 bytes holds its text right after the length; a longer one gives a buffer
  // index at byte 8 and an offset at byte 12.
  if (size <= kViewInlineBytes) return {reinterpret_cast<const char*>(view + 4), size};
  int32_t buffer = 0, offset = 0;
  std::memcpy(&buffer, view + 8, sizeof buffer);
  std::memcpy(&offset, view + 12, sizeof offset);
  return {reinterpret_cast<const char*>(buffers[static_cast<size_t>(buffer)].data()) + offset, size};
}

void StringViewBuilder::append(std::string_view text) {
  // Views count in 32 bits, and so do a buffer's offsets.
  constexpr size_t kMaxBufferBytes = size_t{16} << 20;
  // Longer texts are refused because the view stores the length as an int32.
  if (text.size() > static_cast<size_t>(INT32_MAX)) throw std::length_error("text too long for a view");
  uint8_t view[kViewBytes] = {};
  const auto length = static_cast<int32_t>(text.size());
  std::memcpy(view, &length, sizeof length);
  if (text.size() <= kViewInlineBytes) {
    if (!text.empty()) std::memcpy(view + 4, text.data(), text.size());
  } else {
    // A new buffer starts when the current one lacks the spare capacity, so insert never
    // reallocates a buffer that already holds text. Its capacity is the text's size or the next
    // size, whichever is larger; the next size doubles from 64 KiB (64, 128, 256 KiB and so on) up
    // to 16 MiB.
    if (buffers_.empty() || buffers_.back().capacity() - buffers_.back().size() < text.size()) {
      std::vector<uint8_t> buffer;
      buffer.reserve(std::max(next_buffer_bytes_, text.size()));
      next_buffer_bytes_ = std::min(next_buffer_bytes_ * 2, kMaxBufferBytes);
      buffers_.push_back(std::move(buffer));
    }
    std::vector<uint8_t>& buffer = buffers_.back();
    const auto index = static_cast<int32_t>(buffers_.size() - 1);
    const auto offset = static_cast<int32_t>(buffer.size());
    buffer.insert(buffer.end(), text.begin(), text.end());
    // The first four bytes of a long text stay in the view as a prefix.
    std::memcpy(view + 4, text.data(), 4);
    std::memcpy(view + 8, &index, sizeof index);
    std::memcpy(view + 12, &offset, sizeof offset);
  }
  views_.insert(views_.end(), view, view + kViewBytes);
  validity_.append(true);
}

void StringViewBuilder::append_null() {
  // A null row is an all-zero view, which reads back as an empty inline text.
  views_.insert(views_.end(), kViewBytes, 0);
  validity_.append(false);
}

ColumnPtr StringViewBuilder::finish() {
  auto column = std::make_shared<Column>();
  column->type = DataType::StringView;
  column->length = length();
  column->values = std::move(views_);
  column->buffers = std::move(buffers_);
  validity_.finish_into(*column, column->length);
  *this = StringViewBuilder();
  return column;
}

ColumnPtr empty_column(DataType type, DataType item_type) {
  auto column = std::make_shared<Column>();
  column->type = type;
  if (type == DataType::List) {
    column->offsets.push_back(0);
    // An empty list still has one offset, 0, and an empty child of the item type.
    column->child = empty_column(item_type);
  }
  return column;
}

}  // namespace quarn::frame
