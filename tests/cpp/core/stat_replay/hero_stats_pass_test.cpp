// The hero-stat visitor on a hand-built replay state: players picked, rows and their statuses,
// diagnostics, and the failures that end a request.
#include "core/stat_replay/hero_stats_pass.h"

#include <gtest/gtest.h>

#include "core/stat_replay/lifetime_updates.h"
#include "hero_stat_fixtures.h"

namespace quarn {
namespace {

using testing::HeroStatCatalogBuilder;
using testing::HeroStatWorld;

// Steam ID given to the one controller; every diagnostic and error below quotes it in full.
constexpr uint64_t kSteamId = 76561198000000001ull;
// The only tick the helper asks for, both in the request and in the DoneTicks list, so every
// diagnostic starts with "tick 5000".
constexpr int32_t kTick = 5000;

// One player on a hand-built replay state: the controller made by world.player(1, 2) carries the
// Steam ID and hero 12. Entity 2 carries the 1.5 gravity scale that the GravityScale rows report.
struct PassWorld {
  HeroStatWorld world;
  StatCatalog catalog = HeroStatCatalogBuilder().build();
  Entity* controller;

  PassWorld() {
    controller = &world.player(1, 2);
    world.set(*controller, "m_steamID", kSteamId);
    world.set(*controller, "m_PlayerDataGlobal.m_nHeroID", 12u);
    world.set(world.at(2), "m_flGravityScale", 1.5f);
  }

  struct Run {
    HeroStatReport report;
    std::optional<CoreError> error;
    std::string error_text() const { return error ? error->display() : ""; }
  };

