/*
 * Checks `diff_active_modifiers`, which runs once per tick over a modifier string table and
 * reports which modifiers became live, changed or stopped being live. `run` feeds a sequence of
 * ticks, each with a clock value and writes, into one `ActiveModifierTable` and joins each tick's
 * `change_kinds` text with " | ". Cases cover removal marks, aura range, re-adds within one tick,
 * reused indices, expiry sweeps, a missing clock, and the parked timings of modifiers ended
 * outside the table.
 */
#include "core/players/modifier_changes.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

#include "modifier_table_fixtures.h"

namespace quarn {
namespace {

using testing::change_kinds;
using testing::Mod;
using testing::ModifierTables;

// The clock value may be absent, and each write puts a modifier's bytes at a string table index.
struct Tick {
  std::optional<float> now;
  std::vector<std::pair<uint64_t, Mod>> writes;  // in changed-entry order
};

// Runs the ticks on one table and string table; the result lists each tick's records,
// ticks separated by " | ".
std::string run(const std::vector<Tick>& ticks) {
  // After each diff the changed list is cleared, so the next tick lists only its own writes; a
  // tick with no records shows as an empty slot between separators.
  ModifierTables t;
  ActiveModifierTable table;
  std::string out;
  for (size_t i = 0; i < ticks.size(); ++i) {
    for (const auto& [index, mod] : ticks[i].writes) t.set(index, mod);
    if (i) out += " | ";
    out += change_kinds(diff_active_modifiers(table, t.tables, ticks[i].now));
    t.clear_changes();
  }
  return out;
}

TEST(DiffActiveModifiers, TableOfCases) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<Tick> ticks;
    const char* expected;
  };
  // In these cases a removal mark followed in the same tick by a re-add only counts as a re-add
  // when the re-add comes after it. Expired modifiers are swept after the updates in ascending
  // serial order, as in "A9 R3 R7". A NaN clock behaves like no clock.
  const Case cases[] = {
      {"applied, then unchanged, then changed",
       {{1, {{0, Mod(5).stacks(1)}}}, {2, {{0, Mod(5).stacks(1)}}}, {3, {{0, Mod(5).stacks(2)}}}},
       "A5 |  | C5"},
      {"removal mark of a live modifier",
       {{1, {{0, Mod(5)}}}, {2, {{0, Mod(5).removed()}}}, {3, {{0, Mod(5).removed()}}}},
       "A5 | R5 | "},
      {"leaving the aura ends life; an update out of aura when not live says nothing",
       {{1, {{0, Mod(5)}}}, {2, {{0, Mod(5).in_aura(false)}}}, {3, {{0, Mod(5).stacks(4)}}}},
       "A5 | R5 | "},
      {"back in aura is applied again",
       {{1, {{0, Mod(5).in_aura(false)}}}, {2, {{0, Mod(5).in_aura(true)}}}},
       " | A5"},
      {"a removal mark and an identical re-add in one tick keep it live",
       {{1, {{0, Mod(5).stacks(1)}}}, {2, {{0, Mod(5).removed()}, {1, Mod(5).stacks(1)}}}},
       "A5 | C5"},
      {"a removal mark and a different re-add end it and start it",
       {{1, {{0, Mod(5).stacks(1)}}}, {2, {{0, Mod(5).removed()}, {1, Mod(5).stacks(2)}}}},
       "A5 | R5 A5"},
      {"a re-add listed before the removal mark is no re-add",
       {{1, {{0, Mod(5).stacks(1)}}}, {2, {{1, Mod(5).stacks(2)}, {0, Mod(5).removed()}}}},
       "A5 | C5 R5"},
      {"an identical re-add that is out of aura ends it",
       {{1, {{0, Mod(5).in_aura(true)}}},
        {2, {{0, Mod(5).removed()}, {1, Mod(5).in_aura(false)}}}},
       "A5 | R5"},
      {"a reused index starts the new serial; the old one stays live",
       {{1, {{0, Mod(5)}}}, {2, {{0, Mod(6)}}}, {3, {{1, Mod(5).removed()}}}},
       "A5 | A6 | R5"},
      {"expiry sweep in ascending serial order after the updates",
       {{1, {{0, Mod(7).applied(0).duration(5)}, {1, Mod(3).applied(1).duration(4)}}},
        {5, {{2, Mod(9)}}}},
       "A7 A3 | A9 R3 R7"},
      {"alive just before the end, removed at the end",
       {{0, {{0, Mod(5).applied(4).duration(6)}}}, {9.99f, {}}, {10.0f, {}}, {11.0f, {}}},
       "A5 |  | R5 | "},
      {"an update that is already expired is not applied",
       {{20, {{0, Mod(5).applied(4).duration(6)}}}},
       ""},
      {"an update that expires a live modifier removes it",
       {{1, {{0, Mod(5).applied(0).duration(100)}}}, {2, {{0, Mod(5).duration(1)}}}},
       "A5 | R5"},
      {"a new application time revives a recorded modifier",
       {{1, {{0, Mod(5).applied(0).duration(2)}}}, {3, {}}, {4, {{0, Mod(5).applied(3.5f)}}}},
       "A5 | R5 | A5"},
      {"no clock: only explicit removals",
       {{std::nullopt, {{0, Mod(5).applied(0).duration(1)}}}, {std::nullopt, {}},
        {nan, {}}, {std::nullopt, {{0, Mod(5).removed()}}}},
       "A5 |  |  | R5"},
      {"zero and negative durations never expire",
       {{0, {{0, Mod(5).applied(0).duration(0)}, {1, Mod(6).applied(0).duration(-1)}}},
        {1000, {}}},
       "A5 A6 | "},
      {"no serial number, bad bytes and removal marks of unknown serials say nothing",
       {{1, {{0, Mod().stacks(1)}, {1, Mod(8).removed()}}}},
       ""},
  };
  // The case name is printed with any mismatch.
  for (const Case& c : cases) EXPECT_EQ(run(c.ticks), c.expected) << c.name;
}

