/*
 * Tests scale_contribution, which turns one contribution JSON object into a number for a catalog
 * record. It accepts plain or string-encoded values, lets neutral scaling descriptors through and
 * refuses others with a descriptive error, interpolates powerup ranges by match time, and adds
 * bought ability upgrades read from the controller's upgrade-state bitmask. The Scaling fixture
 * holds one catalog, a world and a controller. Its scale method finds the record by key, builds a
 * context and returns either the number as JSON text or the error string, so every expectation is
 * a string.
 */
#include "core/hero_stats/contribution_scaling.h"

#include <gtest/gtest.h>

#include "core/hero_stats/catalog_json.h"
#include "core/hero_stats/hero_stat_error.h"
#include "hero_stat_fixtures.h"

namespace quarn {
namespace {

using testing::ContextHolder;
using testing::HeroStatCatalogBuilder;
using testing::HeroStatWorld;
using testing::json;

// Ability 40 has three upgrade tiers for its property "Damage" (+5, +7, +3), a tier-3 upgrade
// of another type and a tier-4 bonus that is no number; the powerup grows from minute 0 to 20.
StatCatalog scaling_catalog() {
  return HeroStatCatalogBuilder()
      .ability(40, "ability_gun",
               R"({"m_vecAbilityUpgrades":[
                    {"m_vecPropertyUpgrades":[{"m_strPropertyName":"Damage","m_strBonus":"5"}]},
                    {"m_vecPropertyUpgrades":[{"m_strPropertyName":"Damage","m_strBonus":7}]},
                    {"m_vecPropertyUpgrades":[{"m_strPropertyName":"Damage","m_strBonus":"3",
                                               "m_eUpgradeType":"EAddToBase"},
                                              {"m_strPropertyName":"Other","m_strBonus":"100"}]},
                    {"m_vecPropertyUpgrades":[{"m_strPropertyName":"Damage","m_strBonus":"1",
                                               "m_eUpgradeType":"EMultiplyScale"}]},
                    {"m_vecPropertyUpgrades":[{"m_strPropertyName":"Damage","m_strBonus":"x"}]},
                    {"m_vecPropertyUpgrades":{"m_strPropertyName":"Damage"}}]})")
      .modifier("modifier_powerup", "misc/powerup/m_Modifier", 70, std::nullopt,
                R"({"m_flTimeMin":0,"m_flTimeMax":"20"})")
      .modifier("modifier_flat_range", "misc/flat/m_Modifier", 71, std::nullopt,
                R"({"m_flTimeMin":5,"m_flTimeMax":5})")
      .scaling_class_defaults(R"({"CScaleFunctionVData":{"defaults":{"m_flStatScale":0,
                                    "m_bFunctionDisabled":false}},
                                  "scale_function_tech_damage":{"defaults":{}},
                                  "scale_function_typed":{"defaults":{
                                    "m_eSpecificStatScaleType":"ETechPower"}}})")
      .build();
}

// Members are initialized in declaration order, and controller takes a reference from world, so
// world must stay declared before controller.
struct Scaling {
  StatCatalog catalog = scaling_catalog();
  HeroStatWorld world;
  Entity& controller = world.player(1, 2);

  // The value, or the failure text.
  std::string scale(std::string_view change, const char* record_key = "ability_gun",
                    const CModifierTableEntry* instance = nullptr) {
    const CatalogRecord* record = nullptr;
    // The key "ability_gun" selects ability 40; any modifier record with the key overrides it, and
    // the last matching record wins.
    if (std::string_view(record_key) == "ability_gun") record = &catalog.abilities_by_id.at(40);
    for (const CatalogRecord& r : catalog.modifier_records)
      if (r.record_key == record_key) record = &r;
    ContextHolder holder(world, catalog, controller);
    const JsonValue parsed = json(change);
    auto r = scale_contribution(holder.context, parsed, *record, instance);
    if (!r.ok()) return core_error_to_string(r.error());
    // The double is rendered as JSON text, so 12 is expected as "12.0" and 1e308 as "1e+308".
    const JsonValue number = JsonValue::number(r.value());
    return json_text(&number);
  }
  // Writes one upgrade-state entry for item 40 and shifts the mask left by 17 into m_nUpgradeInfo;
  // the cases treat mask bit i as tier i bought.
  void set_mask(uint32_t mask) {
    world.set(controller, "m_PlayerDataGlobal.m_vecAbilityUpgradeState", uint64_t{1});
    world.set(controller, "m_PlayerDataGlobal.m_vecAbilityUpgradeState.0.m_ItemID", uint32_t{40});
    world.set(controller, "m_PlayerDataGlobal.m_vecAbilityUpgradeState.0.m_nUpgradeInfo", mask << 17);
  }
};

