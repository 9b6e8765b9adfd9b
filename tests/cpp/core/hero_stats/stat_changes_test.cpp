/*
 * Tests the readers that interpret one catalog stat-change JSON object: baseline inclusion, number
 * parsing, apply filter and calculation stage, empty property declarations, and the notes left for
 * changes that cannot be resolved. Catalogs come from HeroStatCatalogBuilder and changes from
 * inline JSON through json(). Tests that read game state build a player in a HeroStatWorld and
 * wrap it in a ContextHolder, whose context gathers notes in unmapped_inputs and
 * inferred_activations, and these are compared as whole sets. Case tables stream each input text
 * into the failure message, so a failing row names itself.
 */
#include "core/hero_stats/stat_changes.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/hero_stats/corrupted_upgrades.h"
#include "core/hero_stats/hero_stat_error.h"
#include "hero_stat_fixtures.h"

namespace quarn {
namespace {

using testing::ContextHolder;
using testing::HeroStatCatalogBuilder;
using testing::HeroStatWorld;
using testing::json;

// Outside a baseline every change is included. Inside one, a ConditionallyApplied flag excludes
// the change, and the flag list is split on '|' with spaces ignored. The table expects
// conditional_stat_change to return a flagged change only when it has a value or scaling and no
// modifier key. It also treats ConditionallyAppliedLater as conditional even though that change
// stays in the baseline, and a numeric usage_flags is ignored.
TEST(StatChangeReaders, ConditionalChangesInBaseline) {
  const struct {
    const char* change;
    bool included_in_baseline;
    bool conditional;
  } cases[] = {
      {R"({"usage_flags":"Other| ConditionallyApplied ","value":1})", false, true},
      {R"({"usage_flags":"ConditionallyAppliedLater","value":1})", true, true},
      {R"({"usage_flags":"ConditionallyApplied","modifier_keys":["m"],"value":1})", false, false},
      {R"({"usage_flags":"ConditionallyApplied","modifier_keys":[],"scaling":{}})", false, true},
      {R"({"usage_flags":"ConditionallyApplied"})", false, false},
      {R"({"usage_flags":7,"value":1})", true, false},
      {R"({"value":1})", true, false},
  };
  for (const auto& c : cases) {
    const JsonValue change = json(c.change);
    EXPECT_TRUE(stat_change_included(false, change)) << c.change;
    EXPECT_EQ(stat_change_included(true, change), c.included_in_baseline) << c.change;
    const std::vector<JsonValue> one = {change};
    JsonWalk walk{one};
    EXPECT_EQ(conditional_stat_change(walk) != nullptr, c.conditional) << c.change;
  }
}

// Numeric text must be exact: a leading space, an overflow to infinity or nan gives nullopt, while
// a '+' sign is accepted and 1e-400 underflows to 0. A metre suffix works for the two
// MODIFIER_VALUE speed stats, where spaces around it are tolerated and the number is divided by
// 0.0254, so 1m gives about 39.37. The suffix is rejected for bullet_resist or when there are no
// digits.
TEST(StatChangeReaders, CatalogNumbers) {
  const struct {
    const char* value;
    const char* stat;
    std::optional<double> expected;
  } cases[] = {
      {R"("12.5")", "x", 12.5},
      {R"(" 12.5")", "x", std::nullopt},
      {"12", "x", 12.0},
      {"-3", "x", -3.0},
      {R"("+4")", "x", 4.0},
      {R"("1e400")", "x", std::nullopt},
      {R"("1e-400")", "x", 0.0},
      {R"("nan")", "x", std::nullopt},
      {R"("1m")", "MODIFIER_VALUE_SPRINT_SPEED_BONUS", 1 / 0.0254},
      {R"(" 2.5 m ")", "MODIFIER_VALUE_MOVEMENT_SPEED_MAX", 2.5 / 0.0254},
      {R"("1m")", "bullet_resist", std::nullopt},
      {R"("m")", "MODIFIER_VALUE_SPRINT_SPEED_BONUS", std::nullopt},
      {"true", "x", std::nullopt},
      {"null", "x", std::nullopt},
  };
  for (const auto& c : cases) {
    const JsonValue value = json(c.value);
    EXPECT_EQ(catalog_number(&value, c.stat), c.expected) << c.value;
  }
  EXPECT_EQ(catalog_number(nullptr, "x"), std::nullopt);
  // With no stat name to go on, is_finite_number_value accepts numeric text but not the metre
  // form.
  const JsonValue text = json(R"("3")");
  EXPECT_TRUE(is_finite_number_value(&text));
  const JsonValue metres = json(R"("3m")");
  EXPECT_FALSE(is_finite_number_value(&metres));
}

// Ability 5 filters Bonus OnlyIfImbued and modifier_own filters its own Bonus None.
// modifier_of_five has no properties, but its fourth argument ties it to ability 5.
TEST(StatChangeReaders, ApplyFiltersAndStages) {
  const StatCatalog catalog =
      HeroStatCatalogBuilder()
          .ability(5, "ability_imbue",
                   R"({"m_mapAbilityProperties":{"Bonus":{"m_eApplyFilter":"EApplyFilter_OnlyIfImbued"}}})")
          .modifier("modifier_own", "m/own", 60, std::nullopt,
                    R"({"m_mapAbilityProperties":{"Bonus":{"m_eApplyFilter":"EApplyFilter_None"}}})")
          .modifier("modifier_of_five", "m/five", 61, 5, "{}")
          .build();
  const CatalogRecord& own = catalog.modifier_records[0];
  const CatalogRecord& owned = catalog.modifier_records[1];
  const auto filter = [&](const CatalogRecord& record, const char* text_of_change) {
    const JsonValue change = json(text_of_change);  // the answer may point into it
    const std::string* text = stat_change_apply_filter(catalog, record, change);
    return text ? *text : std::string("<none>");
  };
  // A filter written on the change wins. Otherwise a record lacking the property falls back to its
  // owning ability's properties.
  EXPECT_EQ(filter(owned, R"({"apply_filter":"Mine","property_name":"Bonus"})"), "Mine");
  EXPECT_EQ(filter(owned, R"({"property_name":"Bonus"})"), "EApplyFilter_OnlyIfImbued");
  EXPECT_EQ(filter(own, R"({"property_name":"Bonus"})"), "EApplyFilter_None");
  // source_ability_id 5 redirects the lookup to ability 5, but 5.0 and an id with no ability both
  // fall back to the record's own property.
  EXPECT_EQ(filter(own, R"({"property_name":"Bonus","source_ability_id":5})"), "EApplyFilter_OnlyIfImbued");
  EXPECT_EQ(filter(own, R"({"property_name":"Bonus","source_ability_id":5.0})"), "EApplyFilter_None");
  EXPECT_EQ(filter(own, R"({"property_name":"Bonus","source_ability_id":6})"), "EApplyFilter_None");
  EXPECT_EQ(filter(own, R"({"property_name":"Missing"})"), "<none>");
  EXPECT_EQ(filter(own, R"({})"), "<none>");

  // Matching is exact: empty text and a null pointer both mean None, and a trailing space makes
  // the name Unrecognised.
  const struct {
    const char* text;
    ApplyFilter filter;
  } parsed[] = {
      {"", ApplyFilter::None},
      {"EApplyFilter_None", ApplyFilter::None},
      {"EApplyFilter_OnlyIfImbued", ApplyFilter::OnlyIfImbued},
      {"EApplyFilter_OnlyIfHasCharges", ApplyFilter::OnlyIfHasCharges},
      {"EApplyFilter_OnlyIfImbued ", ApplyFilter::Unrecognised},
  };
  for (const auto& p : parsed) {
    const std::string text = p.text;
    EXPECT_EQ(parse_apply_filter(&text), p.filter) << p.text;
  }
  EXPECT_EQ(parse_apply_filter(nullptr), ApplyFilter::None);

  // The post_multiplier stage on MODIFIER_VALUE_TECH_POWER turns the default "flat" into
  // "post_multiplier_flat". Stage "pre", or the same stage on bullet_resist, keeps the default.
  EXPECT_EQ(stat_change_calculation_stage(
                "flat", json(R"({"stat":"MODIFIER_VALUE_TECH_POWER","calculation_stage":"post_multiplier"})")),
            "post_multiplier_flat");
  EXPECT_EQ(stat_change_calculation_stage(
                "flat", json(R"({"stat":"MODIFIER_VALUE_TECH_POWER","calculation_stage":"pre"})")),
            "flat");
  EXPECT_EQ(stat_change_calculation_stage(
                "flat", json(R"({"stat":"bullet_resist","calculation_stage":"post_multiplier"})")),
            "flat");
}

// The declared upgrade for Upgraded keeps a bare declaration of that property from counting as
// empty.
TEST(StatChangeReaders, EmptyPropertyDeclarations) {
  const StatCatalog catalog = HeroStatCatalogBuilder()
                                  .ability(5, "ability_a",
                                           R"({"m_vecAbilityUpgrades":[{"m_vecPropertyUpgrades":[
                                               {"m_strPropertyName":"Upgraded"}]}]})")
                                  .build();
  const CatalogRecord& ability = catalog.abilities_by_id.at(5);
  // A change counts as empty when it is an ability_property with a name and nothing to apply:
  // blank value text, a null value with blank scaling, an empty modifier_keys list or blank
  // usage_flags. A zero value, a modifier key, a flag, a missing name or another kind makes it
  // non-empty.
  const struct {
    const char* change;
    bool empty;
  } cases[] = {
      {R"({"kind":"ability_property","property_name":"P","value":"  "})", true},
      {R"({"kind":"ability_property","property_name":"P","value":0})", false},
      {R"({"kind":"ability_property","property_name":"P","value":null,"scaling":""})", true},
      {R"({"kind":"ability_property","property_name":"Upgraded"})", false},
      {R"({"kind":"ability_property","property_name":"P","modifier_keys":["m"]})", false},
      {R"({"kind":"ability_property","property_name":"P","modifier_keys":[]})", true},
      {R"({"kind":"ability_property","property_name":"P","usage_flags":""})", true},
      {R"({"kind":"ability_property","property_name":"P","usage_flags":"X"})", false},
      {R"({"kind":"ability_property"})", false},
      {R"({"kind":"stat","property_name":"P"})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_empty_property_change(ability, json(c.change)), c.empty) << c.change;
  EXPECT_TRUE(has_property_upgrade(ability, "Upgraded"));
  EXPECT_FALSE(has_property_upgrade(ability, "P"));
}

// Counts must be finite whole numbers not below zero, and -0.0 passes. Fractions, negatives,
// infinity and NaN fail with an error naming the field.
TEST(StatChangeReaders, RuntimeCounts) {
  EXPECT_EQ(runtime_count_value(3.0, "m_nCharges").value(), 3.0);
  EXPECT_EQ(runtime_count_value(-0.0, "m_nCharges").value(), 0.0);
  for (double bad : {2.5, -1.0, double(INFINITY), double(NAN)})
    EXPECT_EQ(core_error_to_string(runtime_count_value(bad, "m_nCharges").error()),
              "invalid runtime count m_nCharges");
}

// Each bullet_resist entry of ability 5 exercises one skip rule, alongside one spirit_resist
// entry. Ability 6 holds a value that is not a number.
TEST(StatChangeReaders, UnmappedBonusesAndInferredActivations) {
  const StatCatalog catalog =
      HeroStatCatalogBuilder()
          .ability(5, "ability_a", "{}",
                   R"([{"stat":"bullet_resist","property_name":"Armor","value":10},
                       {"stat":"bullet_resist","value":4},
                       {"stat":"bullet_resist","property_name":"Zero","value":0},
                       {"stat":"bullet_resist","property_name":"Bound","value":3,"modifier_keys":["m"]},
                       {"stat":"bullet_resist","property_name":"Intrinsic","value":3,
                        "usage_flags":"IntrinsicallyProvidedInAbility"},
                       {"stat":"bullet_resist","property_name":"Cond","value":3,
                        "usage_flags":"ConditionallyApplied"},
                       {"stat":"spirit_resist","property_name":"Other","value":3},
                       {"stat":"bullet_resist","kind":"ability_property","property_name":"Empty"}])")
          .ability(6, "ability_bad", "{}", R"([{"stat":"bullet_resist","value":"x"}])")
          .build();
  HeroStatWorld world;
  Entity& c = world.player(1, 2);
  // In both modes only Armor and the nameless entry, reported under its stat name, are noted.
  // Zero, modifier-bound, intrinsic, other-stat and empty entries are skipped, and the
  // ConditionallyApplied entry is noted only outside a baseline. No contribution is added.
  for (bool baseline : {false, true}) {
    ContextHolder holder(world, catalog, c, baseline);
    ASSERT_TRUE(note_unmapped_stat_changes(holder.context, catalog.abilities_by_id.at(5),
                                           "bullet_resist", nullptr).ok());
    std::set<std::string> expected = {"Armor in ability_a has no modifier binding",
                                      "bullet_resist in ability_a has no modifier binding"};
    if (!baseline) expected.insert("Cond in ability_a has no modifier binding");
    EXPECT_EQ(holder.context.unmapped_inputs, expected);
    EXPECT_TRUE(holder.contributions.empty());
  }
  ContextHolder holder(world, catalog, c);
  // An unreadable value ends the scan with an error naming the ability.
  EXPECT_EQ(core_error_to_string(note_unmapped_stat_changes(holder.context, catalog.abilities_by_id.at(6),
                                                            "bullet_resist", nullptr).error()),
            "unresolved stat value in ability_bad");

  // Each call records an activation from the first ability to the second. The repeated call leaves
  // the set unchanged, and a change without property_name is recorded as unknown property.
  stat_change_property(holder.context, json(R"({"property_name":"Evasion"})"),
                       catalog.abilities_by_id.at(5), catalog.abilities_by_id.at(6));
  stat_change_property(holder.context, json(R"({"property_name":"Evasion"})"),
                       catalog.abilities_by_id.at(5), catalog.abilities_by_id.at(6));
  stat_change_property(holder.context, json(R"({})"), catalog.abilities_by_id.at(5),
                       catalog.abilities_by_id.at(6));
  const std::set<std::string> inferred = {"Evasion in ability_a -> ability_bad",
                                          "unknown property in ability_a -> ability_bad"};
  EXPECT_EQ(holder.context.inferred_activations, inferred);
}