// The removal record carries the last live entry, stack count 3, rather than the removal mark, and
// both maps are emptied.
TEST(DiffActiveModifiers, RemovedRecordsCarryTheLastLiveEntry) {
  ModifierTables t;
  ActiveModifierTable table;
  t.set(0, Mod(5).stacks(3));
  (void)diff_active_modifiers(table, t.tables, 1.0f);
  t.clear_changes();
  t.set(0, Mod(5).removed());
  const auto out = diff_active_modifiers(table, t.tables, 2.0f);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].entry.stack_count, 3);
  EXPECT_FALSE(out[0].entry.entry_type.has_value());
  EXPECT_TRUE(table.live.empty());
  EXPECT_TRUE(table.entries.empty());
}

// The rebuild at time 1 makes serials 5 and 6 live; at time 3 serial 6 reaches 0 + 3 and ends
// after serial 5's change is reported.
TEST(DiffActiveModifiers, StartsFromARebuiltTable) {
  ModifierTables t;
  t.set(0, Mod(5)).set(1, Mod(6).applied(0).duration(3));
  t.clear_changes();
  ActiveModifierTable table;
  rebuild_active_modifiers(table, t.tables, 1.0f);
  t.set(0, Mod(5).stacks(2));
  EXPECT_EQ(change_kinds(diff_active_modifiers(table, t.tables, 3.0f)), "C5 R6");
  EXPECT_EQ(table.entries.size(), 2u);
  EXPECT_EQ(table.live.size(), 1u);
}

// A modifier taken out of the live set with its timing parked stays ended when it is resent with
// the same application time of 2. A new application time of 4 brings it back with A5 and empties
// the parked timings.
TEST(DiffActiveModifiers, AnEndedModifierSentAgainUnchangedStaysEnded) {
  ModifierTables t;
  ActiveModifierTable table;
  t.set(0, Mod(5).applied(2).stacks(1));
  EXPECT_EQ(change_kinds(diff_active_modifiers(table, t.tables, 3.0f)), "A5");
  t.clear_changes();
  // Ended from outside the string table: its timing is parked.
  table.live.erase(5);
  table.ended_timings[5] = ModifierTiming{std::nullopt, 2.0f};
  t.set(0, Mod(5).applied(2).stacks(2));
  EXPECT_EQ(change_kinds(diff_active_modifiers(table, t.tables, 4.0f)), "");
  EXPECT_TRUE(table.live.empty());
  t.clear_changes();
  t.set(0, Mod(5).applied(4).stacks(2));
  EXPECT_EQ(change_kinds(diff_active_modifiers(table, t.tables, 5.0f)), "A5");
  EXPECT_TRUE(table.ended_timings.empty());
}

// Timings compare presence and bit patterns, so NaN equals NaN but 0.0 differs from -0.0, unlike
// the value comparison that entries use.
TEST(ModifierTimings, EqualWhenTheSameFieldsHoldTheSameBits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(same_modifier_timing({}, {}));
  EXPECT_TRUE(same_modifier_timing({1.0f, nan}, {1.0f, nan}));
  EXPECT_FALSE(same_modifier_timing({0.0f, {}}, {-0.0f, {}}));
  EXPECT_FALSE(same_modifier_timing({1.0f, {}}, {1.0f, 1.0f}));
  EXPECT_FALSE(same_modifier_timing({{}, 1.0f}, {{}, 2.0f}));
}

}  // namespace
}  // namespace quarn
