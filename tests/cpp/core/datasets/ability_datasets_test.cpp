// Ability upgrades and cooldowns on hand-built controllers and ability entities.
#include "core/datasets/ability_datasets.h"

#include <gtest/gtest.h>

#include <limits>

#include "entity_dataset_fixtures.h"

namespace quarn {
namespace {

using testing::DatasetWorld;
using testing::dataset_rows;
using testing::only;
using Rows = std::vector<std::string>;

// Builds the field path of one upgrade-state element, with the index zero-padded to four digits:
// element(7, "m_ItemID") gives "m_PlayerDataGlobal.m_vecAbilityUpgradeState.0007.m_ItemID".
std::string element(int e, const char* member) {
  char name[96];
  std::snprintf(name, sizeof name, "m_PlayerDataGlobal.m_vecAbilityUpgradeState.%04d.%s", e, member);
  return name;
}

// Element 0's bits go 1, 3, 7, 3, 7, 0 over ticks 1 to 6. Rows come at ticks 1, 2, 3 and 5 with
// tiers 0, 1, 2 and 2, so a drop to 3 writes nothing and the climb back to 7 writes again. The low
// 5 sits below bit 17 and leaves the tier unchanged.
TEST(AbilityUpgrades, TierRowsOnlyWhenBitsRise) {
  DatasetWorld w;
  testing::TestPass d(only({DatasetId::AbilityUpgrades}));
  Entity& controller = w.controller(1);
  w.set(controller, "m_PlayerDataGlobal.m_nHeroID", int32_t{15});
  w.set(controller, element(0, "m_ItemID"), uint32_t{777});
  // Only the low 32 bits are read as the item, so element 7's row carries 0x888, which is 2184.
  w.set(controller, element(7, "m_ItemID"), uint64_t{0x1'0000'0888});  // low 32 bits
  const struct {
    int32_t bits0;
    uint32_t bits7;
  } steps[] = {{1, 0}, {3, 0}, {7, 0}, {3, 0}, {7, 1}, {0, 1}};
  int32_t tick = 0;
  for (const auto& s : steps) {
    w.begin_tick(++tick);
    w.set(controller, element(0, "m_nUpgradeInfo"), int32_t{s.bits0 << 17 | 5});
    w.set(controller, element(7, "m_nUpgradeInfo"), uint64_t{s.bits7} << 17);
    w.changed(controller);
    w.changed(controller);  // listed twice: rows once
    d.visit(w.state);
  }
  EXPECT_EQ(dataset_rows(d, DatasetId::AbilityUpgrades),
            (Rows{"1 15 777 0", "2 15 777 1", "3 15 777 2", "5 15 777 2", "5 15 2184 0"}));
}

// Upgrade bits and an item are set, but a controller without m_nHeroID yields no row.
TEST(AbilityUpgrades, ControllerWithoutHeroGivesNothing) {
  DatasetWorld w;
  testing::TestPass d(only({DatasetId::AbilityUpgrades}));
  Entity& controller = w.controller(1);
  w.set(controller, element(0, "m_ItemID"), uint32_t{777});
  w.set(controller, element(0, "m_nUpgradeInfo"), int32_t{1 << 17});
  w.begin_tick(1);
  w.changed(controller);
  d.visit(w.state);
  EXPECT_TRUE(dataset_rows(d, DatasetId::AbilityUpgrades).empty());
}

// The owner handle holds index 5 in its low bits and serial 3 above bit 14. Tick 1 writes nothing
// because the owning pawn is not yet known. After that a row comes only when the cooldown end
// changes: -0.0 after 1.0 writes, 0.0 after -0.0 does not, and a second NaN writes again.
TEST(AbilityTicks, RowsWhenCooldownOrChargesChange) {
  DatasetWorld w;
  testing::TestPass d(only({DatasetId::AbilityTicks}));
  Entity& dash = w.spawn(20, "CCitadel_Ability_Dash");
  w.set(dash, "m_nSubclassID", uint32_t{4242});
  w.set(dash, "m_eAbilitySlot", int32_t{9});
  w.set(dash, "m_iRemainingCharges", int32_t{2});
  w.set(dash, "m_hOwnerEntity", uint32_t{5 | (3u << 14)});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    bool pawn_known;
    float cooldown_end;
    bool row;
  } steps[] = {{false, 1.0f, false}, {true, 1.0f, true}, {true, 1.0f, false},
               {true, -0.0f, true},  {true, 0.0f, false}, {true, nan, true}, {true, nan, true}};
  int32_t tick = 0;
  size_t rows = 0;
  for (const auto& s : steps) {
    w.begin_tick(++tick);
    if (s.pawn_known && w.state.entities.find(5) == nullptr) {
      w.hero_pawn(5, 11);
      w.changed(w.state.entities.slots[5], EntityEventKind::Created);
    }
    w.set(dash, "m_flCooldownEnd", s.cooldown_end);
    w.changed(dash);
    d.visit(w.state);
    rows += s.row;
    EXPECT_EQ(dataset_rows(d, DatasetId::AbilityTicks).size(), rows) << "tick " << tick;
  }
  // The first row is from tick 2, the tick the pawn became known, with hero 11, subclass 4242 and
  // slot 9.
  EXPECT_EQ(dataset_rows(d, DatasetId::AbilityTicks).front(), "2 11 4242 9 0 1 2 0 0");
}

// Only names containing "Ability" in that exact case are kept, sorted by name;
// CCitadel_Ability_Dash comes from the classes DatasetWorld already holds.
TEST(AbilityClassNames, NamesContainingAbilityInNameOrder) {
  DatasetWorld w;
  w.install(testing::class_with("CCitadel_Ability_Zap", {}));
  w.install(testing::class_with("CAbilityless", {}));
  w.install(testing::class_with("Cability_lower", {}));
  EXPECT_EQ(ability_class_names(w.state.serializers),
            (std::vector<std::string>{"CAbilityless", "CCitadel_Ability_Dash",
                                      "CCitadel_Ability_Zap"}));
}

}  // namespace
}  // namespace quarn
