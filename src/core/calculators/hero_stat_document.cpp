/*
 * Sorts hero-stat rows and releases each requested tick's rows to the answer in tick order,
 * parking out-of-turn ticks by their index.
 */
#include "core/calculators/hero_stat_document.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace quarn {

// Rows without a Steam ID sort first since false < true; value_or(0) only fills the unused slot.
void sort_hero_stat_rows(std::vector<StatResult>& rows) {
  const auto key = [](const StatResult& row) {
    return std::make_tuple(row.tick, row.steam_id.has_value(), row.steam_id.value_or(0),
                           row.hero_id, static_cast<uint8_t>(row.stat));
  };
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const StatResult& a, const StatResult& b) { return key(a) < key(b); });
}

void HeroRowsInTickOrder::add(int32_t tick, std::vector<StatResult>& rows,
                              HeroStatAnswer& answer) {
  // The tick's index among the requested ticks, e.g. tick 20 in {10, 20, 30} gives 1.
  const auto at = std::lower_bound(requested_.begin(), requested_.end(), tick);
  const auto position = static_cast<size_t>(at - requested_.begin());
  sort_hero_stat_rows(rows);
  if (position != next_) {
    waiting_[position] = std::exchange(rows, {});
    return;
  }
  answer.add_first(rows);
  rows.clear();
  // After one tick goes on, waiting ticks that follow in sequence go too: with 1 and 2 waiting,
  // handing 0 releases both.
  for (++next_; !waiting_.empty() && waiting_.begin()->first == next_; ++next_) {
    answer.add_first(waiting_.begin()->second);
    waiting_.erase(waiting_.begin());
  }
}

}  // namespace quarn
