// Rifts and street-brawl ticks on hand-built game rules.
#include "core/datasets/rift_datasets.h"

#include <gtest/gtest.h>

#include <limits>

#include "entity_dataset_fixtures.h"

namespace quarn {
namespace {

using testing::DatasetWorld;
using testing::dataset_rows;
using testing::only;
using Rows = std::vector<std::string>;

struct RiftRun {
  DatasetWorld w;
  testing::TestPass d{only({DatasetId::Rift})};
  Entity* rules = nullptr;
  RiftRun() { rules = &w.rules(0); }
  // One tick of the rules: cash-in start time, scoring team and location.
  // Ticks are started by the caller when it adds entities first.
  void tick(int32_t t, float started, int32_t team, Vector3 at = {}) {
    if (static_cast<int32_t>(w.state.tick) != t) w.begin_tick(t);
    w.set(*rules, "m_pGameRules.m_timeKothCashInStarted", started);
    w.set(*rules, "m_pGameRules.m_nKothScoringTeam", team);
    w.set(*rules, "m_pGameRules.m_vKothCashInCurrentLocation", at);
    d.visit(w.state);
  }
};

TEST(Rift, AnnouncedCapturedAndExpiredRifts) {
  RiftRun r;
  r.tick(10, 0.0f, 0);
  r.w.begin_tick(20);
  r.w.event(r.w.spawn(40, "CCitadelItemKothSpawner"), EntityEventKind::Created);  // announces
  r.tick(20, 0.0f, 0);
  r.tick(30, 5.0f, 0, {-8584.0f, 1024.0f, 7.0f});
  r.tick(31, 5.0f, 2, {1e7f, 0.0f, 0.0f});  // captured; the far location is refused
  r.tick(32, 5.0f, 3);                       // only the first capture counts
  r.tick(40, 0.0f, 0);                       // closes: captured
  r.tick(50, 9.0f, 2, {8637.0f, 0.0f, 0.0f});  // already scoring at opening: not a capture
  r.tick(60, 0.0f, 2);                       // closes: expired, no announcement seen
  r.tick(70, 9.0f, 0);                       // still open at the end: no row
  EXPECT_EQ(dataset_rows(r.d, DatasetId::Rift),
            (Rows{"1 20 30 31 null 2 1 -8584 1024 7", "2 null 50 null 60 null 0 8637 0 0"}));
}

TEST(Rift, CaptureAtTheClosingTickCounts) {
  RiftRun r;
  r.tick(1, 3.0f, 0);
  r.tick(2, std::numeric_limits<float>::quiet_NaN(), 1);  // NaN is not started: closes
  EXPECT_EQ(dataset_rows(r.d, DatasetId::Rift), (Rows{"1 null 1 2 null 1 0 0 0 0"}));
}

TEST(Rift, SpawnerThatReappearsAnnouncesAgain) {
  RiftRun r;
  r.w.begin_tick(1);
  Entity& spawner = r.w.spawn(40, "CCitadelItemKothSpawner");
  r.w.event(spawner, EntityEventKind::Created);
  r.tick(1, 0.0f, 0);
  r.tick(2, 4.0f, 0);
  r.tick(3, 0.0f, 0);  // spawner still there: the next Rift has no announcement
  r.tick(4, 4.0f, 0);
  r.tick(5, 0.0f, 0);
  r.w.begin_tick(6);  // gone, and its slot taken by another class
  r.w.event(spawner, EntityEventKind::Deleted);
  r.w.event(r.w.spawn(40, "CCitadelIdolReturnTrigger"), EntityEventKind::Created);
  r.tick(6, 0.0f, 0);
  r.w.begin_tick(7);  // back: announces
  r.w.event(r.w.spawn(40, "CCitadelItemKothSpawner", 2), EntityEventKind::Created);
  r.tick(7, 0.0f, 0);
  r.tick(8, 4.0f, 0);
  r.tick(9, 0.0f, 0);
  EXPECT_EQ(r.d.build_frame(DatasetId::Rift).value().height(), 3);
  EXPECT_EQ(dataset_rows(r.d, DatasetId::Rift),
            (Rows{"1 1 2 null 3 null 0 0 0 0", "2 null 4 null 5 null 0 0 0 0",
                  "3 7 8 null 9 null 0 0 0 0"}));
}

TEST(RiftLane, CentresAndBounds) {
  EXPECT_EQ(rift_lane(-8584.0f, 1024.0f), 1);
  EXPECT_EQ(rift_lane(8637.0f, 0.0f), 0);
  EXPECT_EQ(rift_lane(7612.0f, -1024.0f), 6);
  EXPECT_EQ(rift_lane(7612.0f, 1024.5f), 0);
  EXPECT_EQ(rift_lane(std::numeric_limits<float>::infinity(), 0.0f), 0);
}

TEST(StreetBrawlTicks, OneRowPerVisitedTickWithRules) {
  DatasetWorld w;
  testing::TestPass d(only({DatasetId::StreetBrawlTicks}));
  w.begin_tick(1);
  d.visit(w.state);  // no rules entity yet
  w.begin_tick(2);
  Entity& rules = w.rules(3);
  w.event(rules, EntityEventKind::Created);
  w.set(rules, "m_pGameRules.m_tStreetBrawl.m_iRound", int64_t{0x100000002});
  w.set(rules, "m_pGameRules.m_tStreetBrawl.m_eStreetBrawlState", uint32_t{4});
  w.set(rules, "m_pGameRules.m_tStreetBrawl.m_iTeamAmberScore", int32_t{1});
  w.set(rules, "m_pGameRules.m_tStreetBrawl.m_flNextStateTime", 12.5f);
  w.set(rules, "m_pGameRules.m_tStreetBrawl.m_flStreetBrawlStateStartTime", int32_t{3});
  d.visit(w.state);
  w.begin_tick(3);
  d.visit(w.state);
  EXPECT_EQ(dataset_rows(d, DatasetId::StreetBrawlTicks),
            (Rows{"2 2 4 1 0 0 12.5 0 0", "3 2 4 1 0 0 12.5 0 0"}));
}

}  // namespace
}  // namespace quarn
