/*
 * Checks how weapon_damage_contributions and weapon_power_input total a hero's weapon-damage
 * percentage from a small built catalog of heroes, abilities, modifiers and value types. Each test
 * builds a Damage fixture, whose pawn holds five ability entities, then adds stat-viewer values,
 * active modifiers or owned abilities to its inputs. run() renders either the error text or the
 * total followed by every recorded contribution as kind:value, so one string checks both the sum
 * and the order of contributions. Notes about inputs with no verified mapping are read back from
 * the context's unmapped_inputs set.
 */
#include "core/hero_stats/weapon_damage.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/hero_stats/hero_stat_error.h"
#include "hero_stat_fixtures.h"

namespace quarn {
namespace {

using testing::active_modifier;
using testing::ContextHolder;
using testing::HeroStatCatalogBuilder;
using testing::HeroStatWorld;
using testing::InputsHolder;

// Hero 1's weapon-mod cost bonus at gold threshold 0 is the purchase_percent:10 that every hero-1
// run starts with. The other heroes, abilities 50 to 61 and modifiers 90 and 91 each exercise one
// path, and value types 1 and 2 are the ids that stat_viewer_values entries refer to.
StatCatalog damage_catalog() {
  // Spliced in as the first member of a stat-change object, so each such change targets the
  // weapon-damage-increase stat.
  const std::string wdi = R"("stat":"MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE")";
  return HeroStatCatalogBuilder()
      .hero(1, "hero_gun", R"({"m_MapModCostBonuses":{"EItemSlotType_WeaponMod":[
                                {"nGoldThreshold":0,"flBonus":10}]}})")
      .hero(2, "hero_levelled", R"({"m_mapLevelInfo":{},
          "m_mapStandardLevelUpUpgrades":{"MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE":0}})")
      .hero(3, "hero_powered", R"({"m_mapStartingStats":{"EWeaponPower":0,"EWeaponPowerScale":1.2},
                                   "m_mapScalingStats":{"EWeaponPower":{}}})")
      .hero(4, "hero_neutral", R"({"m_mapStartingStats":{"EWeaponPower":0,"EWeaponPowerScale":1}})")
      .hero(5, "hero_odd", R"({"m_mapStartingStats":{"EWeaponPower":"zero"}})")
      .ability(50, "upgrade_unbound", "{}", "[{" + wdi + R"(,"value":12,"property_name":"Bonus"}])")
      .ability(51, "upgrade_zero", "{}", "[{" + wdi + R"(,"value":0,"property_name":"Zero"}])")
      .ability(52, "upgrade_base_attack",
               R"({"m_mapAbilityProperties":{"BaseAttackDamagePercent":{"m_strValue":"15"}}})")
      .ability(53, "upgrade_mapped",
               R"({"m_mapAbilityProperties":{"BaseAttackDamagePercent":{"m_strValue":"15"}}})",
               R"([{"stat":"MODIFIER_VALUE_BASE_ATTACK_DAMAGE_PERCENT","property_name":"BaseAttackDamagePercent",
                    "modifier_keys":["m"]}])")
      .ability(58, "upgrade_unset",
               R"({"m_mapAbilityProperties":{"BaseAttackDamagePercent":{"m_strValue":" "},
                   "Threshold":{"m_strConditionalLocTokenOverride":"#EnemyAboveHealthThreshold_conditional"}}})",
               "[{" + wdi + R"(,"value":8,"property_name":"Threshold"}])")
      .ability(54, "ability_counter", "{}",
               "[{" + wdi + R"(,"value":2,"definition_path":"abilities/ability_counter/c",
                   "runtime_counts":[{"field":"m_nCharges"}]}])")
      .ability(55, "ability_weighted", "{}",
               "[{" + wdi + R"(,"value":2,"runtime_counts":[{"field":"m_nCharges",
                   "percent":{"value":50,"definition_path":"abilities/ability_weighted/w"}}]}])")
      .ability(56, "ability_no_counters", "{}", "[{" + wdi + R"(,"value":2,"runtime_counts":[]}])")
      .ability(57, "ability_double_bound", "{}",
               "[{" + wdi + R"(,"value":2,"modifier_keys":["m"],"runtime_counts":[{"field":"m_nCharges"}]}])")
      .ability(59, "ability_negative_weight", "{}",
               "[{" + wdi + R"(,"value":2,"runtime_counts":[{"field":"m_nCharges","percent":{"value":-10}}]}])")
      .ability(60, "ability_fraction", "{}",
               "[{" + wdi + R"(,"value":2,"runtime_counts":[{"field":"m_flKills"}]}])")
      .ability(61, "ability_power", "{}",
               R"([{"stat":"MODIFIER_VALUE_WEAPON_POWER","value":7,"usage_flags":"IntrinsicallyProvidedInAbility"}])")
      .modifier("modifier_damage", "modifiers/damage", 90, std::nullopt, "{}", "[{" + wdi + R"(,"value":20}])")
      .modifier("modifier_power", "modifiers/power", 91, std::nullopt, "{}",
                R"([{"stat":"MODIFIER_VALUE_WEAPON_POWER","value":0}])")
      .value_type(1, "MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE")
      .value_type(2, "MODIFIER_VALUE_WEAPON_POWER")
      .build();
}

