// The modifiers (buffs, debuffs, aura effects) that the "ActiveModifiers" string table replicates,
// kept per pass by serial number: every merged entry, and a copy of each entry that is live (in
// aura range and not expired on the simulation clock) at the tick last processed.
//
// Entries are decoded with `decode_modifier_table_entry`; an entry that does not decode, has no
// user data or no serial number is skipped as if it had not changed. Nothing here fails.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "demo_format/entity/string_table.h"
#include "demo_format/flat_map.h"
#include "demo_format/proto/modifier_messages.h"

namespace quarn {

using ModifierEntryMap = FlatMap<uint32_t, CModifierTableEntry>;

// When an entry was created and last applied. Two timings are equal when each field is absent
// in both or holds the same 32 bits in both.
struct ModifierTiming {
  std::optional<float> creation_time;
  std::optional<float> last_applied_time;
};
bool same_modifier_timing(const ModifierTiming& a, const ModifierTiming& b);
inline ModifierTiming modifier_timing(const CModifierTableEntry& entry) {
  return {entry.creation_time, entry.last_applied_time};
}

struct ActiveModifierTable {
  ModifierEntryMap entries;  // serial number to merged entry
  ModifierEntryMap live;     // serial number to a copy of each live entry
  // Timings of entries ended before the string table dropped them: an update that repeats the
  // parked timing is the same application sent again and is not taken up.
  std::map<uint32_t, ModifierTiming> ended_timings;
};

enum class ModifierChangeKind : uint8_t { Applied = 0, Changed = 1, Removed = 2 };

struct ModifierChange {
  CModifierTableEntry entry;
  uint32_t serial = 0;  // the table key, not the string-table index
  ModifierChangeKind kind = ModifierChangeKind::Applied;
};

// The table's key for an entry: the serial number's 32 bits read unsigned.
inline std::optional<uint32_t> modifier_serial(const CModifierTableEntry& entry) {
  if (!entry.serial_number) return std::nullopt;
  return static_cast<uint32_t>(*entry.serial_number);
}

// False only when the entry says the carrier has left the aura.
inline bool modifier_in_aura_range(const CModifierTableEntry& entry) {
  return entry.in_aura_range.value_or(true);
}

// Every field with the same presence and, where present, an equal value: floats by floating-point
// equality (NaN never equal, 0.0 equal to -0.0), texts by bytes, vectors component by component.
bool same_modifier_entry(const CModifierTableEntry& a, const CModifierTableEntry& b);

// Merges one update into `entries`; at most one record: `Applied` for a new serial, `Changed`
// when a present field was absent or different before, `Removed` for a removal mark (entry type
// 2) of a recorded serial.
std::vector<ModifierChange> merge_modifier_entry(ModifierEntryMap& entries,
                                                 CModifierTableEntry update);

// Merges every "ActiveModifiers" entry changed since the table's changed-entry list was last
// cleared, in list order, and returns the merge records in that order.
std::vector<ModifierChange> collect_modifier_updates(ModifierEntryMap& entries,
                                                     const std::vector<StringTable>& tables);

// True when now, the last application time and a positive duration are all finite and
// last applied time + duration <= now in single precision.
bool modifier_expired(const CModifierTableEntry& entry, std::optional<float> now);

// Replaces the table's content with the whole "ActiveModifiers" table as it stands at `now`.
void rebuild_active_modifiers(ActiveModifierTable& table, const std::vector<StringTable>& tables,
                              std::optional<float> now);

// The first string table of that exact name, or null.
const StringTable* find_string_table(const std::vector<StringTable>& tables, std::string_view name);

}  // namespace quarn