// Ability 50 lists Armor twice plus an unnamed entry among its corrupted upgrades. Ability 51
// holds an object where a list is expected, and 52 has no corrupted info.
TEST(CorruptedItemUpgrades, NoteOnlyWhenTheUpgradeIsApplied) {
  const StatCatalog catalog =
      HeroStatCatalogBuilder()
          .ability(50, "upgrade_corrupt",
                   R"({"m_CorruptedItemInfo":{"m_Upgrade":{"m_vecPropertyUpgrades":[
                        {"m_strPropertyName":"Armor"},{"m_strPropertyName":"Armor"},{"other":1}]}}})")
          .ability(51, "upgrade_object",
                   R"({"m_CorruptedItemInfo":{"m_Upgrade":{"m_vecPropertyUpgrades":{}}}})")
          .ability(52, "upgrade_plain", "{}")
          .build();
  HeroStatWorld world;
  Entity& c = world.player(1, 2);
  // Writes a one-entry upgrade state: the item id, and the mask shifted left by 17 into
  // m_nUpgradeInfo.
  const auto set_info = [&](uint32_t item, uint32_t mask) {
    world.set(c, "m_PlayerDataGlobal.m_vecAbilityUpgradeState", uint64_t{1});
    world.set(c, "m_PlayerDataGlobal.m_vecAbilityUpgradeState.0.m_ItemID", item);
    world.set(c, "m_PlayerDataGlobal.m_vecAbilityUpgradeState.0.m_nUpgradeInfo", mask << 17);
  };
  ContextHolder holder(world, catalog, c);
  const auto note = [&](const char* change, std::optional<uint32_t> item,
                        const CModifierTableEntry* modifier = nullptr) {
    auto r = corrupted_item_upgrade(holder.context, json(change), item, modifier);
    if (!r.ok()) return core_error_to_string(r.error());
    return r.value() ? *r.value() : std::string("<none>");
  };
  const std::string applied =
      " in upgrade_corrupt has a corrupted upgrade that is not included; its exact value is not resolved";

  EXPECT_EQ(note(R"({"property_name":"Armor"})", std::nullopt),
            "<none>");  // not even the upgrade state is read
  // Mask 0x3F leaves Armor unnoted and 0x40 notes it. A single note comes back even though Armor
  // is listed twice.
  set_info(50, 0x3F);
  EXPECT_EQ(note(R"({"property_name":"Armor"})", 50u), "<none>");
  set_info(50, 0x40);
  EXPECT_EQ(note(R"({"property_name":"Armor"})", 50u), "Armor" + applied);
  EXPECT_EQ(note(R"({"property_name":"Speed"})", 50u), "<none>");
  EXPECT_EQ(note(R"({"value":1})", 50u), "property" + applied);  // null matches a null name
  // An upgrade list stored as an object, no corrupted info, or item 53, which the catalog lacks,
  // each give no note rather than an error.
  EXPECT_EQ(note(R"({"property_name":"Armor"})", 51u), "<none>");
  EXPECT_EQ(note(R"({"property_name":"Armor"})", 52u), "<none>");
  EXPECT_EQ(note(R"({"property_name":"Armor"})", 53u), "<none>");

  // With no item id, the modifier supplies one. Left at its default it gives no note, while
  // ability_subclass 50 reaches upgrade_corrupt.
  CModifierTableEntry modifier;
  EXPECT_EQ(note(R"({"property_name":"Armor"})", std::nullopt, &modifier), "<none>");
  modifier.ability_subclass = 50;
  EXPECT_EQ(note(R"({"property_name":"Armor"})", std::nullopt, &modifier), "Armor" + applied);
  // A caster whose entity has another class makes the lookup fail with an error instead of
  // yielding no note.
  world.put(30, "CSomethingElse");
  modifier.caster = 30;
  EXPECT_EQ(note(R"({"property_name":"Armor"})", std::nullopt, &modifier),
            "cannot resolve modifier caster upgrades");
}

}  // namespace
}  // namespace quarn
