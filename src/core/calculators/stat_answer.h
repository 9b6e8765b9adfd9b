// Where a calculator's answer goes while the replay produces it: its two lists (values and
// contributions, or bindings and effects) are handed over a tick at a time and written at once,
// either into the JSON document of the private methods or into the two frames of the public
// calls. Both are written by the lists' emitters (row_cells.h), so they hold the same rows in the
// same order; neither keeps the rows as records.
#pragma once

#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/calculators/row_cells.h"
#include "core/catalog/core_error.h"
#include "core/frame/frame.h"
#include "core/hero_stats/stat_context.h"
#include "core/hero_stats/stat_kinds.h"

namespace quarn {

// What a calculator makes of a request that selects nothing (no ticks, or no stats): the
// documents refuse it; the frames answer it with every column and no row, without reading the
// catalog or the replay, as the public calls answer an empty selection.
enum class EmptySelection { Refused, Answered };

template <class First, class Second>
class StatAnswer {
 public:
  StatAnswer() = default;
  StatAnswer(const StatAnswer&) = delete;
  StatAnswer& operator=(const StatAnswer&) = delete;
  virtual ~StatAnswer() = default;
  virtual void add_first(std::span<const First> rows) = 0;
  virtual void add_second(std::span<const Second> rows) = 0;
  // Room for `rows` more first-list rows of `bytes` (row_bytes) in all, taken at once: grown by
  // doubling, the answer would map up to twice what it holds.
  virtual void reserve_first(uint64_t rows, uint64_t bytes) = 0;
  // The bytes a first-list row takes in this form of the answer.
  virtual uint64_t row_bytes(const First& row) const = 0;
  // The memory the answer would still take, up to its hand-over to Python, for more first-list
  // rows of `bytes` (row_bytes) in all.
  virtual uint64_t bytes_to_add(uint64_t bytes) const = 0;
};

// What the "metadata" object says.
struct StatMetadata {
  std::optional<StatMode> mode;  // left out of the object when there is none
  std::string_view data_version;
  std::string_view snapshot_version;
  std::string_view source_commit;
  std::span<const Ruleset* const> rulesets;
};

// The metadata of a stat report (hero or ability stats), which keeps it beside its rows.
template <class Report>
StatMetadata metadata_of(const Report& report) {
  return {report.mode, report.data_version, report.snapshot_version, report.source_commit,
          report.rulesets};
}

// The "metadata" object: "mode", "data_version", "snapshot_version", "source_commit" and
// "rulesets".
void write_stat_metadata(std::string& out, const StatMetadata& metadata);

// {"<first>":[...],"<second>":[...],"metadata":{...}}, compact. The first list is written into
// the document as it comes, the second beside it until the end.
template <class First, class Second>
class DocumentAnswer final : public StatAnswer<First, Second> {
 public:
  DocumentAnswer(std::string_view first_key, std::string_view second_key)
      : second_key_(second_key) {
    document_.push_back('{');
    write_json_string(document_, first_key);
    document_ += ":[";
  }

  void add_first(std::span<const First> rows) override {
    for (const First& row : rows) first_.add(row);
  }
  void add_second(std::span<const Second> rows) override {
    for (const Second& row : rows) second_.add(row);
  }
  // With room for the document's end too, which would else copy the whole of it.
  void reserve_first(uint64_t, uint64_t bytes) override {
    constexpr size_t kEndBytes = 4096;  // the metadata, and the keys around it
    document_.reserve(document_.size() + bytes + second_text_.size() + kEndBytes);
  }
  uint64_t row_bytes(const First& row) const override {
    std::string text;
    JsonRows(text).add(row);
    return text.size() + 1;  // and the comma before it
  }
  // The text, and Python's copy of the whole document (twice the text of one tick's rows, as
  // measured).
  uint64_t bytes_to_add(uint64_t bytes) const override {
    return bytes + document_.size() + second_text_.size() + bytes;
  }

