// Breakables and Sinner's Sacrifice on hand-built ticks: props that leave view or vanish for
// good, and machines whose health drops are matched with the Damage messages of their tick.
#include "core/datasets/breakable_datasets.h"

#include <gtest/gtest.h>

#include "entity_dataset_fixtures.h"
#include "proto_encoder.h"

namespace quarn {
namespace {

using testing::DatasetWorld;
using testing::dataset_rows;
using testing::Enc;
using testing::only;
using Rows = std::vector<std::string>;
using Kind = EntityEventKind;

Entity& prop(DatasetWorld& w, uint32_t index, uint32_t serial, uint32_t subclass, float x) {
  Entity& e = w.spawn(index, "CCitadel_BreakableProp", serial);
  w.set(e, "m_nSubclassID", subclass);
  w.set(e, "m_iTeamNum", int32_t{0});
  w.place(e, x, 0.0f, 0.0f);
  return e;
}

TEST(Breakables, LifeCyclesOfProps) {
  DatasetWorld w;
  LoaderInputs names;
  names.breakable_names = {{100, "crate"}, {200, ""}};
  testing::TestPass d(only({DatasetId::Breakables}), names);
  w.begin_tick(5);
  Entity& leaves = prop(w, 12, 1, 100, 1.0f);  // leaves view, never seen again: broken
  Entity& returns = prop(w, 11, 1, 100, 2.0f);  // leaves and comes back: not broken
  Entity& vanishes = prop(w, 13, 1, 200, 3.0f);  // deleted, slot stays empty: broken
  Entity& replaced = prop(w, 14, 1, 100, 4.0f);  // slot taken by another entity: not broken
  Entity& refreshed = prop(w, 15, 1, 100, 5.0f);  // a full packet re-creates it in view
  Entity& unknown = prop(w, 16, 1, 999, 6.0f);  // subclass the names lack
  for (Entity* e : {&leaves, &returns, &vanishes, &replaced, &refreshed, &unknown})
    w.changed(*e, Kind::Created);
  d.visit(w.state);

  w.begin_tick(6);
  w.place(leaves, 1.5f, 0.0f, 0.0f);  // last position before the leave
  w.changed(leaves);
  for (Entity* e : {&returns, &leaves, &unknown}) {
    e->state = EntitySlotState::Dormant;
    w.event(*e, Kind::Left);
  }
  w.event(vanishes, Kind::Deleted);
  w.empty(13);
  w.event(replaced, Kind::Deleted);
  Entity& newcomer = w.spawn(14, "CCitadel_BreakableProp", 2);
  w.set(newcomer, "m_nSubclassID", uint32_t{100});
  w.changed(newcomer, Kind::Created);
  w.event(refreshed, Kind::Deleted);
  w.changed(refreshed, Kind::Created);
  d.visit(w.state);

  w.begin_tick(7);
  returns.state = EntitySlotState::Active;
  w.changed(returns, Kind::Entered);
  d.visit(w.state);
  ASSERT_FALSE(d.finish());

  // Same tick: ordered by entity index, whatever order they left in.
  EXPECT_EQ(dataset_rows(d, DatasetId::Breakables),
            (Rows{"6 broken 12 1 100 crate 0 1.5 0 0",
                  "6 broken 13 1 200  0 3 0 0",
                  "6 broken 16 1 999 BREAKABLE_NOT_FOUND 0 6 0 0"}));
}

TEST(Breakables, CandidateSurvivesAFullPacketAndIgnoresDormantUpdates) {
  DatasetWorld w;
  testing::TestPass d(only({DatasetId::Breakables}));
  w.begin_tick(1);
  Entity& e = prop(w, 3, 7, 100, 1.0f);
  w.changed(e, Kind::Created);
  d.visit(w.state);
  w.begin_tick(2);
  e.state = EntitySlotState::Dormant;
  w.event(e, Kind::Left);
  d.visit(w.state);
  w.begin_tick(3);  // re-created by a full packet while out of view, then updated
  w.event(e, Kind::Deleted);
  w.place(e, 9.0f, 0.0f, 0.0f);
  w.changed(e, Kind::Created);
  d.visit(w.state);
  ASSERT_FALSE(d.finish());
  EXPECT_EQ(dataset_rows(d, DatasetId::Breakables),
            (Rows{"2 broken 3 7 100 BREAKABLE_NOT_FOUND 0 1 0 0"}));
}

TEST(Breakables, PropNeverSeenChangedGivesNoRow) {
  DatasetWorld w;
  testing::TestPass d(only({DatasetId::Breakables}));
  w.begin_tick(1);
  Entity& e = prop(w, 3, 1, 100, 1.0f);
  e.state = EntitySlotState::Dormant;
  w.event(e, Kind::Left);
  d.visit(w.state);
  ASSERT_FALSE(d.finish());
  EXPECT_TRUE(dataset_rows(d, DatasetId::Breakables).empty());
}

std::vector<uint8_t> damage_msg(int32_t victim, int32_t attacker, int32_t amount) {
  return Enc().varint(1, static_cast<uint32_t>(amount)).varint(6, static_cast<uint32_t>(victim))
      .varint(8, static_cast<uint32_t>(attacker)).out;
}

struct SinnersRun {
  DatasetWorld w;
  testing::TestPass d{only({DatasetId::SinnersSacrifice})};  // and the pawn-to-hero map
  Entity* machine = nullptr;