// Members initialise in declaration order, so catalog, world and controller exist before holder
// and context take references to them; reordering them would hand context unbuilt objects.
struct Damage {
  StatCatalog catalog = damage_catalog();
  HeroStatWorld world;
  // Entity 2 is the one the constructor gives the ability vector, so counter effects find their
  // ability entities there.
  Entity& controller = world.player(1, 2);
  InputsHolder holder;
  ContextHolder context{world, catalog, controller};

  explicit Damage(int64_t hero = 1) : holder(catalog, hero) {
    holder.inputs.level = 3;
    // The pawn holds ability entities of 54 (5 charges, 2.5 kills) and 55, 59, 60, 56 alike.
    world.set_vector(world.at(2), "m_CCitadelAbilityComponent.m_vecAbilities",
                     {uint32_t{9}, uint32_t{10}, uint32_t{11}, uint32_t{12}, uint32_t{13}});
    // Handles 9 to 13 map to these catalog ids in order. Each entity gets 5 charges and 2.5 kills:
    // whole charges feed the counter cases, while the fractional kill count is what ability 60
    // rejects.
    const uint32_t ids[] = {54, 55, 59, 60, 56};
    for (uint32_t i = 0; i < 5; ++i) {
      Entity& a = world.ability(9 + i, ids[i]);
      world.set(a, "m_nCharges", uint32_t{5});
      world.set(a, "m_flKills", 2.5f);
    }
  }
  // at() throws for an id missing from the catalog, so a mistyped id fails the test rather than
  // being skipped.
  void owned(std::vector<uint32_t> items, std::vector<uint32_t> abilities) {
    for (uint32_t id : items) holder.inputs.items.push_back(&catalog.abilities_by_id.at(id));
    for (uint32_t id : abilities) holder.inputs.abilities.push_back(&catalog.abilities_by_id.at(id));
  }
  // Returns e.g. "20 purchase_percent:10 runtime_count:5 percent:10": the total, then each
  // contribution in recorded order, all formatted with %g so whole numbers show no decimals.
  std::string run() {
    auto r = weapon_damage_contributions(context.context, holder.inputs);
    if (!r.ok()) return core_error_to_string(r.error());
    char text[32];
    std::snprintf(text, sizeof text, "%g", r.value());
    std::string out = text;
    for (const auto& c : context.contributions) {
      std::snprintf(text, sizeof text, "%g", c.value);
      out += " " + std::string(c.kind) + ":" + text;
    }
    return out;
  }
  const std::set<std::string>& notes() const { return context.context.unmapped_inputs; }
};

// The total is 10 from the purchase bonus, 15 from viewer value type 1 and 20 from modifier 90,
// giving 45. Hero 2 has no purchase bonus and shows only its level-up entry of 0. An infinite
// viewer value turns the whole call into an error.
TEST(WeaponDamage, PurchaseViewerAndModifierBonusesAdd) {
  Damage d;
  d.holder.inputs.stat_viewer_values = {{1, 15, 0}};
  d.holder.set_modifiers({active_modifier(1, 90)});
  EXPECT_EQ(d.run(), "45 purchase_percent:10 percent:15 percent:20");
  EXPECT_TRUE(d.notes().empty());

  Damage levelled(2);
  EXPECT_EQ(levelled.run(), "0 quarn_percent:0");

  Damage infinite;
  infinite.holder.inputs.stat_viewer_values = {{1, INFINITY, 0}};
  EXPECT_EQ(infinite.run(), "invalid weapon-damage bonus");
}

