// The urn on hand-built ticks: carry and return modifiers on hero pawns in the "ActiveModifiers"
// table, and delivery points opening and closing.
#include "core/datasets/urn_dataset.h"

#include <gtest/gtest.h>

#include "entity_dataset_fixtures.h"

namespace quarn {
namespace {

using testing::DatasetWorld;
using testing::dataset_rows;
using testing::Mod;
using testing::only;
using Rows = std::vector<std::string>;

// Two hero pawns, for heroes 7 and 8. Only slot 1, hero 7, is placed, so rows for hero 8 show
// -16384 for each coordinate.
struct UrnRun {
  DatasetWorld w;
  testing::TestPass d{only({DatasetId::Urn})};
  uint32_t hero7 = 0, hero8 = 0;
  UrnRun() {
    hero7 = w.hero_pawn(1, 7);
    hero8 = w.hero_pawn(2, 8);
    w.place(w.state.entities.slots[1], 10.0f, 20.0f, 30.0f);
  }
  // Carry entries are marked by the carry ability subclass and return entries by the return
  // modifier subclass.
  Mod carry(uint32_t serial, uint32_t parent) {
    return Mod(serial).ability(URN_CARRY_ABILITY_SUBCLASS).parent(parent);
  }
  Mod ret(uint32_t serial, uint32_t parent) {
    return Mod(serial).modifier(URN_RETURN_MODIFIER_SUBCLASS).parent(parent);
  }
};

// Pickups and drops follow the hero's count of live carry entries. The second carry adds no row,
// the first removal leaves one carry live and adds none, and the last removal drops.
TEST(UrnModifiers, TwoCarriesGiveOnePickupAndTheLastRemovalDrops) {
  UrnRun r;
  r.w.begin_tick(100);
  r.w.modifier(4, r.carry(50, r.hero7));
  r.w.modifier(5, r.carry(51, r.hero7));
  r.d.visit(r.w.state);
  r.w.begin_tick(101);
  r.w.modifier(4, Mod(50).removed());
  r.d.visit(r.w.state);
  r.w.begin_tick(102);
  r.w.modifier(5, Mod(51).removed());
  r.d.visit(r.w.state);
  EXPECT_EQ(dataset_rows(r.d, DatasetId::Urn),
            (Rows{"100 picked_up 7 0 10 20 30", "102 dropped 7 0 10 20 30"}));
}

TEST(UrnModifiers, ReusedEntryReleasesTheOldCarrierAfterTheTick) {
  UrnRun r;
  r.w.begin_tick(10);
  r.w.modifier(4, r.carry(50, r.hero8));
  r.d.visit(r.w.state);
  r.w.begin_tick(11);
  // Reusing entry 4 ends serial 50. Hero 7's pickup is listed before hero 8's drop in the same
  // tick.
  r.w.modifier(4, r.carry(60, r.hero7));  // same entry, new serial, new carrier
  r.d.visit(r.w.state);
  EXPECT_EQ(dataset_rows(r.d, DatasetId::Urn),
            (Rows{"10 picked_up 8 0 -16384 -16384 -16384", "11 picked_up 7 0 10 20 30",
                  "11 dropped 8 0 -16384 -16384 -16384"}));
}

// Neither parent handle matches a hero pawn, so neither the carries nor their removals give rows.
TEST(UrnModifiers, CarryOnAnUnknownPawnIsNotRecorded) {
  UrnRun r;
  r.w.begin_tick(10);
  r.w.modifier(4, r.carry(50, 30 | (1u << 14)));
  r.w.modifier(5, r.carry(51, 0xFFFFFF));
  r.d.visit(r.w.state);
  r.w.begin_tick(11);
  r.w.modifier(4, Mod(50).removed());
  r.w.modifier(5, Mod(51).removed());
  r.d.visit(r.w.state);
  EXPECT_TRUE(dataset_rows(r.d, DatasetId::Urn).empty());
}

// A return is recorded only 65 or more ticks after the last recorded one. 1064 is 64 after 1000
// and dropped; 1065 is 65 after 1000 and kept, even though 1064 came one tick earlier. The
// repeated serial 72 at 1065 adds nothing.
TEST(UrnModifiers, ReturnsNeedAGapOf65Ticks) {
  UrnRun r;
  const struct {
    int32_t tick;
    uint32_t serial;
  } returns[] = {{1000, 70}, {1064, 71}, {1065, 72}, {1065, 72}};
  for (const auto& ret : returns) {
    r.w.begin_tick(ret.tick);
    // serial % 8 picks the entry index, so each serial here lands in its own entry.
    r.w.modifier(ret.serial % 8, r.ret(ret.serial, r.hero7));
    r.d.visit(r.w.state);
  }
  EXPECT_EQ(dataset_rows(r.d, DatasetId::Urn),
            (Rows{"1000 returned 7 0 10 20 30", "1065 returned 7 0 10 20 30"}));
}

// A row is written when the trigger becomes active (tick 2), changes team while active (tick 4) or
// becomes inactive (tick 5). A team change while disabled gives nothing, and re-enabling with team
// 0 at tick 7 gives no row.
TEST(DeliveryTriggers, ActiveAndInactiveTransitionsTable) {
  DatasetWorld w;
  testing::TestPass d(only({DatasetId::Urn}));
  Entity& trigger = w.spawn(30, "CCitadelIdolReturnTrigger");
  w.place(trigger, 1.0f, 2.0f, 3.0f);
  const struct {
    bool disabled;
    int32_t team;
  } steps[] = {{true, 2}, {false, 2}, {false, 2}, {false, 3}, {true, 3}, {true, 3}, {false, 0}};
  int32_t tick = 0;
  for (const auto& s : steps) {
    w.begin_tick(++tick);
    w.set(trigger, "m_bDisabled", s.disabled);
    w.set(trigger, "m_iTeamNum", s.team);
    w.changed(trigger);
    d.visit(w.state);
  }
  EXPECT_EQ(dataset_rows(d, DatasetId::Urn),
            (Rows{"2 delivery_active 0 2 1 2 3", "4 delivery_active 0 3 1 2 3",
                  "5 delivery_inactive 0 3 1 2 3"}));
}

}  // namespace
}  // namespace quarn
