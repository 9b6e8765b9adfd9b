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

  std::string finish(const StatMetadata& metadata) {
    document_ += "],";
    write_json_string(document_, second_key_);
    document_ += ":[";
    document_ += second_text_;
    second_text_ = std::string();
    document_ += "],";
    write_json_string(document_, "metadata");
    document_.push_back(':');
    write_stat_metadata(document_, metadata);
    document_.push_back('}');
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
