/*
 * Checks how active-modifier string table entries merge into a map keyed by serial number, and how
 * that map is rebuilt. Each test decodes bytes built by the `Mod` and `Enc` fixtures and passes
 * them to `merge_modifier_entry` or `collect_modifier_updates`. It then reads the returned records
 * through `change_kinds`, where A, C or R plus the serial marks an applied, changed or removed
 * modifier. Further tests cover expiry by `modifier_expired`, whole-table rebuilds with a live
 * set, and member-by-member comparison of entries.
 */
#include "core/players/active_modifiers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "modifier_table_fixtures.h"

namespace quarn {
namespace {

using testing::change_kinds;
using testing::Enc;
using testing::ModifierTables;
using testing::Mod;

// NaN and infinity drive the comparison and expiry edge cases below.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A failed decode is recorded as a test failure but still returns a default entry, so the
// remaining checks run.
CModifierTableEntry decoded(const std::vector<uint8_t>& data) {
  auto e = decode_modifier_table_entry(data);
  EXPECT_TRUE(e.ok());
  return e.ok() ? std::move(e).value() : CModifierTableEntry{};
}

// An empty expected text means no record was returned; the stored bytes, when given, sit under
// serial 9 before the update merges.
TEST(MergeModifierEntry, TableOfCases) {
  struct Case {
    const char* name;
    std::vector<uint8_t> stored;  // empty: nothing stored under serial 9
    std::vector<uint8_t> update;
    const char* expected;
  };
  const Case cases[] = {
      {"no serial number", {}, Mod().stacks(1), ""},
      {"new serial", {}, Mod(9).stacks(1), "A9"},
      {"removal mark of an unknown serial", {}, Mod(9).removed(), ""},
      {"removal mark of a stored serial", Mod(9), Mod(9).removed(),
       "R9"},
      {"entry type other than 2 merges", Mod(9), Mod(9).entry_type(1),
       "C9"},
      {"identical values", Mod(9).stacks(2).applied(1.5f),
       Mod(9).stacks(2).applied(1.5f), ""},
      {"absent fields keep the stored values", Mod(9).stacks(2), Mod(9),
       ""},
      {"a field that was absent", Mod(9), Mod(9).stacks(0), "C9"},
      {"a different value", Mod(9).stacks(1), Mod(9).stacks(2),
       "C9"},
      {"NaN never equals NaN", Mod(9).duration(kNaN),
       Mod(9).duration(kNaN), "C9"},
      {"0.0 equals -0.0", Mod(9).duration(0.0f),
       Mod(9).duration(-0.0f), ""},
      {"same vector", Enc().varint(3, 9).message(40, Enc().float32(1, 1)).out,
       Enc().varint(3, 9).message(40, Enc().float32(1, 1)).out, ""},
      {"vector component presence", Enc().varint(3, 9).message(40, Enc().float32(1, 1)).out,
       Enc().varint(3, 9).message(40, Enc().float32(1, 1).float32(2, 0)).out, "C9"},
      {"same text", Enc().varint(3, 9).bytes(45, "a").out, Enc().varint(3, 9).bytes(45, "a").out,
       ""},
      {"other text", Enc().varint(3, 9).bytes(45, "a").out, Enc().varint(3, 9).bytes(45, "b").out,
       "C9"},
  };
  // Each case starts from a fresh map, so no case sees another's stored entry.
  for (const Case& c : cases) {
    ModifierEntryMap entries;
    if (!c.stored.empty()) entries.emplace(9u, decoded(c.stored));
    EXPECT_EQ(change_kinds(merge_modifier_entry(entries, decoded(c.update))), c.expected) << c.name;
  }
}

// One serial goes through add, change and remove in turn, and each record is checked for the entry
// it carries.
TEST(MergeModifierEntry, RecordsCarryTheirEntries) {
  ModifierEntryMap entries;
  auto applied = merge_modifier_entry(entries, decoded(Mod(4).stacks(1).applied(2)));
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].entry.stack_count, 1);