  // Each call builds a fresh modifier table, lifetimes and DoneTicks, then visits the same session
  // `visits` times. A failed request lands in out.error while the visitor's own status stays ok,
  // so each visit is expected to be ok even in the strict and filter cases.
  Run run(HeroStatRequest request, int visits = 1) {
    Run out;
    ActiveModifierTable table;
    const SimulationClockKeys keys = resolve_simulation_clock_keys(world.state);
    ModifierLifetimes lifetimes = build_modifier_lifetimes(world.state, catalog, table);
    const std::vector<int32_t> requested = {kTick};
    // One DoneTicks serves every visit, so a second visit to kTick finds the tick already taken
    // and adds no rows.
    DoneTicks done(requested);
    HeroStatCalculator calculator{request, catalog, out.report};
    HeroStatReplayContext context{table, keys, lifetimes, catalog, out.error, requested, done,
                                  calculator};
    for (int i = 0; i < visits; ++i) EXPECT_TRUE(hero_stats_visitor(context, world.session).ok());
    return out;
  }
};

// explain is set so that calculated stats also leave contributions in the report. strict defaults
// to off, which keeps failed stats as unresolved rows instead of ending the request.
HeroStatRequest request(std::vector<HeroStat> stats, bool strict = false) {
  HeroStatRequest r;
  r.ticks = {kTick};
  r.stats = std::move(stats);
  r.strict = strict;
  r.explain = true;
  return r;
}

// Two visits still give two rows, one per requested stat. Clip size is unresolved because the
// catalog built here has no hero 12. Gravity scale is read from the pawn as 1.5 and records the
// report's only contribution.
TEST(HeroStatsPass, RowsCarryStatusDiagnosticUnitAndRuleset) {
  PassWorld w;
  const auto run = w.run(request({HeroStat::ClipSize, HeroStat::GravityScale}), 2);
  ASSERT_FALSE(run.error) << run.error_text();
  ASSERT_EQ(run.report.rows.size(), 2u) << "a tick visited twice is computed once";
  const StatResult& clip = run.report.rows[0];
  EXPECT_EQ(clip.status, "unresolved");
  EXPECT_FALSE(clip.value);
  EXPECT_EQ(clip.diagnostic, "tick 5000 player 76561198000000001 hero 12 clip_size: missing hero 12");
  EXPECT_EQ(clip.unit, "rounds");
  EXPECT_EQ(clip.ruleset, "clip_size.v1");
  EXPECT_EQ(clip.steam_id, kSteamId);
  EXPECT_EQ(clip.hero_id, 12);
  const StatResult& gravity = run.report.rows[1];
  EXPECT_EQ(gravity.status, "calculated");
  EXPECT_EQ(gravity.value, 1.5);
  EXPECT_FALSE(gravity.diagnostic);
  ASSERT_EQ(run.report.contributions.size(), 1u);
  EXPECT_EQ(run.report.contributions[0].input, "gravity_scale");
  EXPECT_EQ(run.report.contributions[0].tick, kTick);
}

// In strict mode the first failed stat (clip size, requested first) becomes the request's error.
// No row is kept, not even the gravity row that would have been calculated.
TEST(HeroStatsPass, StrictFailsAtTheFirstFailedStat) {
  PassWorld w;
  const auto run = w.run(request({HeroStat::ClipSize, HeroStat::GravityScale}, true));
  EXPECT_EQ(run.error_text(), "tick 5000 player 76561198000000001 hero 12 clip_size: missing hero 12");
  EXPECT_TRUE(run.report.rows.empty());
}

// Baseline mode cannot give gravity scale: the row keeps the requested mode and explains why it is
// unresolved.
TEST(HeroStatsPass, BaselineGravityScaleIsUnresolved) {
  PassWorld w;
  HeroStatRequest r = request({HeroStat::GravityScale});
  r.mode = StatMode::Baseline;
  const auto run = w.run(r);
  ASSERT_EQ(run.report.rows.size(), 1u);
  EXPECT_EQ(run.report.rows[0].status, "unresolved");
  EXPECT_EQ(run.report.rows[0].mode, StatMode::Baseline);
  EXPECT_EQ(run.report.rows[0].diagnostic,
            "tick 5000 player 76561198000000001 hero 12 gravity_scale: baseline gravity scale is "
            "unavailable: the replay records only the current pawn value");
}

// An unknown Steam ID (5) is an error, yet the matched player's row is still reported. A hero
// filter that excludes hero 12 leaves the listed player unselected, which is an error too. An
// empty Steam ID list, unlike no list, selects nobody and raises no error.
TEST(HeroStatsPass, FiltersAndTheirFailures) {
  {
    PassWorld w;
    HeroStatRequest r = request({HeroStat::GravityScale});
    r.steam_ids = std::vector<uint64_t>{kSteamId, 5};
    const auto run = w.run(r);
    EXPECT_EQ(run.report.rows.size(), 1u);
    EXPECT_EQ(run.error_text(), "Steam ID 5 has no selected hero at tick 5000");
  }
  {
    PassWorld w;
    HeroStatRequest r = request({HeroStat::GravityScale});
    r.steam_ids = std::vector<uint64_t>{kSteamId};
    r.heroes = std::vector<int64_t>{13};
    const auto run = w.run(r);
    EXPECT_TRUE(run.report.rows.empty());
    EXPECT_EQ(run.error_text(), "Steam ID 76561198000000001 has no selected hero at tick 5000");
  }
  {
    PassWorld w;
    HeroStatRequest r = request({HeroStat::GravityScale});
    r.steam_ids = std::vector<uint64_t>{};
    const auto run = w.run(r);
    EXPECT_TRUE(run.report.rows.empty());
    EXPECT_FALSE(run.error);
  }
}

// Hero id 0 means no hero: the player is skipped without error. With the fields cleared and only
// the pawn handle and hero restored, the row has no Steam ID and the diagnostic says so. With no
// hero field at all, the request fails naming that field.
TEST(HeroStatsPass, PlayersWithoutHeroOrSteamId) {
  {
    PassWorld w;
    w.world.set(*w.controller, "m_PlayerDataGlobal.m_nHeroID", 0u);
    const auto run = w.run(request({HeroStat::GravityScale}));
    EXPECT_TRUE(run.report.rows.empty());
    EXPECT_FALSE(run.error);
  }
  {
    PassWorld w;
    w.controller->fields = FieldStateMap{};
    w.world.set(*w.controller, "m_hPawn", uint32_t{(7u << 14) | 2u});
    w.world.set(*w.controller, "m_PlayerDataGlobal.m_nHeroID", 12u);
    const auto run = w.run(request({HeroStat::ClipSize}));
    ASSERT_EQ(run.report.rows.size(), 1u);
    EXPECT_FALSE(run.report.rows[0].steam_id);
    EXPECT_EQ(run.report.rows[0].diagnostic,
              "tick 5000 player without a Steam ID hero 12 clip_size: missing hero 12");
  }
  {
    PassWorld w;
    w.controller->fields = FieldStateMap{};
    const auto run = w.run(request({HeroStat::GravityScale}));
    EXPECT_EQ(run.error_text(), "missing replay field m_PlayerDataGlobal.m_nHeroID");
  }
}

}  // namespace
}  // namespace quarn
