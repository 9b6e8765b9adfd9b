/*
 * Tests level_bonus_contributions and purchase_bonus_contributions on small catalogs made with
 * HeroStatCatalogBuilder. Each call runs in a fresh ContextHolder, so the contributions it records
 * can be counted and inspected. shown() turns a result into one string, either the %g value or the
 * error text, so a single table column covers success and failure. Purchase pairs a fixed item set
 * and price list with one hero definition, and it appends every recorded contribution as
 * kind:value.
 */
#include "core/hero_stats/level_bonuses.h"
#include "core/hero_stats/purchase_bonuses.h"

#include <gtest/gtest.h>

#include "core/catalog/catalog_placement.h"
#include "core/hero_stats/hero_stat_error.h"
#include "hero_stat_fixtures.h"

namespace quarn {
namespace {

using testing::ContextHolder;
using testing::HeroStatCatalogBuilder;
using testing::HeroStatWorld;
using testing::InputsHolder;

std::string shown(const CoreResult<double>& r) {
  if (!r.ok()) return core_error_to_string(r.error());
  char text[32];
  std::snprintf(text, sizeof text, "%g", r.value());
  return text;
}

// Hero 1 enables the standard upgrade at levels 2, 3, 5 and 10. Level 4 is false, the key x is no
// number and level 0 holds the integer 1 rather than true, and none of these three counts.
TEST(LevelBonuses, StandardUpgradesReachedAtTheLevel) {
  const StatCatalog catalog =
      HeroStatCatalogBuilder()
          .hero(1, "hero_levels",
                R"({"m_mapLevelInfo":{"1":{},"2":{"m_bUseStandardUpgrade":true},
                      "3":{"m_bUseStandardUpgrade":true},"4":{"m_bUseStandardUpgrade":false},
                      "5":{"m_bUseStandardUpgrade":true},"10":{"m_bUseStandardUpgrade":true},
                      "x":{"m_bUseStandardUpgrade":true},"0":{"m_bUseStandardUpgrade":1}},
                    "m_mapStandardLevelUpUpgrades":{"MODIFIER_VALUE_TECH_POWER":1.5,
                      "MODIFIER_VALUE_STAMINA":"2","MODIFIER_VALUE_BAD":{}}})")
          .hero(2, "hero_zero", R"({"m_mapLevelInfo":{"0":{"m_bUseStandardUpgrade":true}},
                                   "m_mapStandardLevelUpUpgrades":{"MODIFIER_VALUE_TECH_POWER":3}})")
          .hero(3, "hero_no_levels", R"({"m_mapLevelInfo":[]})")
          .build();
  // Each call builds its own inputs and context, so the trailing count covers that call alone: one
  // contribution on success, even for an absent stat worth 0, and none on each error shown here.
  HeroStatWorld world;
  Entity& controller = world.player(1, 2);
  const auto bonus = [&](int64_t hero, std::optional<double> level, const char* key) {
    InputsHolder holder(catalog, hero);
    holder.inputs.level = level;
    ContextHolder context(world, catalog, controller);
    auto r = level_bonus_contributions(context.context, holder.inputs, key, "spirit_power", "flat");
    return shown(r) + " " + std::to_string(context.contributions.size());
  };
  // At level 4 only levels 2 and 3 count, so 2 × 1.5 = 3. Level 9 adds level 5 for 4.5, and level
  // 10 adds level 10 for 6. The stamina string "2" reads as 2, giving 4. Hero 2 shows that an
  // enabled level 0 counts, and hero 3's level map is an array, which reads as no level
  // definitions.
  const struct {
    int64_t hero;
    std::optional<double> level;
    const char* key;
    const char* expected;
  } cases[] = {
      {1, 4.0, "MODIFIER_VALUE_TECH_POWER", "3 1"},
      {1, 9.0, "MODIFIER_VALUE_TECH_POWER", "4.5 1"},  // "10" is the number 10
      {1, 10.0, "MODIFIER_VALUE_TECH_POWER", "6 1"},
      {1, 4.0, "MODIFIER_VALUE_STAMINA", "4 1"},
      {1, 4.0, "MODIFIER_VALUE_MISSING", "0 1"},
      {1, 4.0, "MODIFIER_VALUE_BAD", "invalid hero quarn bonus 0"},
      {1, std::nullopt, "MODIFIER_VALUE_TECH_POWER", "missing replay hero level 0"},
      {1, 3.5, "MODIFIER_VALUE_TECH_POWER", "invalid replay hero level 0"},
      {1, -1.0, "MODIFIER_VALUE_TECH_POWER", "invalid replay hero level 0"},
      {2, 0.0, "MODIFIER_VALUE_TECH_POWER", "3 1"},
      {3, 4.0, "MODIFIER_VALUE_TECH_POWER", "missing hero level definitions 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(bonus(c.hero, c.level, c.key), c.expected) << c.key;

  // A successful call records its total as one contribution. It carries the input name and kind
  // passed in, the hero record key as its source, and the catalog path of the bonus entry.
  InputsHolder holder(catalog, 1);
  holder.inputs.level = 4;
  ContextHolder context(world, catalog, controller);
  ASSERT_TRUE(level_bonus_contributions(context.context, holder.inputs, "MODIFIER_VALUE_TECH_POWER",
                                        "spirit_power", "flat")
                  .ok());
  const StatContribution& recorded = context.contributions.at(0);
  EXPECT_EQ(recorded.input, "spirit_power");
  EXPECT_EQ(recorded.kind, "flat");
  EXPECT_EQ(recorded.source, "hero_levels");
  EXPECT_EQ(recorded.definition_path,
            "heroes/hero_levels/m_mapStandardLevelUpUpgrades/MODIFIER_VALUE_TECH_POWER");
}

// Weapon items of tiers 1 (800), 2 (1600) and 3 (3200); a spirit item of tier 1.
HeroStatCatalogBuilder purchase_builder() {
  // The tier text after EModTier_ is read as a number, so "+2" gives tier 2 and the price 1600.
  // "-2" gives a missing-tier error, and tier 9 lies past the four-entry price list, which gives
  // the missing-prices error. The list is indexed by tier and accepts the string "1600".
  return HeroStatCatalogBuilder()
      .ability(101, "upgrade_w1", R"({"m_eItemSlotType":"EItemSlotType_WeaponMod","m_iItemTier":"EModTier_1"})")
      .ability(102, "upgrade_w2", R"({"m_eItemSlotType":"EItemSlotType_WeaponMod","m_iItemTier":"EModTier_+2"})")
      .ability(103, "upgrade_w3", R"({"m_eItemSlotType":"EItemSlotType_WeaponMod","m_iItemTier":"EModTier_3"})")
      .ability(104, "upgrade_s1", R"({"m_eItemSlotType":"EItemSlotType_Tech","m_iItemTier":"EModTier_1"})")
      .ability(105, "upgrade_bad_tier", R"({"m_eItemSlotType":"EItemSlotType_Tech","m_iItemTier":"EModTier_-2"})")
      .ability(106, "upgrade_w9", R"({"m_eItemSlotType":"EItemSlotType_WeaponMod","m_iItemTier":"EModTier_9"})")
      .generic_data(R"({"m_nItemPricePerTier":[0,800,"1600",3200]})");
}

// Members initialize in declaration order, so world must stay above controller, whose initializer
// calls world.player.
struct Purchase {
  StatCatalog catalog;
  HeroStatWorld world;
  Entity& controller = world.player(1, 2);

  explicit Purchase(const std::string& hero_definition)
      : catalog(purchase_builder().hero(1, "hero_buyer", hero_definition).build()) {}

  // The bonus, then kind:value per contribution.
  std::string bonus(const std::vector<uint32_t>& items, const char* stat_type,
                    const char* kind = "purchase_percent") {
    InputsHolder holder(catalog, 1);
    // abilities_by_id.at throws for an ID the builder did not add, so every listed item must be
    // one of 101 to 106.
    for (uint32_t id : items) holder.inputs.items.push_back(&catalog.abilities_by_id.at(id));
    ContextHolder context(world, catalog, controller);
    std::string out = shown(purchase_bonus_contributions(context.context, holder.inputs, stat_type,
                                                         "weapon_damage", kind));
    // Contributions appear in recorded order, for example each item's purchase_cost before the
    // closing summary in the cost-threshold cases.
    for (const auto& c : context.contributions) {
      char value[32];
      std::snprintf(value, sizeof value, "%g", c.value);
      out += " " + std::string(c.kind) + ":" + value;
    }
    return out;
  }
};

constexpr const char* kWeapon = "MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE";
constexpr const char* kTech = "MODIFIER_VALUE_TECH_POWER";
const std::string kMissingPrices =
    "missing catalog item prices in misc.json; install a catalog whose misc.json has the prices of "
    "generic_data.vdata: " + std::string(kCatalogPlacement);

// The weapon table is unsorted and repeats 3000, once as a string. Spending 800 + 1600 + 3200 =
// 5600 reaches both 3000 rows and keeps the first, 10. Three items at 3200 make 9600, which
// reaches 9000 for 20, while 800 + 1600 = 2400 reaches only 0.
TEST(PurchaseBonuses, CostThresholds) {
  Purchase p(R"({"m_MapModCostBonuses":{
      "EItemSlotType_WeaponMod":[{"nGoldThreshold":0,"flBonus":0},{"nGoldThreshold":9000,"flBonus":20},
                                 {"nGoldThreshold":"3000","flBonus":10},{"nGoldThreshold":3000,"flBonus":12}],
      "EItemSlotType_Tech":[{"nGoldThreshold":800,"flBonus":"4"}],
      "EItemSlotType_Armor":{"not":"a list"}}})");
  // Items of another slot neither add to the spend nor have their tier read, so item 105 fails
  // only when tech power is asked. A stat with no cost table gives 0 with no contributions, and
  // the malformed Armor entry causes no error in any case here.
  const struct {
    std::vector<uint32_t> items;
    const char* stat_type;
    const char* expected;
  } cases[] = {
      {{}, kWeapon, "0 purchase_percent:0"},
      {{101, 102}, kWeapon, "0 purchase_cost:800 purchase_cost:1600 purchase_percent:0"},
      {{101, 102, 103}, kWeapon,
       "10 purchase_cost:800 purchase_cost:1600 purchase_cost:3200 purchase_percent:10"},
      {{103, 103, 103}, kWeapon,
       "20 purchase_cost:3200 purchase_cost:3200 purchase_cost:3200 purchase_percent:20"},
      {{104}, kTech, "4 purchase_cost:800 purchase_percent:4"},
      {{104, 105}, kWeapon, "0 purchase_percent:0"},  // a broken tier elsewhere is no error
      {{105}, kTech, "missing item tier for upgrade_bad_tier"},
      {{106}, kWeapon,
       kMissingPrices.c_str()},
      {{101}, "MODIFIER_VALUE_STAMINA", "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(p.bonus(c.items, c.stat_type), c.expected) << c.expected;

  // Spent exactly at a threshold selects it; equal thresholds keep the first.
  Purchase exact(R"({"m_MapModCostBonuses":{"EItemSlotType_WeaponMod":[
      {"nGoldThreshold":2400,"flBonus":7},{"nGoldThreshold":2400,"flBonus":8}]}})");
  EXPECT_EQ(exact.bonus({101, 102}, kWeapon), "7 purchase_cost:800 purchase_cost:1600 purchase_percent:7");

  // Each broken table fails even with no items bought, with its own error: a table that is not a
  // list, a negative threshold, or a bonus that is not a number.
  const struct {
    const char* table;
    const char* expected;
  } broken[] = {
      {R"({"EItemSlotType_WeaponMod":{}})", "invalid purchase-bonus table"},
      {R"({"EItemSlotType_WeaponMod":[{"nGoldThreshold":-1,"flBonus":1}]})", "invalid purchase-bonus threshold"},
      {R"({"EItemSlotType_WeaponMod":[{"nGoldThreshold":0,"flBonus":"x"}]})", "invalid purchase bonus"},
  };
  for (const auto& b : broken)
    EXPECT_EQ(Purchase(std::string(R"({"m_MapModCostBonuses":)") + b.table + "}").bonus({}, kWeapon),
              b.expected);
}