  // A changed record is the whole merged entry, not the update alone.
  auto changed = merge_modifier_entry(entries, decoded(Mod(4).stacks(3)));
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].entry.stack_count, 3);
  // The update omitted the application time, so the 2.0 from the first merge survives in the
  // merged entry.
  EXPECT_EQ(changed[0].entry.last_applied_time, 2.0f);

  // The removal record carries the stored entry with its stack count of 3, not the mark; its unset
  // entry type shows that the mark's fields were not copied in. The serial also leaves the map.
  auto removed = merge_modifier_entry(entries, decoded(Mod(4).removed()));
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].entry.stack_count, 3);
  EXPECT_FALSE(removed[0].entry.entry_type.has_value());
  EXPECT_TRUE(entries.empty());
}

// A vector field in an update is taken whole: y and z do not survive from the stored x, y, z
// vector.
TEST(MergeModifierEntry, VectorReplacesTheStoredVectorWhole) {
  ModifierEntryMap entries;
  (void)merge_modifier_entry(
      entries,
      decoded(Enc().varint(3, 1).message(40, Enc().float32(1, 1).float32(2, 2).float32(3, 3))));
  auto out = merge_modifier_entry(entries, decoded(Enc().varint(3, 1).message(40, Enc().float32(1, 1))));
  EXPECT_EQ(change_kinds(out), "C1");
  const auto& vec = entries.at(1).vec1;
  ASSERT_TRUE(vec.has_value());
  EXPECT_EQ(vec->x, 1.0f);
  EXPECT_FALSE(vec->y.has_value());
  EXPECT_FALSE(vec->z.has_value());
}

// Serial 4294967295 keys the map as that unsigned value and prints the same way.
TEST(MergeModifierEntry, SerialIsTheUnsignedBitPattern) {
  ModifierEntryMap entries;
  auto out = merge_modifier_entry(entries, decoded(Mod(4294967295u)));
  EXPECT_EQ(change_kinds(out), "A4294967295");
  EXPECT_TRUE(entries.contains(4294967295u));
}

// An entry counts as expired only when the application time, the duration and the clock are all
// present and finite, the duration is positive and the sum is finite, and now is at least applied
// plus duration. For example, 4 + 6 against 10 is expired, but against 9.99 it is not.
TEST(ModifierExpired, TableOfCases) {
  struct Case {
    std::optional<float> applied, duration, now;
    bool expired;
  };
  const Case cases[] = {
      {4.0f, 6.0f, 10.0f, true},
      {4.0f, 6.5f, 10.0f, false},
      {4.0f, 6.0f, 9.99f, false},
      {4.0f, 6.0f, std::nullopt, false},
      {4.0f, 6.0f, kNaN, false},
      {4.0f, 6.0f, kInf, false},
      {std::nullopt, 6.0f, 10.0f, false},
      {kNaN, 6.0f, 10.0f, false},
      {4.0f, std::nullopt, 10.0f, false},
      {4.0f, 0.0f, 10.0f, false},
      {4.0f, -1.0f, 10.0f, false},
      {4.0f, kInf, 10.0f, false},
      {3.0e38f, 3.0e38f, 3.4e38f, false},  // the sum overflows to infinity: never ends
      {0.1f, 0.2f, 0.1f + 0.2f, true},    // single-precision sum, equal counts as expired
  };
  for (const Case& c : cases) {
    CModifierTableEntry e;
    e.last_applied_time = c.applied;
    e.duration = c.duration;
    // Absent values print as -1 so a failing case can be identified.
    EXPECT_EQ(modifier_expired(e, c.now), c.expired)
        << c.applied.value_or(-1) << " + " << c.duration.value_or(-1) << " vs "
        << c.now.value_or(-1);
  }
}

// Only the changed-entry list is walked, in its order, so index 0 gives A5 before index 3 gives
// A2. Every other listed index is skipped without a record.
TEST(CollectModifierUpdates, ChangedEntriesInListOrder) {
  ModifierTables t;
  t.set(0, Mod(5)).set(3, Mod(2));
  t.touch(0);                            // listed twice: the second merge sees no change
  t.touch(17);                           // beyond the entries
  t.set(1, std::vector<uint8_t>{});      // empty user data
  t.set(2, std::vector<uint8_t>{0x00});  // field number 0: does not decode
  t.set(4, Mod().stacks(1));        // no serial number
  // Growing the table to six entries makes index 5 exist but hold no user data.
  t.table().entries.resize(6);
  t.touch(5);  // no user data at all
  ModifierEntryMap entries;
  EXPECT_EQ(change_kinds(collect_modifier_updates(entries, t.tables)), "A5 A2");
  EXPECT_EQ(entries.size(), 2u);
}

