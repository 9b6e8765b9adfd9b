/*
 * Turns one tick's merge records into changes of effective life. collect_modifier_updates supplies
 * the records, parked timings in ended_timings filter repeats, and table.live holds a copy of each
 * entry currently alive. Whether a record is Applied or Changed depends on whether its serial was
 * already live, not on its merge kind.
 */
#include "core/players/modifier_changes.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

bool stays_live(const CModifierTableEntry& entry, std::optional<float> now) {
  return modifier_in_aura_range(entry) && !modifier_expired(entry, now);
}

// Emits Removed only for a serial that was live, carrying the live copy.
void end_life(ModifierEntryMap& live, uint32_t serial, std::vector<ModifierChange>& out) {
  const auto it = live.find(serial);
  if (it == live.end()) return;
  out.push_back({std::move(it->second), serial, ModifierChangeKind::Removed});
  live.erase(it);
}

}  // namespace

std::vector<ModifierChange> diff_active_modifiers(ActiveModifierTable& table,
                                                  const std::vector<StringTable>& tables,
                                                  std::optional<float> now) {
  // modifier_expired already treats an absent or non-finite clock as "never by time".
  std::vector<ModifierChange> out;
  for (ModifierChange& record : collect_modifier_updates(table.entries, tables)) {
    const uint32_t serial = record.serial;
    if (!table.ended_timings.empty()) {
      const auto parked = table.ended_timings.find(serial);
      if (parked != table.ended_timings.end()) {
        // A repeat of the parked timing drops the record, whatever its kind.
        if (same_modifier_timing(parked->second, modifier_timing(record.entry))) continue;
        table.ended_timings.erase(parked);
      }
    }
    if (record.kind == ModifierChangeKind::Removed) {
      // A removal mark followed by an identical re-add in the same tick is no end of life.
      const auto again = table.entries.find(serial);
      // The serial is back in entries only if a later index in the same changed list re-added it
      // after the mark.
      if (again != table.entries.end() && same_modifier_entry(again->second, record.entry) &&
          stays_live(record.entry, now))
        continue;
      end_life(table.live, serial, out);
      continue;
    }
    if (!stays_live(record.entry, now)) {
      end_life(table.live, serial, out);
      continue;
    }
    // For example, a serial merged as Changed that returns to aura range is not in live yet, so it
    // is reported Applied.
    const auto [it, inserted] = table.live.insert_or_assign(serial, record.entry);
    (void)it;
    out.push_back({std::move(record.entry), serial,
                   inserted ? ModifierChangeKind::Applied : ModifierChangeKind::Changed});
  }

  std::vector<uint32_t> ended;
  for (const auto& [serial, entry] : table.live)
    if (!stays_live(entry, now)) ended.push_back(serial);
  // Sorted because FlatMap order need not be ascending serial order.
  std::sort(ended.begin(), ended.end());
  for (uint32_t serial : ended) end_life(table.live, serial, out);
  return out;
}

}  // namespace quarn