TEST(PurchaseBonuses, SlotsListedInPurchaseBonusesDecide) {
  // A slot whose purchase-bonus entries raise other stats only is skipped without reading items.
  Purchase p(R"({"m_MapModCostBonuses":{"EItemSlotType_WeaponMod":[{"nGoldThreshold":0,"flBonus":5}],
                                        "EItemSlotType_Tech":[{"nGoldThreshold":0,"flBonus":6}]},
                 "m_mapPurchaseBonuses":{"EItemSlotType_WeaponMod":[{"m_ValueType":"MODIFIER_VALUE_STAMINA"}],
                                         "EItemSlotType_Tech":[]}})");
  // The weapon slot's purchase-bonus entries name only stamina, so weapon damage skips that slot
  // and item 106's missing price is never looked up.
  EXPECT_EQ(p.bonus({106}, kWeapon), "0");
  // For stamina the same slot is read, and item 106's tier 9 has no price.
  EXPECT_EQ(p.bonus({106}, "MODIFIER_VALUE_STAMINA"),
            kMissingPrices);
  // The tech slot lists no purchase-bonus entries, so its cost table with threshold 0 and bonus 6
  // is not applied.
  EXPECT_EQ(p.bonus({}, kTech), "0");
}

// Each tier-1 tech item adds every tier-1 tech-power entry, "4" and 2. Two such items give 2 × (4
// + 2) = 12, recorded per entry in item order, and the tier-2 entry worth 100 does not apply to
// them.
TEST(PurchaseBonuses, TierBonuses) {
  Purchase p(R"({"m_mapPurchaseBonuses":{"EItemSlotType_Tech":[
      {"m_ValueType":"MODIFIER_VALUE_TECH_POWER","m_nTier":1,"m_strValue":"4"},
      {"m_ValueType":"MODIFIER_VALUE_TECH_POWER","m_nTier":1,"m_strValue":2},
      {"m_ValueType":"MODIFIER_VALUE_TECH_POWER","m_nTier":2.0,"m_strValue":100},
      {"m_ValueType":"MODIFIER_VALUE_STAMINA","m_nTier":1,"m_strValue":"bad"}],
    "EItemSlotType_WeaponMod":[{"m_ValueType":"MODIFIER_VALUE_TECH_POWER","m_nTier":1,"m_strValue":"x"}]}})");
  EXPECT_EQ(p.bonus({104, 104}, kTech, "flat"), "12 flat:4 flat:2 flat:4 flat:2");
  EXPECT_EQ(p.bonus({105}, kTech, "flat"), "missing item tier for upgrade_bad_tier");
  // Item 105's broken tier matters only when its slot has entries for the asked stat. For weapon
  // damage neither slot has any, so the result is 0.
  EXPECT_EQ(p.bonus({105}, kWeapon, "flat"), "0");
  // Unreadable values fail only when matched: "x" for a tier-1 weapon item under tech power, and
  // "bad" under stamina.
  EXPECT_EQ(p.bonus({101}, kTech, "flat"), "invalid purchase bonus");
  EXPECT_EQ(p.bonus({104}, "MODIFIER_VALUE_STAMINA", "flat"), "invalid purchase bonus");
  // A hero with neither table gives 0 and records nothing.
  EXPECT_EQ(Purchase("{}").bonus({101, 104}, kTech), "0");
}

}  // namespace
}  // namespace quarn