  std::string finish(const StatMetadata& metadata) {
    std::string tail = "],";
    write_json_string(tail, second_key_);
    tail += ":[";
    tail += second_text_;
    second_text_ = std::string();
    tail += "],";
    write_json_string(tail, "metadata");
    tail.push_back(':');
    write_stat_metadata(tail, metadata);
    tail.push_back('}');
    // Without room for its end, the document is copied into one of its exact length: grown, it
    // would map up to twice its length while Python makes its own copy of it.
    if (document_.capacity() - document_.size() < tail.size()) {
      std::string whole;
      whole.reserve(document_.size() + tail.size());
      whole += document_;
      document_ = std::string();
      whole += tail;
      return whole;
    }
    document_ += tail;
    return std::move(document_);
  }

 private:
  std::string_view second_key_;
  std::string document_;
  std::string second_text_;
  JsonRows first_{document_};
  JsonRows second_{second_text_};
};

struct AnswerFrames {
  frame::Frame first;
  frame::Frame second;
};

// The two lists as frames. Memory that runs out while they are built fails with
// FrameOutOfMemory naming the frame, e.g. "out of memory building the values frame of
// hero_stats (1000000 rows)".
template <class First, class Second>
class FrameAnswer final : public StatAnswer<First, Second> {
 public:
  // `call` and the names are static texts.
  FrameAnswer(std::string_view call, std::string_view first_name, std::string_view second_name)
      : call_(call), first_name_(first_name), second_name_(second_name) {}

  void add_first(std::span<const First> rows) override { add(first_, first_name_, rows); }
  void add_second(std::span<const Second> rows) override { add(second_, second_name_, rows); }
  // Only for as many rows as it holds, or more: a column keeps its values in one buffer, so
  // room taken a tick at a time would copy them at every tick.
  void reserve_first(uint64_t rows, uint64_t) override {
    if (rows < first_.rows()) return;
    try {
      first_.reserve(first_.rows() + rows);
    } catch (const std::bad_alloc&) {
      throw_out_of_memory(first_name_, first_.rows());
    }
  }
  uint64_t row_bytes(const First& row) const override { return ColumnBytes::of(row); }
  // The columns, their validity bits and the copy of a column as it is finished: 1.05 to 1.15
  // times the columns' values, as measured. Python takes the columns as they are.
  uint64_t bytes_to_add(uint64_t bytes) const override { return bytes + bytes / 8; }

  // A stop asked through `interrupt` while the columns are finished ends with the interrupted
  // demo error.
  CoreResult<AnswerFrames> finish(PassInterrupt* interrupt = nullptr) {
    std::optional<frame::Frame> first = finish(first_, first_name_, interrupt);
    std::optional<frame::Frame> second;
    if (first) second = finish(second_, second_name_, interrupt);
    if (!second) return make_err(CoreError(DemoParseError::interrupted()));
    return AnswerFrames{std::move(*first), std::move(*second)};
  }

 private:
  template <class Row>
  void add(RowFrame<Row>& frame, std::string_view name, std::span<const Row> rows) {
    try {
      for (const Row& row : rows) frame.add(row);
    } catch (const std::bad_alloc&) {
      throw_out_of_memory(name, frame.rows());
    }
  }

  template <class Row>
  std::optional<frame::Frame> finish(RowFrame<Row>& frame, std::string_view name,
                                     PassInterrupt* interrupt) {
    const size_t rows = frame.rows();
    try {
      return frame.finish(interrupt);
    } catch (const std::bad_alloc&) {
      throw_out_of_memory(name, rows);
    }
  }

  [[noreturn]] void throw_out_of_memory(std::string_view name, size_t rows) const {
    throw frame::FrameOutOfMemory("out of memory building the " + std::string(name) +
                                  " frame of " + std::string(call_) + " (" +
                                  std::to_string(rows) + " rows)");
  }

  std::string_view call_;
  std::string_view first_name_;
  std::string_view second_name_;
  RowFrame<First> first_;
  RowFrame<Second> second_;
};

}  // namespace quarn
