/*
 * Keeps a per-serial view of the "ActiveModifiers" string table. Entries are decoded from user
 * data, merged by overlaying only the fields an update carries, and removed on an entry-type-2
 * mark. collect_modifier_updates merges just the indices in the table's changed_entries and
 * returns the merge records. rebuild_active_modifiers replays the whole table in index order and
 * recomputes the live subset from aura range and expiry. One member list drives both the
 * field-wise merge and equality.
 */
#include "core/players/active_modifiers.h"

#include <bit>
#include <cmath>
#include <string_view>
#include <tuple>

namespace quarn {

namespace {

using E = CModifierTableEntry;

// Every member of the entry; merge and equality walk this list, so a member added to the message
// cannot be forgotten by one of them.
constexpr auto kEntryMembers = std::make_tuple(
    &E::entry_type, &E::parent, &E::serial_number, &E::modifier_subclass, &E::stack_count,
    &E::max_stack_count, &E::last_applied_time, &E::duration, &E::caster, &E::ability,
    &E::aura_provider_serial_number, &E::aura_provider_ehandle, &E::ability_subclass,
    &E::in_aura_range, &E::creation_time, &E::attributes, &E::bool1, &E::bool2, &E::bool3,
    &E::bool4, &E::int1, &E::int2, &E::int3, &E::int4, &E::float1, &E::float2, &E::float3,
    &E::float4, &E::uint1, &E::uint2, &E::uint3, &E::uint4, &E::vec1, &E::vec2, &E::vec3,
    &E::vec4, &E::string1, &E::string2, &E::string3, &E::string4, &E::float5, &E::float6,
    &E::float7, &E::float8, &E::float9, &E::float10, &E::float11, &E::float12, &E::float13,
    &E::float14, &E::float15, &E::float16);
// Pins the list at 52 members, so editing the list also means editing this count.
static_assert(std::tuple_size_v<decltype(kEntryMembers)> == 52);

template <class F>
void for_each_member(F&& f) {
  // Calls f with each member pointer, in list order.
  std::apply([&](auto... members) { (f(members), ...); }, kEntryMembers);
}

// std::optional's comparison is the rule for scalars and texts: presence first, then the value's
// own equality (so NaN differs from itself and 0.0 equals -0.0).
template <class T>
bool same_value(const std::optional<T>& a, const std::optional<T>& b) {
  return a == b;
}

// Vectors match when both are absent, or both are present with equal x, y, z and w under float
// equality.
bool same_value(const std::optional<CMsgVector>& a, const std::optional<CMsgVector>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->x == b->x && a->y == b->y && a->z == b->z && a->w == b->w;
}

constexpr int32_t kRemovedEntryType = 2;
constexpr std::string_view kActiveModifiersTable = "ActiveModifiers";

}  // namespace

bool same_modifier_entry(const CModifierTableEntry& a, const CModifierTableEntry& b) {
  bool same = true;
  // The && skips the remaining comparisons after the first differing member.
  for_each_member([&](auto member) { same = same && same_value(a.*member, b.*member); });
  return same;
}

std::vector<ModifierChange> merge_modifier_entry(ModifierEntryMap& entries,
                                                 CModifierTableEntry update) {
  std::vector<ModifierChange> out;
  const std::optional<uint32_t> serial = modifier_serial(update);
  // An update without a serial number has no key and changes nothing.
  if (!serial) return out;

  if (update.entry_type == kRemovedEntryType) {
    const auto it = entries.find(*serial);
    if (it != entries.end()) {
      // The record carries the stored entry, not the removal mark. A mark for an unknown serial
      // yields no record.
      out.push_back({std::move(it->second), *serial, ModifierChangeKind::Removed});
      entries.erase(it);
    }
    return out;
  }

  const auto it = entries.find(*serial);
  if (it == entries.end()) {
    entries.emplace(*serial, update);
    out.push_back({std::move(update), *serial, ModifierChangeKind::Applied});
    return out;
  }

  CModifierTableEntry& stored = it->second;
  bool changed = false;
  // Fields the update lacks keep their stored value. For example, stored stack_count 1 and
  // duration 5 plus an update of stack_count 2 gives stack_count 2, duration 5 and a Changed
  // record holding the merged entry. An update repeating stack_count 1 gives no record. A NaN
  // field compares unequal, so repeating it still counts as a change.
  for_each_member([&](auto member) {
    auto& incoming = update.*member;
    if (!incoming) return;
    auto& current = stored.*member;
    if (!same_value(current, incoming)) changed = true;
    current = std::move(incoming);
  });
  if (changed) out.push_back({stored, *serial, ModifierChangeKind::Changed});
  return out;
}

const StringTable* find_string_table(const std::vector<StringTable>& tables,
                                     std::string_view name) {
  for (const StringTable& table : tables)
    if (table.name == name) return &table;
  return nullptr;
}

namespace {

// The decoded user data of one entry, or nothing for an entry to skip.
std::optional<CModifierTableEntry> decode_table_entry(const StringTable& table, uint64_t index) {
  if (index >= table.entries.size()) return std::nullopt;
  const auto& data = table.entries[static_cast<size_t>(index)].user_data;
  // Out-of-range indices, absent or empty data, and undecodable entries are all skipped silently.
  if (!data || data->empty()) return std::nullopt;
  auto decoded = decode_modifier_table_entry(*data);
  if (!decoded.ok()) return std::nullopt;
  return std::move(decoded).value();
}

}  // namespace

std::vector<ModifierChange> collect_modifier_updates(ModifierEntryMap& entries,
                                                     const std::vector<StringTable>& tables) {
  std::vector<ModifierChange> out;
  const StringTable* table = find_string_table(tables, kActiveModifiersTable);
  if (!table) return out;
  // Indices are merged in list order. A repeated index merges the same data again, which yields no
  // record unless some field compares unequal.
  for (uint64_t index : table->changed_entries) {
    auto entry = decode_table_entry(*table, index);
    if (!entry) continue;
    for (ModifierChange& change : merge_modifier_entry(entries, std::move(*entry)))
      out.push_back(std::move(change));
  }
  return out;
}

bool same_modifier_timing(const ModifierTiming& a, const ModifierTiming& b) {
  const auto same = [](std::optional<float> x, std::optional<float> y) {
    // Compares raw bits, unlike same_value, so a NaN equals the same NaN and 0.0 differs from
    // -0.0.
    return x.has_value() == y.has_value() &&
           (!x || std::bit_cast<uint32_t>(*x) == std::bit_cast<uint32_t>(*y));
  };
  return same(a.creation_time, b.creation_time) &&
         same(a.last_applied_time, b.last_applied_time);
}

bool modifier_expired(const CModifierTableEntry& entry, std::optional<float> now) {
  // Any missing or non-finite input, or a duration that is not positive, means not expired. For
  // example, last applied 10.0 plus duration 2.5 ends at 12.5: expired at now 12.5, not at 12.4.
  if (!now || !std::isfinite(*now)) return false;
  if (!entry.last_applied_time || !std::isfinite(*entry.last_applied_time)) return false;
  if (!entry.duration || !std::isfinite(*entry.duration) || !(*entry.duration > 0.0f))
    return false;
  const float ends = *entry.last_applied_time + *entry.duration;
  return ends <= *now;
}

void rebuild_active_modifiers(ActiveModifierTable& table, const std::vector<StringTable>& tables,
                              std::optional<float> now) {
  // Merge records are discarded here, and ended_timings is left as it was.
  table.entries.clear();
  if (const StringTable* source = find_string_table(tables, kActiveModifiersTable)) {
    // Index order matters: a removal mark drops a serial that an earlier index inserted.
    for (uint64_t index = 0; index < source->entries.size(); ++index) {
      auto entry = decode_table_entry(*source, index);
      if (entry) (void)merge_modifier_entry(table.entries, std::move(*entry));
    }
  }
  ModifierEntryMap live;
  for (const auto& [serial, entry] : table.entries)
    if (modifier_in_aura_range(entry) && !modifier_expired(entry, now)) live.emplace(serial, entry);
  table.live = std::move(live);
}

}  // namespace quarn