// Only the first table named exactly ActiveModifiers is read. The table whose name merely starts
// with it is placed first and ignored, and the later duplicate's serial 2 never appears.
TEST(CollectModifierUpdates, OnlyTheFirstTableOfThatName) {
  ModifierTables t;
  t.set(0, Mod(1));
  StringTable later;
  later.name = "ActiveModifiers";
  later.entries.push_back({std::nullopt, Mod(2).bytes()});
  later.changed_entries.push_back(0);
  t.tables.push_back(later);
  StringTable prefixed;
  prefixed.name = "ActiveModifiersX";
  t.tables.insert(t.tables.begin(), prefixed);
  ModifierEntryMap entries;
  EXPECT_EQ(change_kinds(collect_modifier_updates(entries, t.tables)), "A1");

  ModifierEntryMap none;
  // A table list holding only the near-match name yields no records.
  EXPECT_TRUE(collect_modifier_updates(none, {prefixed}).empty());
}

// At time 10, serial 1 ends exactly at 4 + 6 and serial 3 is out of aura. Serial 4 is removed by
// the mark at index 4, and serial 5's zero duration never expires. That leaves serials 1, 2, 3 and
// 5 stored but only 2 and 5 live.
TEST(RebuildActiveModifiers, WholeTableAtOneTick) {
  ModifierTables t;
  t.set(0, Mod(1).applied(4).duration(6))         // expired at 10
      .set(1, Mod(2).applied(4).duration(6.5f))   // alive
      .set(2, Mod(3).in_aura(false))                 // out of aura
      .set(3, Mod(4))                                   // no duration
      .set(4, Mod(4).removed())                  // removes index 3's serial
      .set(5, std::vector<uint8_t>{0x00})
      .set(6, Mod(5).in_aura(true).duration(0));  // zero duration
  t.clear_changes();  // the rebuild walks every entry, changed or not

  ActiveModifierTable table;
  // Serial 99 is seeded in both maps to show that the rebuild discards whatever was there before.
  table.entries.emplace(99u, CModifierTableEntry{});
  table.live.emplace(99u, CModifierTableEntry{});
  rebuild_active_modifiers(table, t.tables, 10.0f);
  EXPECT_EQ(table.entries.size(), 4u);
  EXPECT_FALSE(table.entries.contains(99));
  EXPECT_FALSE(table.entries.contains(4));
  EXPECT_EQ(table.live.size(), 2u);
  EXPECT_TRUE(table.live.contains(2));
  EXPECT_TRUE(table.live.contains(5));

  // Without a clock every entry in aura range is live, whatever its duration.
  rebuild_active_modifiers(table, t.tables, std::nullopt);
  EXPECT_EQ(table.live.size(), 3u);
  EXPECT_TRUE(table.live.contains(1));
  EXPECT_FALSE(table.live.contains(3));

  // An empty table list empties both maps.
  rebuild_active_modifiers(table, {}, 10.0f);
  EXPECT_TRUE(table.entries.empty());
  EXPECT_TRUE(table.live.empty());
}

// Presence counts, so a member set to zero or to an empty vector still differs from an unset one,
// while NaN differs even from itself.
TEST(SameModifierEntry, ComparesEveryMember) {
  const CModifierTableEntry empty;
  EXPECT_TRUE(same_modifier_entry(empty, empty));
  CModifierTableEntry a;
  a.float16 = 1.0f;
  EXPECT_FALSE(same_modifier_entry(a, empty));
  CModifierTableEntry b;
  b.uint4 = 0;
  EXPECT_FALSE(same_modifier_entry(b, empty));
  CModifierTableEntry c;
  c.vec4 = CMsgVector{};
  EXPECT_FALSE(same_modifier_entry(c, empty));
  EXPECT_TRUE(same_modifier_entry(c, c));
  CModifierTableEntry n;
  n.float3 = kNaN;
  EXPECT_FALSE(same_modifier_entry(n, n));
}

}  // namespace
}  // namespace quarn
