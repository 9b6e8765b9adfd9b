// Stat-modifier events from hand-built stat viewer values, and active modifiers from hand-built
// "ActiveModifiers" entries on hero pawns.
#include "core/datasets/modifier_datasets.h"

#include <gtest/gtest.h>

#include <limits>

#include "entity_dataset_fixtures.h"

namespace quarn {
namespace {

using testing::DatasetWorld;
using testing::dataset_rows;
using testing::Mod;
using testing::only;
using Rows = std::vector<std::string>;

// Runs the stat-modifier dataset alone over one controller whose hero id is 6; every row in these
// tests carries that 6 as its second column.
struct StatRun {
  DatasetWorld w;
  testing::TestPass d{only({DatasetId::StatModifierEvents}), testing::stat_inputs()};
  Entity* controller = nullptr;
  StatRun() {
    controller = &w.controller(1);
    w.set(*controller, "m_PlayerDataGlobal.m_nHeroID", int32_t{6});
  }
  // The viewer vector: its count and (type, value) elements.
  void tick(int32_t t, int64_t count, std::vector<std::pair<uint32_t, float>> elements) {
    // Each call opens a new tick and writes the count and the elements separately, so the count
    // can disagree with the list; that is how the negative and over-20 cases are built.
    w.begin_tick(t);
    w.set(*controller, "m_PlayerDataGlobal.m_vecStatViewerModifierValues", count);
    for (size_t i = 0; i < elements.size(); ++i) {
      const std::string prefix = "m_PlayerDataGlobal.m_vecStatViewerModifierValues." +
                                 std::to_string(i);
      w.set(*controller, prefix + ".m_eValType", elements[i].first);
      w.set(*controller, prefix + ".m_flValue", elements[i].second);
    }
    // The controller is marked changed twice in one tick, yet tick 1 still yields exactly two
    // rows, so repeated marks within a tick do not duplicate rows.
    w.changed(*controller);
    w.changed(*controller);
    d.visit(w.state);
  }
};

TEST(StatModifierEvents, TotalsPerValueTypeTable) {
  StatRun r;
  // Rows report changes of each type's total. Tick 1 sums type 7 to 10 + 5 = 15 and type 11 to 5,
  // each against a start of 0, and lists spirit_power (7) before health (11).
  r.tick(1, 3, {{11, 5.0f}, {7, 10.0f}, {7, 5.0f}});  // ascending type id within a call
  // Type 7 falls from 15 to 10 and gives -5; type 11 stays at 5 and gives no row.
  r.tick(2, 3, {{11, 5.0f}, {7, 10.0f}, {7, 0.0f}});
  // 5.00000001f rounds to the same float as 5.0f, so health is unchanged. Type 9's value of 8
  // appears as -8, and type 12 yields no row at all.
  r.tick(3, 3, {{11, 5.00000001f}, {9, 8.0f}, {12, 3.0f}});  // type 7 gone: no row, kept
  r.tick(4, 1, {{7, 10.0f}});                               // back, equal to the kept total
  r.tick(5, -1, {{7, 99.0f}});                              // negative count reads nothing
  EXPECT_EQ(dataset_rows(r.d, DatasetId::StatModifierEvents),
            (Rows{"1 6 spirit_power 15", "1 6 health 5", "2 6 spirit_power -5",
                  "3 6 spirit_resist -8"}));
}

// Only the first 20 elements are read: 21 elements of 1.0 under a count of 25 total 20, not 21 or
// 25.
TEST(StatModifierEvents, CountAbove20ReadsTwentyElements) {
  StatRun r;
  std::vector<std::pair<uint32_t, float>> elements(21, {7, 1.0f});
  r.tick(1, 25, elements);
  EXPECT_EQ(dataset_rows(r.d, DatasetId::StatModifierEvents), (Rows{"1 6 spirit_power 20"}));
}

// Eight hero pawns are made with hero_pawn(10 + i, 100 + i). Rows name heroes by the second
// number, so pawns[1] appears as 101.
struct ModifierRun {
  DatasetWorld w;
  testing::TestPass d{only({DatasetId::ActiveModifiers})};
  uint32_t pawns[8] = {};
  ModifierRun() {
    for (uint32_t i = 0; i < 8; ++i) pawns[i] = w.hero_pawn(10 + i, 100 + i);
    // The clock: controller 1 with pawn 10 at tick base 640, nothing paused: 10 seconds.
    Entity& c = w.controller(1);
    w.set(c, "m_hPawn", pawns[0]);
    w.set(c, "m_nTickBase", uint32_t{640});
    w.set(w.rules(2), "m_pGameRules.m_nTotalPausedTicks", uint32_t{0});
  }
  void tick(int32_t t, std::vector<std::pair<uint64_t, std::vector<uint8_t>>> entries) {
    w.begin_tick(t);
    for (auto& [index, data] : entries) w.modifier(index, data);
    d.visit(w.state);
  }
};

// The row columns, as the expectations show: tick, hero, kind, serial, modifier, ability, duration
// (-1 when unset), caster, stacks.
TEST(ActiveModifiers, AppliedChangedRemovedAndExpired) {
  ModifierRun r;
  r.tick(1, {{0, Mod(5).parent(r.pawns[1]).modifier(33).ability(44).caster(r.pawns[2]).stacks(1)},
             {1, Mod(6).parent(r.pawns[1]).modifier(34).applied(9.0f).duration(2.0f)},
             {2, Mod(7).parent(0xFFFFFF).modifier(35)}});  // no hero: nothing
  r.tick(2, {{0, Mod(5).stacks(2).caster(0xFFFFFF)}});     // caster kept from the record
  r.tick(3, {{0, Mod(5).removed()}});
  // Serial 6 was applied at 9 s for 2 s. Raising the tick base to 704 moves the clock to 11 s, so
  // the next visit reports it removed without any entry being sent.
  r.w.set(r.w.state.entities.slots[1], "m_nTickBase", uint32_t{704});  // 11 s: serial 6 ends
  r.tick(4, {});
  EXPECT_EQ(dataset_rows(r.d, DatasetId::ActiveModifiers),
            (Rows{"1 101 applied 5 33 44 -1 102 1", "1 101 applied 6 34 0 2 0 0",
                  "2 101 changed 5 33 44 -1 102 2", "3 101 removed 5 33 44 -1 102 2",
                  "4 101 removed 6 34 0 2 0 0"}));
}

TEST(ActiveModifiers, SerialMovingToAnotherHeroIsRemovedThenApplied) {
  ModifierRun r;
  r.tick(1, {{0, Mod(5).parent(r.pawns[1]).modifier(33)}});
  r.tick(2, {{0, Mod(5).parent(r.pawns[3])}});
  EXPECT_EQ(dataset_rows(r.d, DatasetId::ActiveModifiers),
            (Rows{"1 101 applied 5 33 0 -1 0 0", "2 101 removed 5 33 0 -1 0 0",
                  "2 103 applied 5 33 0 -1 0 0"}));
}

// With five heroes every wave gives rows: 5 applied, 5 removed, 5 applied again and one stacks
// change, 16 in all. With six heroes, reapplying hero and modifier pairs already seen is silent,
// and so is the later stacks change on serial 200, leaving 12.
TEST(ActiveModifiers, MassReapplyOfSeenPairsIsSilentAboveFiveHeroes) {
  for (const int heroes : {5, 6}) {
    ModifierRun r;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> first, again, gone;
    for (int h = 0; h < heroes; ++h) {
      first.push_back({uint64_t(h), Mod(100 + h).parent(r.pawns[h]).modifier(50)});
      gone.push_back({uint64_t(h), Mod(100 + h).removed()});
      again.push_back({uint64_t(h), Mod(200 + h).parent(r.pawns[h]).modifier(50)});
    }
    r.tick(1, first);
    r.tick(2, gone);
    r.tick(3, again);
    r.tick(4, {{0, Mod(200).stacks(3)}});
    const size_t per_wave = static_cast<size_t>(heroes);
    const size_t expected = heroes == 5 ? 3 * per_wave + 1 : 2 * per_wave;
    EXPECT_EQ(dataset_rows(r.d, DatasetId::ActiveModifiers).size(), expected) << heroes;
  }
}

}  // namespace
}  // namespace quarn
