#include "core/frame/frame.h"

#include <algorithm>

namespace quarn::frame {

namespace {

void append_bits(std::vector<uint8_t>& bits, int64_t& length, const std::vector<uint8_t>& source,
                 int64_t count, bool all_set) {
  for (int64_t i = 0; i < count; ++i, ++length) {
    if ((length & 7) == 0) bits.push_back(0);
    const bool set = all_set || ((source[static_cast<size_t>(i >> 3)] >> (i & 7)) & 1);
    if (set) bits.back() |= static_cast<uint8_t>(1u << (length & 7));
  }
}

}  // namespace

Result<Frame, FrameError> Frame::make(std::vector<NamedColumn> columns) {
  Frame frame;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (!columns[i].column) return make_err(FrameError{"column '" + columns[i].name + "' is missing"});
    if (i > 0 && columns[i].column->length != columns[0].column->length)
      return make_err(FrameError{"could not create a new DataFrame: height of column '" +
                                 columns[i].name + "' (" +
                                 std::to_string(columns[i].column->length) +
                                 ") does not match height of column '" + columns[0].name + "' (" +
                                 std::to_string(columns[0].column->length) + ")"});
    for (size_t j = 0; j < i; ++j)
      if (columns[j].name == columns[i].name)
        return make_err(FrameError{"column with name '" + columns[i].name + "' has more than one occurrence"});
  }
  frame.height_ = columns.empty() ? 0 : columns[0].column->length;
  frame.columns_ = std::move(columns);
  return frame;
}

const Column* Frame::find(std::string_view name) const {
  for (const auto& named : columns_)
    if (named.name == name) return named.column.get();
  return nullptr;
}

Result<ColumnPtr, FrameError> concat_columns(const std::vector<ColumnPtr>& parts) {
  if (parts.empty()) return make_err(FrameError{"nothing to concatenate"});
  if (parts.size() == 1) return parts[0];
  const DataType type = parts[0]->type;
  auto out = std::make_shared<Column>();
  out->type = type;
  for (const auto& part : parts) {
    if (part->type != type)
      return make_err(FrameError{std::string("cannot concatenate a ") + data_type_name(part->type) +
                                 " column to a " + data_type_name(type) + " column"});
    out->length += part->length;
    out->null_count += part->null_count;
  }
  if (out->null_count > 0) {
    int64_t length = 0;
    for (const auto& part : parts)
      append_bits(out->validity, length, part->validity, part->length, part->validity.empty());
  }
  switch (type) {
    case DataType::Boolean: {
      int64_t length = 0;
      for (const auto& part : parts) append_bits(out->values, length, part->values, part->length, false);
      break;
    }
    case DataType::String:
    case DataType::List: {
      out->offsets.push_back(0);
      std::vector<ColumnPtr> children;
      for (const auto& part : parts) {
        const int64_t base = out->offsets.back() - part->offsets.front();
        for (size_t i = 1; i < part->offsets.size(); ++i) out->offsets.push_back(part->offsets[i] + base);
        if (type == DataType::String)
          out->values.insert(out->values.end(), part->values.begin() + part->offsets.front(),
                             part->values.begin() + part->offsets.back());
        else
          children.push_back(part->child);
      }
      if (type == DataType::List) out->child = QUARN_TRY(concat_columns(children));
      break;
    }
    default:
      for (const auto& part : parts) out->values.insert(out->values.end(), part->values.begin(), part->values.end());
  }
  return ColumnPtr(out);
}

Result<Frame, FrameError> concat_vertical(const std::vector<Frame>& frames) {
  if (frames.empty()) return Frame();
  const auto& first = frames[0].columns();
  std::vector<NamedColumn> columns;
  for (size_t c = 0; c < first.size(); ++c) {
    std::vector<ColumnPtr> parts;
    for (const auto& frame : frames) {
      if (frame.width() != first.size() || frame.columns()[c].name != first[c].name)
        return make_err(FrameError{"cannot stack frames whose columns differ"});
      parts.push_back(frame.columns()[c].column);
    }
    columns.push_back({first[c].name, QUARN_TRY(concat_columns(parts))});
  }
  return Frame::make(std::move(columns));
}

}  // namespace quarn::frame
