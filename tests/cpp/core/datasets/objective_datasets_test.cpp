// Objectives and neutrals on hand-built ticks: a row only when the tracked values change.
#include "core/datasets/objective_datasets.h"

#include <gtest/gtest.h>

#include <cmath>

#include "entity_dataset_fixtures.h"

namespace quarn {
namespace {

using testing::DatasetWorld;
using testing::dataset_rows;
using testing::only;
using Rows = std::vector<std::string>;

// The row columns, as the expectations show: tick, name, team, lane, health, max health, phase, x,
// y, z, entity index; an unplaced entity shows -16384 for each coordinate.
TEST(ObjectiveRows, RowOnlyWhenHealthMaxHealthOrPhaseChange) {
  DatasetWorld w;
  testing::TestPass d(only({DatasetId::Objectives}));
  w.begin_tick(10);
  // Rows name CNPC_Boss_Tier3 patron, CNPC_Boss_Tier2 walker and the destroyable building shrine.
  Entity& patron = w.spawn(5, "CNPC_Boss_Tier3");
  w.set(patron, "m_iHealth", int32_t{900});
  w.set(patron, "m_iMaxHealth", int32_t{1000});
  w.set(patron, "m_iTeamNum", int32_t{2});
  w.set(patron, "m_iLane", int32_t{4});
  w.place(patron, 1.5f, 2.5f, 3.0f);
  Entity& walker = w.spawn(6, "CNPC_Boss_Tier2");
  w.set(walker, "m_iHealth", int32_t{500});
  w.set(walker, "m_iMaxHealth", int32_t{500});
  w.set(walker, "m_iTeamNum", int32_t{3});
  Entity& shrine = w.spawn(7, "CCitadel_Destroyable_Building");
  // Health stored as an unsigned value still reads as 40.
  w.set(shrine, "m_iHealth", uint32_t{40});
  w.set(shrine, "m_iMaxHealth", uint32_t{50});
  Entity& unbuilt = w.spawn(8, "CNPC_BarrackBoss");
  // A max health of 0 keeps this entity out of the rows entirely.
  w.set(unbuilt, "m_iMaxHealth", int32_t{0});
  // The patron is marked changed twice but gives a single row on tick 10.
  for (const Entity* e : {&patron, &walker, &shrine, &unbuilt, &patron}) w.changed(*e);
  d.visit(w.state);

  w.begin_tick(11);
  w.set(patron, "m_ePhase", int32_t{1});  // phase alone counts
  // The walker's new team adds no row on tick 11, but it shows in the tick 12 row once health
  // changes.
  w.set(walker, "m_iTeamNum", int32_t{2});  // team alone does not
  w.changed(patron);
  w.changed(walker);
  d.visit(w.state);

  w.begin_tick(12);
  w.set(walker, "m_iHealth", int32_t{0});
  w.changed(walker);
  d.visit(w.state);

  EXPECT_EQ(dataset_rows(d, DatasetId::Objectives),
            (Rows{"10 patron 2 4 900 1000 0 1.5 2.5 3 5",
                  "10 walker 3 0 500 500 0 -16384 -16384 -16384 6",
                  "10 shrine 0 0 40 50 0 -16384 -16384 -16384 7",
                  "11 patron 2 4 900 1000 1 1.5 2.5 3 5",
                  "12 walker 2 0 0 500 0 -16384 -16384 -16384 6"}));
}

// Fields are looked up by name within each class, so each class's own layout decides where its
// values come from.
TEST(ObjectiveKeys, EachClassReadsItsOwnFields) {
  DatasetWorld w;
  // Three layouts: the patron's phase comes first, the mid boss has no lane and the walker's
  // lane slot holds another field on the mid boss.
  w.install(testing::class_with("CNPC_Boss_Tier3", {"m_ePhase", "m_iHealth", "m_iMaxHealth",
                                                    "m_iTeamNum", "m_iLane"}));
  w.install(testing::class_with("CNPC_MidBoss", {"m_iHealth", "m_iMaxHealth", "m_iTeamNum",
                                                 "m_hSelectedAbility"}));
  testing::TestPass d(only({DatasetId::Objectives}));
  w.begin_tick(3);
  Entity& mid = w.spawn(2, "CNPC_MidBoss");
  w.set(mid, "m_iMaxHealth", int32_t{7000});
  w.set(mid, "m_iHealth", int32_t{6500});
  w.set(mid, "m_iTeamNum", int32_t{4});
  // The mid boss's lane column stays 0, so this fourth field is never read as a lane.
  w.set(mid, "m_hSelectedAbility", uint32_t{0x1a2b3c});
  Entity& patron = w.spawn(4, "CNPC_Boss_Tier3");
  w.set(patron, "m_ePhase", int32_t{2});
  w.set(patron, "m_iMaxHealth", int32_t{5625});
  w.set(patron, "m_iHealth", int32_t{5000});
  w.set(patron, "m_iLane", int32_t{6});
  w.changed(mid);
  w.changed(patron);
  d.visit(w.state);
  EXPECT_EQ(dataset_rows(d, DatasetId::Objectives),
            (Rows{"3 mid_boss 4 0 6500 7000 0 -16384 -16384 -16384 2",
                  "3 patron 0 6 5000 5625 2 -16384 -16384 -16384 4"}));
}

// Each step says whether that tick's visit adds a neutral row; the row columns are tick, team,
// health, max health, x, y, z and index.
TEST(NeutralRows, AliveChangesMovesAndDeathsTable) {
  struct Step {
    const char* what;
    int32_t life_state;  // -1: field absent
    int32_t health;
    float x;
    bool row;
  };
  // Any position change counts, however small: the smallest float above 0 adds a row, and so does
  // the move back. A dead neutral gives no row, whether it has just died, stays dead or moves.
  const Step steps[] = {
      {"first seen dead", 2, 0, 0.0f, false},
      {"revived", 0, 100, 0.0f, true},
      {"unchanged", 0, 100, 0.0f, false},
      {"smallest float step", 0, 100, std::nextafter(0.0f, 1.0f), true},
      {"back to 0.0", 0, 100, 0.0f, true},
      {"hurt", 0, 60, 0.0f, true},
      {"died", 2, 0, 0.0f, false},
      {"still dead, moved", 2, 0, 5.0f, false},
      {"absent life state is alive", -1, 60, 5.0f, true},
  };
  DatasetWorld w;
  testing::TestPass d(only({DatasetId::Neutrals}));
  Entity& creep = w.spawn(9, "CNPC_TrooperNeutral");
  w.set(creep, "m_iMaxHealth", int32_t{100});
  w.set(creep, "m_iTeamNum", int32_t{4});
  size_t expected_rows = 0;
  int32_t tick = 0;
  // The resolved key lets the loop erase the life-state field directly, which models the field
  // being absent.
  const NeutralKeys keys = resolve_neutral_keys(w.state);
  for (const Step& s : steps) {
    w.begin_tick(++tick);
    if (s.life_state < 0)
      creep.fields.erase(*keys.life_state);
    else
      w.set(creep, "m_lifeState", s.life_state);
    w.set(creep, "m_iHealth", s.health);
    w.place(creep, s.x, 0.0f, 0.0f);
    w.changed(creep);
    d.visit(w.state);
    // The bool adds 1 or 0.
    expected_rows += s.row;
    EXPECT_EQ(dataset_rows(d, DatasetId::Neutrals).size(), expected_rows) << s.what;
  }
  // The first row comes from the revive on tick 2, not from the dead first sighting.
  EXPECT_EQ(dataset_rows(d, DatasetId::Neutrals).front(), "2 4 100 100 0 0 0 9");
}

// Health alone is not enough; without m_iMaxHealth no row is written.
TEST(NeutralRows, WithoutMaxHealthNoRow) {
  DatasetWorld w;
  testing::TestPass d(only({DatasetId::Neutrals}));
  w.begin_tick(1);
  Entity& creep = w.spawn(9, "CNPC_TrooperNeutral");
  w.set(creep, "m_iHealth", int32_t{50});
  w.changed(creep);
  d.visit(w.state);
  EXPECT_TRUE(dataset_rows(d, DatasetId::Neutrals).empty());
}

}  // namespace
}  // namespace quarn