TEST(ContributionScaling, PlainValuesAndDescriptors) {
  Scaling s;
  s.set_mask(0);
  // With a definition_path the refusal names that path; without one it says "at null".
  const std::string path = R"("definition_path":"abilities/ability_gun/m_mapAbilityProperties/X",)";
  const struct {
    std::string change;
    const char* expected;
  } cases[] = {
      {R"({"stat":"MODIFIER_VALUE_TECH_POWER","value":12})", "12.0"},
      {R"({"stat":"MODIFIER_VALUE_TECH_POWER","value":"12.5"})", "12.5"},
      {R"({"stat":"MODIFIER_VALUE_TECH_POWER","value":"twelve"})", "unresolved stat value in ability_gun"},
      {R"({"value":1,"scaling":{"$value":{}}})", "1.0"},
      {R"({"value":1,"scaling":{"$value":{"_class":"scale_function_single_stat","m_flStatScale":0}}})",
       "1.0"},
      {R"({"value":1,"scaling":{"$value":{"_class":"scale_function_single_stat","m_flStatScale":-0.0}}})",
       "1.0"},
      {R"({)" + path + R"("value":1,"scaling":{"$value":{"_class":"scale_function_single_stat",
          "m_flStatScale":0.5}}})",
       R"(unsupported property scaling at "abilities/ability_gun/m_mapAbilityProperties/X" )"
       R"((class=scale_function_single_stat, stat=null, coefficient=0.5))"},
      {R"({"value":1,"scaling":{"$value":{"_class":"scale_function_tech_damage"}}})", "1.0"},
      {R"({"value":1,"scaling":{"$value":{"_class":"scale_function_typed","m_flStatScale":"2"}}})",
       R"(unsupported property scaling at null (class=scale_function_typed, stat="ETechPower", )"
       R"(coefficient="2"))"},
      {R"({"value":1,"scaling":{"$value":{"_class":"scale_function_typed","m_flStatScale":0}}})",
       R"(unsupported property scaling at null (class=scale_function_typed, stat="ETechPower", )"
       R"(coefficient=0))"},
      {R"({"value":1,"scaling":{"$value":{"_class":"x","m_bFunctionDisabled":true,"m_flStatScale":9}}})",
       "1.0"},
      {R"({"value":1,"scaling":{"$value":{"_class":"scale_function_single_stat","m_flStatScale":0,
          "m_bFunctionDisabled":1}}})",
       "invalid scaling disabled flag"},
      {R"({"stat":"melee_lifesteal","value":20,"scaling":{"$value":{
          "_class":"scale_function_single_stat","m_eSpecificStatScaleType":"EHealingOutput",
          "m_flStatScale":1.5}}})",
       "20.0"},
      {R"({"stat":"bullet_resist","value":20,"scaling":{"$value":{
          "_class":"scale_function_single_stat","m_eSpecificStatScaleType":"EHealingOutput",
          "m_flStatScale":1.5}}})",
       R"(unsupported property scaling at null (class=scale_function_single_stat, )"
       R"(stat="EHealingOutput", coefficient=1.5))"},
      {R"({"stat":"MODIFIER_VALUE_MOVEMENT_SPEED_MAX","value":100})", "2.54"},
      {R"({"stat":"MODIFIER_VALUE_SPRINT_SPEED_BONUS","raw_value":"5m"})", "5.0"},
      {R"({"stat":"MODIFIER_VALUE_SPRINT_SPEED_BONUS","raw_value":" 5 m "})", "5.0"},
      {R"({"stat":"bullet_resist","raw_value":"5m"})", "unresolved stat value in ability_gun"},
      {R"({"value":1e308,"property_name":"Damage"})", "1e+308"},
      {R"({"source_ability_id":1234,"value":1})", "cannot resolve registered property's source ability"},
      {R"({"source_ability_id":-3,"value":1})", "1.0"},
      {R"({"source_ability_id":"1234","value":1})", "1.0"},
  };
  // Zero coefficients, including -0.0, scaling classes whose defaults hold no coefficient, and a
  // true disabled flag all leave the value unchanged. A typed stat is refused even at coefficient
  // 0, EHealingOutput is accepted for melee_lifesteal but not for bullet_resist, and a non-boolean
  // disabled flag is an error. raw_value is parsed, with spaces trimmed, only for the sprint stat.
  // An unknown numeric source ability is refused, while a negative or string ID is ignored.
  for (const auto& c : cases) EXPECT_EQ(s.scale(c.change), c.expected) << c.change;
}