  SinnersRun() {
    w.hero_pawn(1, 17);
    w.begin_tick(1);
    machine = &w.spawn(20, "CNPC_Neutral_SinnersSacrifice", 4);
    w.set(*machine, "m_iMaxHealth", int32_t{1000});
    w.set(*machine, "m_iTeamNum", int32_t{4});
  }
  // One tick: the machine's health (none: unchanged, not listed), then the Damage messages.
  void tick(int32_t t, std::optional<int32_t> health,
            std::vector<std::vector<uint8_t>> messages = {}) {
    w.begin_tick(t);
    if (health) {
      w.set(*machine, "m_iHealth", *health);
      w.changed(*machine);
    }
    d.visit(w.state, messages);
  }
};

TEST(SinnersSacrifice, SpawnResetAndHitsTable) {
  SinnersRun r;
  r.tick(1, 0);                              // no health yet: nothing
  r.tick(2, 1000);                           // spawned
  r.tick(3, 900, {damage_msg(20, 1, 60)});   // one matched hit; the other 40 are explained
  r.tick(4, 800);                            // unexplained drop, written at the next tick
  r.tick(5, 1000);                           // reset
  r.tick(6, 1000);                           // same health: nothing
  r.tick(7, std::nullopt, {damage_msg(20, 9, 5)});  // hit without a drop; attacker no hero
  r.tick(8, 700);                            // pending at the end of the pass
  ASSERT_FALSE(r.d.finish());
  EXPECT_EQ(dataset_rows(r.d, DatasetId::SinnersSacrifice),
            (Rows{"2 spawned 20 4 0 0 1000 1000 4 -16384 -16384 -16384",
                  "3 hit 20 4 17 60 900 1000 4 -16384 -16384 -16384",
                  "4 hit 20 4 0 100 800 1000 4 -16384 -16384 -16384",
                  "5 reset 20 4 0 0 1000 1000 4 -16384 -16384 -16384",
                  "7 hit 20 4 0 5 1000 1000 4 -16384 -16384 -16384",
                  "8 hit 20 4 0 300 700 1000 4 -16384 -16384 -16384"}));
}

TEST(SinnersSacrifice, DamageDecodeFailureIsKeptWithoutARow) {
  SinnersRun r;
  r.tick(2, 1000);
  r.tick(3, 900, {{0x08}, damage_msg(20, 1, 60), {0xFF}});
  const std::optional<LoadFailure> failure = r.d.finish();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->kind, LoadFailure::Kind::DemoMessage);
  EXPECT_EQ(failure->message.rfind("Failed to decode Damage event: failed to decode Protobuf message", 0),
            0u) << failure->message;
  EXPECT_EQ(dataset_rows(r.d, DatasetId::SinnersSacrifice).size(), 2u);
}

TEST(SinnersSacrifice, DeletedMachineForgetsItsPendingDrop) {
  SinnersRun r;
  r.tick(2, 1000);
  r.tick(3, 400);
  r.w.begin_tick(4);
  r.w.event(*r.machine, EntityEventKind::Deleted);
  r.w.empty(20);
  r.d.visit(r.w.state);  // the drop of tick 3 is flushed first, then the machine is forgotten
  r.w.begin_tick(5);
  r.d.visit(r.w.state, {damage_msg(20, 1, 5)});
  ASSERT_FALSE(r.d.finish());
  EXPECT_EQ(dataset_rows(r.d, DatasetId::SinnersSacrifice).size(), 2u);
}

}  // namespace
}  // namespace quarn
