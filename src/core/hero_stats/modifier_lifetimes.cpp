/*
 * Decides which active-modifier entries count for a pawn at a tick, and records per replay which
 * entries can be followed by their enabling states. The pawn's state-mask fields are resolved to
 * paths, read, and ORed into one bit vector. next_state_modifier then walks the table entries and
 * drops those not parented to the pawn or left by a vanished ability. It keeps those whose
 * "m_nEnabledStateMask" names a set bit or cannot be checked. track_modifier_lifetime turns the
 * same mask text into cached word/bit requirements per modifier key and adds or removes the
 * entry's serial in the lifetime maps.
 */
#include "core/hero_stats/modifier_lifetimes.h"

#include <algorithm>

#include "core/hero_stats/catalog_lookups.h"
#include "core/hero_stats/replay_fields.h"
#include "core/players/state_masks.h"
#include "demo_format/entity/serializer.h"

namespace quarn {

namespace {

// An ability handle equal to this value is treated as no ability, so such an entry is never judged
// left behind.
constexpr uint32_t kNoAbilityHandle = 0xFFFFFF;

// Reinterprets the signed value bit for bit: a negative value becomes a large unsigned one rather
// than none.
std::optional<uint32_t> as_u32(std::optional<int32_t> value) {
  if (!value) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

// Null when the definition lacks the member or it is not a string.
const std::string* enabled_state_mask(const CatalogRecord& record) {
  const JsonValue* text = record.definition.find("m_nEnabledStateMask");
  return text && text->is_string() ? &text->as_string() : nullptr;
}

// The next non-empty trimmed name of the walk, or none at its end.
std::optional<std::string_view> next_name(std::string_view& rest, bool& done) {
  // Empty pieces, such as those from "a||b" or a trailing bar, are skipped. done is set once the
  // last piece, with no bar after it, has been taken, so later calls return none. For example, "A
  // | B" yields "A", then "B" with done set.
  while (!done) {
    const size_t bar = rest.find('|');
    const std::string_view name = trim_text(rest.substr(0, bar));
    if (bar == std::string_view::npos) done = true;
    else rest.remove_prefix(bar + 1);
    if (!name.empty()) return name;
  }
  return std::nullopt;
}

// A modifier left behind by an ability entity that is gone, when it is that ability's
// auto-intrinsic modifier.
bool left_by_vanished_ability(const ParserState& state, const StatCatalog& catalog,
                              const CModifierTableEntry& entry) {
  const auto ability_handle = as_u32(entry.ability);
  // Only an entry whose ability handle names no live entity can be left behind; a handle that
  // still resolves keeps the entry.
  if (!ability_handle || *ability_handle == kNoAbilityHandle) return false;
  if (handle_entity(state.entities, *ability_handle)) return false;
  const auto ability_id = as_u32(entry.ability_subclass);
  const auto modifier_id = as_u32(entry.modifier_subclass);
  // Any missing id, ability record or modifier record keeps the entry by returning false.
  if (!ability_id || !modifier_id) return false;
  const CatalogRecord* ability = find_catalog_record(catalog, *ability_id);
  if (!ability) return false;
  auto modifier = find_catalog_modifier(catalog, *modifier_id, ability_id);
  if (!modifier.ok()) return false;
  return is_auto_intrinsic_modifier_path(modifier.value()->definition_path,
                                         ability->definition_path);
}

// Returns true, so the entry counts, whenever the states cannot be told: no mask words, no
// modifier id or record, no mask text, an empty state table, or a name not in the table. Otherwise
// the entry counts only if a named state's bit is set. A mask that names no states at all also
// counts.
bool counts_by_states(const StatCatalog& catalog, const CModifierTableEntry& entry,
                      const std::vector<uint32_t>* words) {
  const auto modifier_id = as_u32(entry.modifier_subclass);
  if (!words || !modifier_id) return true;
  auto modifier = find_catalog_modifier(catalog, *modifier_id, as_u32(entry.ability_subclass));
  if (!modifier.ok()) return true;
  const std::string* mask = enabled_state_mask(*modifier.value());
  if (!mask) return true;
  if (catalog.modifier_states_by_name.empty()) return true;
  std::string_view rest = *mask;
  bool done = false;
  bool any = false;
  while (const auto name = next_name(rest, done)) {
    any = true;
    const auto it = catalog.modifier_states_by_name.find(std::string(*name));
    if (it == catalog.modifier_states_by_name.end()) return true;
    // State index i lives in word i/32 at bit i%32; for example, index 37 is bit 5 of word 1. A
    // word beyond the read vector makes the entry count rather than fail.
    const uint32_t word = it->second / 32;
    if (word >= words->size() || ((*words)[word] & (uint32_t{1} << (it->second % 32)))) return true;
  }
  return !any;
}

}  // namespace

// Fails as a whole if any mask field has no path, so partial mask sets are never used.
std::optional<StateMaskPaths> resolve_state_mask_paths(const Serializer& pawn_serializer) {
  StateMaskPaths paths;
  for (size_t i = 0; i < kStateMaskCount; ++i) {
    auto keys = field_path_by_name(pawn_serializer, kStateMaskFields[i]);
    if (!keys) return std::nullopt;
    paths.masks[i] = std::move(*keys);
  }
  return paths;
}

// Vectors of different lengths are combined by growing `combined` to the longest and ORing word by
// word. For example, [0x1] and [0x2, 0x4] give [0x3, 0x4]. Any unreadable field fails the whole
// read.
std::optional<std::vector<uint32_t>> read_state_mask_words(const StateMaskPaths& paths,
                                                           const Entity& pawn) {
  std::vector<uint32_t> combined;
  std::vector<uint32_t> words;
  for (const std::vector<FieldKey>& keys : paths.masks) {
    if (!read_field_words(keys, pawn, words)) return std::nullopt;
    if (words.size() > combined.size()) combined.resize(words.size());
    for (size_t w = 0; w < words.size(); ++w) combined[w] |= words[w];
  }
  return combined;
}

// Unlike counts_by_states, an unknown name ends the walk and sets absent_name, so the caller can
// discard what it collected. done starts true on empty text, so nothing is read. After the last
// name is taken, rest is cleared and the next call stops.
std::optional<StateRequirement> next_state_mask_bit(
    StateNameWalk& walk, const FlatMap<std::string, uint32_t>& states) {
  if (walk.absent_name) return std::nullopt;
  bool done = walk.rest.empty();
  const auto name = next_name(walk.rest, done);
  if (done) walk.rest = {};
  if (!name) return std::nullopt;
  const auto it = states.find(std::string(*name));
  if (it == states.end()) {
    walk.absent_name = true;
    walk.rest = {};
    return std::nullopt;
  }
  return StateRequirement{it->second / 32, uint32_t{1} << (it->second % 32)};
}

// position advances past every examined entry, so a repeat call resumes after the returned one;
// nullptr once all are used.
const CModifierTableEntry* next_state_modifier(ActiveModifierWalk& walk, const ParserState& state,
                                               const StatCatalog& catalog, const Entity& pawn,
                                               const std::vector<uint32_t>* words) {
  while (walk.position < walk.entries.size()) {
    const CModifierTableEntry& entry = *walk.entries[walk.position++];
    if (left_by_vanished_ability(state, catalog, entry)) continue;
    const auto parent = as_u32(entry.parent);
    // The parent handle must resolve to this very pawn entity; entries with no parent or on
    // another entity are skipped.
    if (!parent || handle_entity(state.entities, *parent) != &pawn) continue;
    if (counts_by_states(catalog, entry, words)) return &entry;
  }
  return nullptr;
}

// Pairs each entry's address with its map key and sorts by that key; the returned pointers refer
// into table.live.
std::vector<const CModifierTableEntry*> live_modifier_entries(const ActiveModifierTable& table) {
  std::vector<std::pair<uint32_t, const CModifierTableEntry*>> keyed;
  keyed.reserve(table.live.size());
  for (const auto& [serial, entry] : table.live) keyed.emplace_back(serial, &entry);
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const CModifierTableEntry*> entries;
  entries.reserve(keyed.size());
  for (const auto& [serial, entry] : keyed) entries.push_back(entry);
  return entries;
}

// Being stable, entries with equal serials keep the order they came in.
void sort_lifetime_records(std::vector<const CModifierTableEntry*>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const CModifierTableEntry* a, const CModifierTableEntry* b) {
                     return modifier_serial(*a) < modifier_serial(*b);  // none sorts first
                   });
}