TEST(ContributionScaling, PowerupRangesGrowWithMatchMinutes) {
  Scaling s;
  // value_max is given as a string and must still be read as 30.
  const std::string change = R"({"stat":"bullet_resist","value_min":10,"value_max":"30"})";
  const struct {
    std::optional<float> applied;
    const char* expected;
  } cases[] = {
      {100.0f, "10.0"}, {700.0f, "20.0"}, {2000.0f, "30.0"}, {50.0f, "10.0"},
      {std::nullopt, "powerup application time is missing"},
  };
  for (const auto& c : cases) {
    CModifierTableEntry instance;
    instance.last_applied_time = c.applied;
    EXPECT_EQ(s.scale(change, "modifier_powerup", &instance), c.expected);
  }
  EXPECT_EQ(s.scale(change, "modifier_powerup"), "powerup application time is missing");
  CModifierTableEntry instance;
  instance.last_applied_time = 700.0f;
  // The flat-range modifier has equal time bounds (5 to 5), which is refused as a range.
  EXPECT_EQ(s.scale(change, "modifier_flat_range", &instance), "invalid powerup time range");
  EXPECT_EQ(s.scale(R"({"value_min":10})", "modifier_powerup", &instance),
            "unresolved stat value in modifier_powerup");

  // No match start: refused after the application time was found.
  ContextHolder holder(s.world, s.catalog, s.controller);
  // With the match start removed, the applied instance fails on the start time while the unapplied
  // one still reports the application time, which shows that the application time is checked
  // first.
  holder.context.match_start_time.reset();
  const JsonValue parsed = json(change);
  const CatalogRecord* powerup = nullptr;
  for (const CatalogRecord& r : s.catalog.modifier_records)
    if (r.record_key == "modifier_powerup") powerup = &r;
  EXPECT_EQ(core_error_to_string(scale_contribution(holder.context, parsed, *powerup, &instance).error()),
            "match start time is missing");
  CModifierTableEntry unapplied;
  EXPECT_EQ(core_error_to_string(scale_contribution(holder.context, parsed, *powerup, &unapplied).error()),
            "powerup application time is missing");
}

TEST(ContributionScaling, BoughtUpgradesAddToTheProperty) {
  Scaling s;
  const char* change = R"({"property_name":"Damage","value":20,"definition_path":"abilities/ability_gun/D"})";
  const struct {
    uint32_t mask;
    const char* expected;
  } cases[] = {
      {0b0, "20.0"},
      {0b101, "28.0"},  // tiers 0 and 2
      {0b111, "35.0"},
      {0b1000, R"(unsupported ability upgrade type at "abilities/ability_gun/D")"},
      {0b10000, "unsupported ability upgrade expression"},
      {0b100000, "20.0"},  // a tier whose upgrades are no list
  };
  for (const auto& c : cases) {
    s.set_mask(c.mask);
    EXPECT_EQ(s.scale(change), c.expected) << c.mask;
  }
  s.set_mask(0b101);
  // Tier 2 names Other with +100, so 1 becomes 101.
  EXPECT_EQ(s.scale(R"({"property_name":"Other","value":1})"), "101.0");  // only tier 2 names it
  // A float item ID is refused as soon as the upgrades are read.
  s.world.set(s.controller, "m_PlayerDataGlobal.m_vecAbilityUpgradeState.0.m_ItemID", 2.5f);
  EXPECT_EQ(s.scale(change), "invalid ID in m_PlayerDataGlobal.m_vecAbilityUpgradeState.0.m_ItemID");
  // Without property_name the upgrade state is never read, so the bad ID causes no error.
  EXPECT_EQ(s.scale(R"({"value":20})"), "20.0");  // no property: the upgrades are not read
}

TEST(ContributionScaling, ModifierCountersNeedTheirCaster) {
  Scaling s;
  s.set_mask(0b1);
  const char* change = R"({"property_name":"Damage","value":20,"runtime_count":{"source":"modifier",
                           "field":"stack_count"}})";
  CModifierTableEntry instance;
  // ability_subclass ties the modifier to ability 40, and a modifier counter reads that ability's
  // upgrades from the caster, so there is no result until a caster is set.
  instance.ability_subclass = 40;
  EXPECT_EQ(s.scale(change, "modifier_powerup", &instance), "cannot resolve modifier counter caster upgrades");
  instance.caster = 2;  // the player's own pawn
  // With mask 1 the caster's tier 0 adds 5 to 20.
  EXPECT_EQ(s.scale(change, "modifier_powerup", &instance), "25.0");
  instance.caster = 30;  // an empty slot
  EXPECT_EQ(s.scale(change, "modifier_powerup", &instance), "cannot resolve modifier counter caster upgrades");
}

}  // namespace
}  // namespace quarn
