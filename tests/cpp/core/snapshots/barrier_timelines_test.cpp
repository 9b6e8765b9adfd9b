/*
 * Checks how barrier values become per-pawn timelines. It tests push and value_at on
 * BarrierTimelines directly, then feeds record_barrier_updates one tick at a time from encoded
 * modifier-table entries, and ends with the store-once BarrierTimelineCell.
 */
#include "core/snapshots/barrier_timelines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "modifier_table_fixtures.h"

namespace quarn {
namespace {

using testing::Enc;
using testing::ModifierTables;

// A barrier modifier entry (or, with another subclass, any other modifier).
std::vector<uint8_t> barrier(uint32_t serial, uint32_t parent, std::optional<float> value,
                             uint32_t subclass = kBarrierModifier) {
  // Puts the parent in field 2, the serial in field 3 and the subclass in field 4. Field 31 is
  // written only when a value is given, so nullopt yields an entry with no value at all.
  Enc e;
  e.varint(2, parent).varint(3, serial).varint(4, subclass);
  if (value) e.float32(31, *value);
  return e.out;
}

// Carries the serial and a field 1 of 2, with no parent, subclass or value; the tests use it to
// end the modifier with that serial.
std::vector<uint8_t> removal(uint32_t serial) { return Enc().varint(1, 2).varint(3, serial).out; }

std::string text(const BarrierTimelines& timelines) {
  std::string out;
  // Prints each handle as "handle: tick=value ...; " in the order timelines() yields them, which
  // the tests expect to be ascending. Values are cast to int, so 6.5 would print as 6.
  for (const auto& [handle, points] : timelines.timelines()) {
    out += std::to_string(handle) + ":";
    for (const BarrierPoint& p : points)
      out += " " + std::to_string(p.tick) + "=" + std::to_string(static_cast<int>(p.value));
    out += "; ";
  }
  return out;
}

// One tick of changes: the entries set, then the scan's view of the finished tick.
struct Scan {
  ModifierTables tables;
  BarrierScan scan;
  void tick(int32_t t, std::vector<std::pair<uint64_t, std::vector<uint8_t>>> entries) {
    // Entries are set in order, so two entries for one index in the same call leave the later one
    // in the table.
    for (auto& [index, data] : entries) tables.set(index, data);
    record_barrier_updates(scan, tables.tables, t);
    // Clearing the change marks keeps the next tick from seeing these entries as changed again.
    tables.clear_changes();
  }
};

TEST(BarrierTimelines, PushKeepsOnePointPerTickAndNoRepeats) {
  BarrierTimelines t;
  t.push(10, 7, 5.0f);
  t.push(10, 7, 6.0f);  // same tick: replaced
  t.push(11, 7, 6.0f);  // same value: nothing
  t.push(12, 7, 0.0f);
  t.push(13, 8, 1.0f);
  EXPECT_EQ(text(t), "7: 10=6 12=0; 8: 13=1; ");
  // value_at gives 0 before a handle's first point and for a handle with no timeline. Between
  // points it gives the last value at or before the tick.
  EXPECT_EQ(t.value_at(7, 9), 0.0f);
  EXPECT_EQ(t.value_at(7, 11), 6.0f);
  EXPECT_EQ(t.value_at(7, 12), 0.0f);
  EXPECT_EQ(t.value_at(9, 12), 0.0f);
}

TEST(BarrierTimelines, FollowsBarrierModifiersOfEachPawn) {
  Scan s;
  s.tick(100, {{0, barrier(1, 40, 50.0f)}, {1, barrier(2, 41, 20.0f, 1234)}});  // 2: not a barrier
  s.tick(110, {{0, barrier(1, 40, 30.0f)}});
  s.tick(120, {{0, barrier(1, 42, 30.0f)}});  // moved to another pawn: 40 drops to 0
  s.tick(130, {{0, removal(1)}});
  // Trace: serial 1 gives pawn 40 50 at tick 100 and 30 at 110. Its move at 120 writes 0 on 40 and
  // 30 on 42, and the removal at 130 writes 0 on 42. Pawn 41 never gets a line.
  EXPECT_EQ(text(s.scan.timelines), "40: 100=50 110=30 120=0; 42: 120=30 130=0; ");
}

TEST(BarrierTimelines, UnusableValuesRecordZero) {
  const float values[] = {-5.0f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity()};
  // Negative, NaN and infinite values each replace the earlier 10 with a 0 point rather than being
  // skipped.
  for (float v : values) {
    Scan s;
    s.tick(100, {{0, barrier(1, 40, 10.0f)}});
    s.tick(101, {{0, barrier(1, 40, v)}});
    EXPECT_EQ(text(s.scan.timelines), "40: 100=10 101=0; ") << v;
  }
  Scan absent;
  absent.tick(100, {{0, barrier(1, 40, std::nullopt)}});
  // An entry without a value still records a point, and that point is 0.
  EXPECT_EQ(text(absent.scan.timelines), "40: 100=0; ");
}

TEST(BarrierTimelines, SecondModifierOnAPawnDisplacesTheFirstSilently) {
  Scan s;
  s.tick(100, {{0, barrier(1, 40, 10.0f)}});
  s.tick(110, {{1, barrier(2, 40, 25.0f)}});
  s.tick(120, {{0, removal(1)}});  // the displaced serial changes nothing
  EXPECT_EQ(text(s.scan.timelines), "40: 100=10 110=25; ");
  s.tick(130, {{1, removal(2)}});
  // Only removing serial 2, which now holds the pawn, drops it to 0.
  EXPECT_EQ(text(s.scan.timelines), "40: 100=10 110=25 130=0; ");
}

TEST(BarrierTimelines, TwoUpdatesInOneTickKeepTheLater) {
  Scan s;
  // Both entries land on index 0 in one tick, so the scan sees only the 15.
  s.tick(100, {{0, barrier(1, 40, 10.0f)}, {0, barrier(1, 40, 15.0f)}});
  EXPECT_EQ(text(s.scan.timelines), "40: 100=15; ");
}

TEST(BarrierTimelineCell, FirstStoreWins) {
  BarrierTimelineCell cell;
  EXPECT_EQ(cell.get(), nullptr);
  BarrierTimelines first;
  first.push(1, 2, 3.0f);
  const BarrierTimelines& stored = cell.store(std::move(first));
  BarrierTimelines second;
  second.push(9, 9, 9.0f);
  // A second store keeps the first value and returns the same object, so the pushed 9 never
  // appears.
  EXPECT_EQ(&cell.store(std::move(second)), &stored);
  EXPECT_EQ(cell.get()->value_at(2, 5), 3.0f);
  EXPECT_EQ(cell.get()->value_at(9, 9), 0.0f);
}

}  // namespace
}  // namespace quarn