// Value type 2 entries and modifier 91 are recorded as unsupported_weapon_power but left out of
// the total, which stays 10 + 15 = 25. contributions[2] is the viewer entry at index 2, the one
// holding 30.
TEST(WeaponDamage, WeaponPowerIsRecordedNeverAdded) {
  Damage d;
  d.holder.inputs.stat_viewer_values = {{1, 15, 0}, {2, 0, 0}, {2, 30, 0}};
  d.holder.set_modifiers({active_modifier(1, 91)});
  EXPECT_EQ(d.run(),
            "25 purchase_percent:10 percent:15 unsupported_weapon_power:30 unsupported_weapon_power:0");
  EXPECT_EQ(d.notes(), (std::set<std::string>{"weapon power has no verified percentage conversion"}));
  EXPECT_EQ(d.context.contributions[2].definition_path,
            "m_PlayerDataGlobal.m_vecStatViewerModifierValues.2.m_flValue");
  EXPECT_EQ(d.context.contributions[2].input, "weapon_damage");

  Damage zero;
  zero.holder.set_modifiers({active_modifier(1, 91)});
  // weapon_power_input answers false for a zero-valued modifier yet still records it. It answers
  // true for a NaN viewer value, and false with nothing recorded for ability 61, whose change is
  // flagged IntrinsicallyProvidedInAbility.
  EXPECT_EQ(weapon_power_input(zero.context.context, zero.holder.inputs).value(), false);
  EXPECT_EQ(zero.context.contributions.size(), 1u);
  Damage nan;
  nan.holder.inputs.stat_viewer_values = {{2, NAN, 0}};
  EXPECT_EQ(weapon_power_input(nan.context.context, nan.holder.inputs).value(), true);
  Damage owned;
  owned.holder.inputs.abilities = {&owned.catalog.abilities_by_id.at(61)};
  EXPECT_EQ(weapon_power_input(owned.context.context, owned.holder.inputs).value(), false);
  EXPECT_TRUE(owned.context.contributions.empty());

  const struct {
    int64_t hero;
    std::set<std::string> notes;
  } heroes[] = {
      {3, {"EWeaponPower has no verified weapon-damage percentage conversion",
           "EWeaponPowerScale has no verified weapon-damage percentage conversion"}},
      {4, {}},
      {5, {"EWeaponPower has no verified weapon-damage percentage conversion"}},
  };
  // Heroes 3 to 5 each total 0. Hero 3 gets notes for both EWeaponPower and EWeaponPowerScale,
  // hero 4 with power 0 and scale 1 gets none, and hero 5's non-numeric power gets one.
  for (const auto& h : heroes) {
    Damage hero(h.hero);
    EXPECT_EQ(hero.run(), "0");
    EXPECT_EQ(hero.notes(), h.notes) << h.hero;
  }
}

// Owned items 50 to 53 and 58 add nothing beyond the purchase bonus. Only the unbound value of 50
// and the unmapped property of 52 produce notes; 51, 53 and 58 pass without one.
TEST(WeaponDamage, OwnedAbilitiesNotesAndCounters) {
  Damage notes;
  notes.owned({50, 51, 52, 53, 58}, {});
  EXPECT_EQ(notes.run(), "10 purchase_percent:10");
  EXPECT_EQ(notes.notes(),
            (std::set<std::string>{
                "BaseAttackDamagePercent in upgrade_base_attack has no stat mapping",
                "Bonus in upgrade_unbound has no modifier binding or recorded total"}));

  // Ability 54 scales its value 2 by the 5 charges on its entity: 2 × 5 = 10, for a total of 20.
  // The runtime_count entry points at the charge field and the percent entry at the ability's
  // definition path.
  Damage counter;
  counter.owned({}, {54});
  EXPECT_EQ(counter.run(), "20 purchase_percent:10 runtime_count:5 percent:10");
  ASSERT_EQ(counter.context.contributions.size(), 3u);
  EXPECT_EQ(counter.context.contributions[1].definition_path, "m_nCharges");
  EXPECT_EQ(counter.context.contributions[2].definition_path, "abilities/ability_counter/c");

  // A 50 percent weight halves the counted effect: 5 × 0.5 × 2 = 5, for a total of 15. The
  // weight's own path is recorded as contributions[2].
  Damage weighted;
  weighted.owned({}, {55});
  EXPECT_EQ(weighted.run(), "15 purchase_percent:10 runtime_count:5 runtime_count_percent:50 percent:5");
  ASSERT_EQ(weighted.context.contributions.size(), 4u);
  EXPECT_EQ(weighted.context.contributions[2].definition_path, "abilities/ability_weighted/w");

  // Each case fails the whole call: an empty counter list, a counter alongside a modifier binding,
  // a negative weight, a fractional count, and a counter on an ability that no pawn entity holds.
  const struct {
    uint32_t ability;
    const char* expected;
  } failures[] = {
      {56, "invalid catalog runtime counts"},
      {57, "owned counter effect also has a modifier binding"},
      {59, "negative runtime count weight"},
      {60, "invalid runtime count m_flKills"},
      {50, "counter has no owned ability entity"},
  };
  for (const auto& f : failures) {
    Damage d;
    // Ability 50 borrows 54's counter change, but no entity on the pawn carries id 50, so the
    // counter has nothing to read.
    if (f.ability == 50) {
      // An item with a counter change but no ability entity on the pawn.
      d.catalog.abilities_by_id.at(50).stat_changes = d.catalog.abilities_by_id.at(54).stat_changes;
    }
    d.owned({}, {f.ability});
    EXPECT_EQ(d.run(), f.expected) << f.ability;
  }
}

}  // namespace
}  // namespace quarn
