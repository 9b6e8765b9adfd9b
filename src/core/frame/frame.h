// A frame: named columns of equal length. Copies share the column buffers.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/frame/column.h"
#include "core/out_of_memory.h"
#include "demo_format/result.h"

namespace quarn::frame {

struct FrameError {
  std::string message;
};

// Memory ran out while a frame was built: the failed allocation, named by what was being built.
class FrameOutOfMemory : public OutOfMemory {
 public:
  using OutOfMemory::OutOfMemory;
};

struct NamedColumn {
  std::string name;
  ColumnPtr column;
};

class Frame {
 public:
  Frame() = default;

  // Fails when the columns differ in length, a name repeats or a column is missing.
  static Result<Frame, FrameError> make(std::vector<NamedColumn> columns);

  int64_t height() const { return height_; }
  size_t width() const { return columns_.size(); }
  const std::vector<NamedColumn>& columns() const { return columns_; }
  // The column of that name, or null.
  const Column* find(std::string_view name) const;

 private:
  std::vector<NamedColumn> columns_;
  int64_t height_ = 0;
};

// Joins columns of one type end to end.
Result<ColumnPtr, FrameError> concat_columns(const std::vector<ColumnPtr>& parts);

// Stacks frames with the same column names and types, in order. No frames gives an empty frame.
// Large frames have their columns joined on up to `threads` threads of this call; the result and
// the error (that of the first failing column) are the same whatever the number.
Result<Frame, FrameError> concat_vertical(const std::vector<Frame>& frames, size_t threads = 1);

}  // namespace quarn::frame
