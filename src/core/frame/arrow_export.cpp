/*
 * Turns a Column into the Arrow C data interface structs, recursing into list items. Each exported
 * struct owns a heap SchemaData or ArrayData through private_data. That block holds the strings
 * its format and name point into and the pointer arrays for buffers and children. For arrays it
 * also holds a shared reference to the column, so the buffers outlive the export. The release
 * callbacks free that block and its child, then mark the struct released by clearing release.
 */
#include "core/frame/arrow_export.h"

#include <memory>
#include <vector>

namespace quarn::frame {

namespace {

// Storage that the exported schema's pointers refer to; child_pointer serves as the one-element
// children array of a list.
struct SchemaData {
  std::string format;
  std::string name;
  ArrowSchema child_schema{};
  ArrowSchema* child_pointer = nullptr;
};

// The buffers vector becomes the array's buffers field, in the order the Arrow layout of the
// column's type expects.
struct ArrayData {
  ColumnPtr column;  // keeps every buffer alive
  std::vector<const void*> buffers;
  std::vector<int64_t> buffer_sizes;  // StringView: the length of each text buffer
  ArrowArray child_array{};
  ArrowArray* child_pointer = nullptr;
};

// Consumers may refuse a null pointer for a buffer even when it is empty.
alignas(64) const uint8_t kEmptyBuffer[64] = {};

// An empty vector may return a null data(), so it is replaced by the shared zeroed block.
const void* buffer_of(const std::vector<uint8_t>& bytes) {
  return bytes.empty() ? kEmptyBuffer : bytes.data();
}

// Arrow format strings; a value that matches no case falls through to the null type.
const char* format_of(DataType type) {
  switch (type) {
    case DataType::Int32: return "i";
    case DataType::Int64: return "l";
    case DataType::UInt32: return "I";
    case DataType::UInt64: return "L";
    case DataType::Float32: return "f";
    case DataType::Float64: return "g";
    case DataType::Boolean: return "b";
    case DataType::List: return "+L";   // large list
    case DataType::StringView: return "vu";
  }
  return "n";
}

void release_schema(ArrowSchema* schema) {
  // Null or already released structs are left alone, so a second call does nothing.
  if (!schema || !schema->release) return;
  auto* data = static_cast<SchemaData*>(schema->private_data);
  // The child is released before its owning block is deleted, because the child struct lives
  // inside that block.
  if (data->child_pointer && data->child_schema.release) data->child_schema.release(&data->child_schema);
  delete data;
  schema->release = nullptr;
}

void release_array(ArrowArray* array) {
  if (!array || !array->release) return;
  auto* data = static_cast<ArrayData*>(array->private_data);
  if (data->child_pointer && data->child_array.release) data->child_array.release(&data->child_array);
  delete data;
  array->release = nullptr;
}

void fill_schema(DataType type, DataType item_type, const std::string& name, ArrowSchema* schema,
                 const Column* column) {
  auto data = std::make_unique<SchemaData>();
  data->format = format_of(type);
  data->name = name;
  // List items become a child schema named item, filled before the parent's pointers are set.
  if (type == DataType::List)
    fill_schema(column->child->type, DataType::Int64, "item", &data->child_schema, column->child.get());
  // Ownership passes to the struct only after everything that can throw has run; until then the
  // unique_ptr frees the block.
  SchemaData* raw = data.release();
  *schema = ArrowSchema{};
  schema->format = raw->format.c_str();
  schema->name = raw->name.c_str();
  schema->flags = ARROW_FLAG_NULLABLE;
  if (type == DataType::List) {
    raw->child_pointer = &raw->child_schema;
    schema->n_children = 1;
    schema->children = &raw->child_pointer;
  }
  schema->release = release_schema;
  schema->private_data = raw;
}

void fill_array(const ColumnPtr& column, ArrowArray* array) {
  auto data = std::make_unique<ArrayData>();
  data->column = column;
  // A column without nulls exports a null validity pointer, which the interface allows when
  // null_count is 0.
  const void* validity = column->null_count > 0 ? column->validity.data() : nullptr;
  data->buffers.push_back(validity);
  switch (column->type) {
    case DataType::List:
      // Large-list offsets are 64-bit like Column::offsets, with length + 1 entries.
      data->buffers.push_back(column->offsets.data());
      fill_array(column->child, &data->child_array);
      data->child_pointer = &data->child_array;
      break;
    case DataType::StringView:
      // The views, each text buffer, then the buffers' lengths.
      data->buffers.push_back(buffer_of(column->values));
      for (const std::vector<uint8_t>& buffer : column->buffers) {
        data->buffers.push_back(buffer_of(buffer));
        data->buffer_sizes.push_back(static_cast<int64_t>(buffer.size()));
      }
      // The lengths buffer is present even when there are no text buffers. Example: two text
      // buffers give five buffers: validity, views, two texts, lengths.
      data->buffers.push_back(data->buffer_sizes.empty() ? static_cast<const void*>(kEmptyBuffer)
                                                         : data->buffer_sizes.data());
      break;
    default:
      data->buffers.push_back(buffer_of(column->values));
  }
  ArrayData* raw = data.release();
  *array = ArrowArray{};
  array->length = column->length;
  array->null_count = column->null_count;
  array->n_buffers = static_cast<int64_t>(raw->buffers.size());
  array->buffers = raw->buffers.data();
  if (raw->child_pointer) {
    array->n_children = 1;
    array->children = &raw->child_pointer;
  }
  array->release = release_array;
  array->private_data = raw;
}

}  // namespace

void export_column(const ColumnPtr& column, const std::string& name, ArrowSchema* schema,
                   ArrowArray* array) {
  fill_schema(column->type, DataType::Int64, name, schema, column.get());
  try {
    fill_array(column, array);
  } catch (...) {
    // If the array cannot be built, the schema already filled is released before the exception
    // propagates, so the caller never holds half an export.
    schema->release(schema);
    throw;
  }
}

void move_schema(ArrowSchema* source, ArrowSchema* target) {
  *target = *source;
  // With release cleared on the source, only the target frees the private data.
  source->release = nullptr;
}

void move_array(ArrowArray* source, ArrowArray* target) {
  *target = *source;
  source->release = nullptr;
}

}  // namespace quarn::frame
