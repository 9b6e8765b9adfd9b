// Export of columns through the Arrow C data interface. The exported array keeps its column alive
// through its private data; `release` is the only hook and needs no interpreter lock, so the
// consumer may release from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "core/frame/column.h"

#ifndef ARROW_C_DATA_INTERFACE
#define ARROW_C_DATA_INTERFACE

#define ARROW_FLAG_DICTIONARY_ORDERED 1
#define ARROW_FLAG_NULLABLE 2
#define ARROW_FLAG_MAP_KEYS_SORTED 4

struct ArrowSchema {
  const char* format;
  const char* name;
  const char* metadata;
  int64_t flags;
  int64_t n_children;
  struct ArrowSchema** children;
  struct ArrowSchema* dictionary;
  void (*release)(struct ArrowSchema*);
  void* private_data;
};

struct ArrowArray {
  int64_t length;
  int64_t null_count;
  int64_t offset;
  int64_t n_buffers;
  int64_t n_children;
  const void** buffers;
  struct ArrowArray** children;
  struct ArrowArray* dictionary;
  void (*release)(struct ArrowArray*);
  void* private_data;
};

#endif  // ARROW_C_DATA_INTERFACE

namespace quarn::frame {

// Fills `schema` (type and field name) and `array` (buffers shared with the column). Both must be
// released by their consumer. Throws only std::bad_alloc.
void export_column(const ColumnPtr& column, const std::string& name, ArrowSchema* schema,
                   ArrowArray* array);

// Moves an exported struct, leaving the source released-looking (its `release` cleared).
void move_schema(ArrowSchema* source, ArrowSchema* target);
void move_array(ArrowArray* source, ArrowArray* target);

}  // namespace quarn::frame
