/*
 * Builds frames from named columns and stacks them end to end. Frame::make checks the lengths and
 * names. concat_columns joins one column from several frames, rebuilding bitmaps, list offsets and
 * view buffer indexes so the result reads as one column. concat_vertical chooses the columns to
 * join and joins them on one or more threads into per-column slots. It then reads the results in
 * column order, so the error returned does not depend on thread timing.
 */
#include "core/frame/frame.h"

#include <algorithm>
#include <cstring>
#include <atomic>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "core/platform.h"

namespace quarn::frame {

namespace {

// Appends count bits from source after the length bits already in bits, repacking them because the
// join point need not fall on a byte boundary; all_set stands for a part without a bitmap, whose
// rows are all valid. Example: at length 5, three set bits land on bits 5, 6 and 7 of the last
// byte, and a fourth bit starts a new byte.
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
    // Columns are checked in order, so the first one that is missing, differs in length from
    // column 0, or repeats an earlier name decides the error; names are compared pair by pair.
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
  // The height comes from the first column; a frame with no columns has height 0.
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
  // A single part is returned as it is, shared rather than copied.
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
  size_t bytes = 0;
  for (const auto& part : parts) bytes += part->values.size();
  out->values.reserve(bytes);
  // A bitmap is built only if some part has nulls; parts without a bitmap contribute all-valid
  // bits.
  if (out->null_count > 0) {
    out->validity.reserve(static_cast<size_t>((out->length + 7) / 8));
    int64_t length = 0;
    for (const auto& part : parts)
      append_bits(out->validity, length, part->validity, part->length, part->validity.empty());
  }
  switch (type) {
    case DataType::Boolean: {
      int64_t length = 0;
      // Boolean values are repacked bit by bit for the same reason as the validity bits.
      for (const auto& part : parts) append_bits(out->values, length, part->values, part->length, false);
      break;
    }
    case DataType::List: {
      out->offsets.reserve(static_cast<size_t>(out->length) + 1);
      out->offsets.push_back(0);
      std::vector<ColumnPtr> children;
      for (const auto& part : parts) {
        // Each part's offsets are rebased onto the end of the output. Example: parts with offsets
        // [0, 2, 5] and [0, 1, 3] give [0, 2, 5, 6, 8].
        const int64_t base = out->offsets.back() - part->offsets.front();
        for (size_t i = 1; i < part->offsets.size(); ++i) out->offsets.push_back(part->offsets[i] + base);
        children.push_back(part->child);
      }
      // The items are joined recursively, and an error there fails the whole column.
      out->child = QUARN_TRY(concat_columns(children));
      break;
    }
    case DataType::StringView:
      // The texts' buffers follow one another: a part's long views move by the buffers before it.
      for (const auto& part : parts) {
        const auto shift = static_cast<int32_t>(out->buffers.size());
        const size_t first = out->values.size();
        out->values.insert(out->values.end(), part->values.begin(), part->values.end());
        // Only long views carry a buffer index; inline views, nulls among them, stay as they are.
        // Example: with two buffers before this part, a view pointing to the part's buffer 0 now
        // points to buffer 2. The first part has shift 0 and is not walked.
        for (size_t at = first; shift > 0 && at < out->values.size(); at += kViewBytes) {
          int32_t length = 0, buffer = 0;
          std::memcpy(&length, &out->values[at], sizeof length);
          if (static_cast<size_t>(length) <= kViewInlineBytes) continue;
          std::memcpy(&buffer, &out->values[at + 8], sizeof buffer);
          buffer += shift;
          std::memcpy(&out->values[at + 8], &buffer, sizeof buffer);
        }
        // The part's buffers follow the earlier ones, so the shifted indexes reach them.
        out->buffers.insert(out->buffers.end(), part->buffers.begin(), part->buffers.end());
      }
      break;
    default:
      for (const auto& part : parts) out->values.insert(out->values.end(), part->values.begin(), part->values.end());
  }
  return ColumnPtr(out);
}

Result<Frame, FrameError> concat_vertical(const std::vector<Frame>& frames, size_t threads) {
  if (frames.empty()) return Frame();
  const auto& first = frames[0].columns();
  // Column by column, the first mismatch of shape or name, checked before any joining.
  size_t matching = first.size();
  // A frame of another width stops the check at column 0; otherwise matching is the first column
  // whose name differs in any frame.
  for (size_t c = 0; c < first.size() && matching == first.size(); ++c)
    for (const auto& frame : frames)
      if (frame.width() != first.size() || frame.columns()[c].name != first[c].name) {
        matching = c;
        break;
      }

  // One slot per column, each written by exactly one worker, so the slots need no lock.
  std::vector<std::optional<Result<ColumnPtr, FrameError>>> joined(matching);
  const auto join = [&](size_t c) {
    std::vector<ColumnPtr> parts;
    parts.reserve(frames.size());
    for (const auto& frame : frames) parts.push_back(frame.columns()[c].column);
    joined[c].emplace(concat_columns(parts));
  };
  // Small frames are not worth a thread.
  constexpr int64_t kValuesPerThread = int64_t{1} << 18;
  int64_t values = 0;
  for (const auto& frame : frames) values += frame.height() * static_cast<int64_t>(frame.width());
  // Threads are capped by the request, the column count and the data size. Example: three frames
  // of 100000 rows and 10 columns hold 3000000 values; 3000000 / 262144 + 1 = 12, so a request of
  // 16 yields 10 threads.
  threads = std::min({threads, matching, static_cast<size_t>(values / kValuesPerThread) + 1});
  if (threads < 2) {
    for (size_t c = 0; c < matching; ++c) join(c);
  } else {
    // Workers take column indexes from this counter until every column is taken or a worker has
    // failed.
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    const auto work = [&] {
      prepare_worker_thread();
      try {
        for (size_t c; (c = next.fetch_add(1)) < matching && !failed.load();) join(c);
      } catch (...) {  // out of memory: handed to the calling thread
        // Only the first exception is kept; later ones are dropped.
        if (!failed.exchange(true)) failure = std::current_exception();
      }
    };
    {
      std::vector<std::jthread> helpers;
      helpers.reserve(threads - 1);
      // If the system cannot start a thread, fewer helpers run; the calling thread always works as
      // well.
      for (size_t i = 1; i < threads; ++i) {
        try {
          helpers.emplace_back(work);
        } catch (const std::system_error&) {
          break;  // the threads that did start, and this one, share the columns
        }
      }
      work();
    }
    // The helpers were joined at the end of the block above, so the slots and the failure are
    // final here.
    if (failure) std::rethrow_exception(failure);
  }

  std::vector<NamedColumn> columns;
  columns.reserve(matching);
  for (size_t c = 0; c < matching; ++c) {
    // Results are read in column order, so the error returned is that of the first failing column,
    // whichever thread finished first.
    if (!joined[c]->ok()) return std::move(*joined[c]).take_err();
    columns.push_back({first[c].name, std::move(*joined[c]).value()});
  }
  // Columns before the mismatch are joined first, so a type error among them is reported ahead of
  // the name mismatch.
  if (matching < first.size()) return make_err(FrameError{"cannot stack frames whose columns differ"});
  return Frame::make(std::move(columns));
}

}  // namespace quarn::frame