// Entries lacking a serial, parent or modifier id leave every map untouched. Requirements are
// computed once per key and cached even when empty. A modifier with no mask, no catalog record, or
// any unknown state name is therefore remembered as unfollowable.
void track_modifier_lifetime(ModifierLifetimes& lifetimes, const StatCatalog& catalog,
                             const CModifierTableEntry& entry) {
  const auto serial = modifier_serial(entry);
  const auto parent = as_u32(entry.parent);
  const auto modifier_id = as_u32(entry.modifier_subclass);
  if (!serial || !parent || !modifier_id) return;
  const ModifierKey key{*modifier_id, as_u32(entry.ability_subclass)};
  auto cached = lifetimes.state_bits.find(key);
  if (cached == lifetimes.state_bits.end()) {
    std::vector<StateRequirement> requirements;
    auto record = find_catalog_modifier(catalog, key.modifier_id, key.ability_id);
    const std::string* mask = record.ok() ? enabled_state_mask(*record.value()) : nullptr;
    if (mask) {
      StateNameWalk walk{*mask};
      while (const auto bit = next_state_mask_bit(walk, catalog.modifier_states_by_name))
        requirements.push_back(*bit);
      if (walk.absent_name) requirements.clear();
    }
    cached = lifetimes.state_bits.emplace(key, std::move(requirements)).first;
  }
  // An unfollowable key removes the serial from both windows and enabled_timings, dropping data
  // kept under it. Otherwise the window is rewritten with the entry's current parent.
  if (cached->second.empty()) {
    lifetimes.windows.erase(*serial);
    lifetimes.enabled_timings.erase(*serial);
    return;
  }
  lifetimes.windows[*serial] = TrackedModifier{*parent, key.modifier_id, key.ability_id};
}

// Scans linearly from the current position. On a match, position stands past it, so a repeat call
// finds the next match; on a miss, it ends at records.size().
bool find_modifier_name(RecordWalk& walk, std::string_view record_key) {
  while (walk.position < walk.records.size())
    if (walk.records[walk.position++]->record_key == record_key) return true;
  return false;
}

}  // namespace quarn
