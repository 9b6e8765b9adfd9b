// Which of a pawn's active modifiers count at a tick: many modifiers only act while their owner
// is in certain modifier states, which the catalog names in "m_nEnabledStateMask" and the pawn
// replicates as bit vectors. Also the per-replay records from which the driver follows the
// modifiers over time (state requirements, tracked modifiers, timings).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/catalog/stat_catalog_load.h"
#include "core/players/active_modifiers.h"
#include "demo_format/entity/parser_state.h"
#include "demo_format/flat_map.h"

namespace quarn {

// The element keys of the pawn's predicted-enabled, enabled and disabled state masks.
struct StateMaskPaths {
  std::array<std::vector<FieldKey>, 3> masks;
};

// All three masks' paths, or none when any of them does not resolve.
std::optional<StateMaskPaths> resolve_state_mask_paths(const Serializer& pawn_serializer);

// The three masks ORed word by word (as long as the longest); none when any cannot be read.
std::optional<std::vector<uint32_t>> read_state_mask_words(const StateMaskPaths& paths,
                                                           const Entity& pawn);

// One named state: bit `mask` of word `word`.
struct StateRequirement {
  uint32_t word = 0;
  uint32_t mask = 0;
  friend bool operator==(const StateRequirement&, const StateRequirement&) = default;
};

// A walk over a "|"-separated list of state names. `absent_name` is set when a name is not in
// the table (or the table is empty), which ends the walk.
struct StateNameWalk {
  std::string_view rest;
  bool absent_name = false;
};
std::optional<StateRequirement> next_state_mask_bit(
    StateNameWalk& walk, const FlatMap<std::string, uint32_t>& states);

// A walk over active-modifier entries in table order.
struct ActiveModifierWalk {
  std::span<const CModifierTableEntry* const> entries;
  size_t position = 0;
};

// The next entry that counts for the pawn: carried by the pawn, not left behind by a vanished
// ability as its auto-intrinsic modifier, and with one of its enabling states set (or with
// states that cannot be told). `words` are the pawn's state-mask words, when readable.
const CModifierTableEntry* next_state_modifier(ActiveModifierWalk& walk, const ParserState& state,
                                               const StatCatalog& catalog, const Entity& pawn,
                                               const std::vector<uint32_t>* words);

// The live entries of the table in serial-number order (the table's key order).
std::vector<const CModifierTableEntry*> live_modifier_entries(const ActiveModifierTable& table);

// Stable: entries without a serial number first, then ascending serial numbers.
void sort_lifetime_records(std::vector<const CModifierTableEntry*>& entries);

struct ModifierKey {
  uint32_t modifier_id = 0;
  std::optional<uint32_t> ability_id;
  friend auto operator<=>(const ModifierKey&, const ModifierKey&) = default;
};

struct TrackedModifier {
  uint32_t parent = 0;
  uint32_t modifier_id = 0;
  std::optional<uint32_t> ability_id;
};

// The modifiers followed over one replay. The state requirements of a key are resolved once:
// the catalog does not change during a replay.
struct ModifierLifetimes {
  std::optional<StateMaskPaths> mask_paths;
  std::map<ModifierKey, std::vector<StateRequirement>> state_bits;  // empty: cannot be followed
  std::map<uint32_t, TrackedModifier> windows;                      // by serial number
  std::map<uint32_t, ModifierTiming> enabled_timings;               // by serial number
  std::map<uint32_t, std::optional<std::vector<uint32_t>>> mask_cache;  // by pawn handle
};

// Follows the entry when its modifier names states the pawn replicates; forgets it otherwise.
void track_modifier_lifetime(ModifierLifetimes& lifetimes, const StatCatalog& catalog,
                             const CModifierTableEntry& entry);

// A walk over catalog records.
struct RecordWalk {
  std::span<const CatalogRecord* const> records;
  size_t position = 0;
};

// True when a later record of the walk has that record_key; the walk stands after it.
bool find_modifier_name(RecordWalk& walk, std::string_view record_key);

}  // namespace quarn
