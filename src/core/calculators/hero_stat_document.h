// The two lists of the hero-stat answer, values and contributions: the keys of their rows in
// order with each row's values (the emitters that row_cells.h writes both forms from), and the
// order of the values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "core/calculators/stat_answer.h"
#include "core/stat_replay/hero_stat_report.h"

namespace quarn {

template <class Sink>
void emit_row(Sink& sink, const StatResult& row) {
  sink.cell("mode", stat_mode_text(row.mode));
  sink.cell("tick", row.tick);
  sink.cell("steam_id", row.steam_id);
  sink.cell("hero_id", row.hero_id);
  sink.cell("stat", stat_name(row.stat));
  sink.cell("value", row.value);
  sink.cell("unit", row.unit);
  sink.cell("ruleset", row.ruleset);
  sink.cell("status", row.status);
  sink.cell("diagnostic", row.diagnostic);
}

template <class Sink>
void emit_row(Sink& sink, const StatContribution& contribution) {
  sink.cell("mode", stat_mode_text(contribution.mode));
  sink.cell("tick", contribution.tick);
  sink.cell("steam_id", contribution.steam_id);
  sink.cell("hero_id", contribution.hero_id);
  sink.cell("input", contribution.input);
  sink.cell("kind", contribution.kind);
  sink.cell("value", contribution.value);
  sink.cell("source", contribution.source);
  sink.cell("definition_path", contribution.definition_path);
  sink.cell("modifier_serial", contribution.modifier_serial);
}

using HeroStatAnswer = StatAnswer<StatResult, StatContribution>;

// Stable: tick, then Steam ID (absent first), then hero id, then stat.
void sort_hero_stat_rows(std::vector<StatResult>& rows);

// Hands the values over in the order of sort_hero_stat_rows without holding them all: a requested
// tick's rows, sorted, go on as soon as every smaller requested tick's have. The replay meets the
// ticks in ascending order, so nothing waits, unless a replay's ticks go back.
class HeroRowsInTickOrder {
 public:
  explicit HeroRowsInTickOrder(const std::vector<int32_t>& requested_ticks)
      : requested_(requested_ticks) {}

  // The rows of the requested tick `tick` (taken; none is fine), once per tick.
  void add(int32_t tick, std::vector<StatResult>& rows, HeroStatAnswer& answer);

 private:
  const std::vector<int32_t>& requested_;  // ascending, distinct
  size_t next_ = 0;                        // the first requested tick not handed over
  std::map<size_t, std::vector<StatResult>> waiting_;
};

}  // namespace quarn
