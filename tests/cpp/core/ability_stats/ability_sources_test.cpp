// The sources of a player's ability stats: recorded dynamic values, stat-viewer values and the
// catalog bonuses of active modifiers and owned records, with their scopes, states, coverage and
// diagnostics, on hand-built replay states and catalogs.
#include "core/ability_stats/ability_sources.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/ability_stats/ability_stat_evaluation.h"
#include "core/ability_stats/dynamic_ability_values.h"
#include "core/catalog/catalog_placement.h"
#include "hero_stat_fixtures.h"

namespace quarn {
namespace {

using testing::active_modifier;
using testing::ContextHolder;
using testing::HeroStatCatalogBuilder;
using testing::HeroStatWorld;
using testing::InputsHolder;
using testing::json;

// Path of the controller's replicated vector of recorded dynamic values. Element fields are
// addressed as this path plus ".<index>.<field>", and the expected definition paths and error
// messages in the tests are built from it.
constexpr std::string_view kDynamic = "m_PlayerDataGlobal.m_vecDynamicAbilityValues";
// Network value-type ID that catalog_with_types binds to MODIFIER_VALUE_TECH_RANGE_PERCENT.
// Recorded values use it as their m_eValType.
constexpr uint32_t kRangeType = 2;
// Network value-type ID bound to the ultimate cooldown reduction type. A recorded value of this
// type gets the Ultimate scope.
constexpr uint32_t kUltimateType = 5;

// Hero 1 plus value types 1 to 5. Type 1 (tech power) is not an ability stat, so recorded values
// of type 1 are skipped. Tests chain their abilities and modifiers onto the returned builder.
HeroStatCatalogBuilder catalog_with_types() {
  return HeroStatCatalogBuilder()
      .hero(1, "hero_one", "{}")
      .value_type(1, "MODIFIER_VALUE_TECH_POWER")
      .value_type(kRangeType, "MODIFIER_VALUE_TECH_RANGE_PERCENT")
      .value_type(3, "MODIFIER_VALUE_COOLDOWN_REDUCTION_PERCENTAGE")
      .value_type(4, "MODIFIER_VALUE_BONUS_ABILITY_DURATION_PERCENTAGE")
      .value_type(kUltimateType, "MODIFIER_VALUE_ULTIMATE_COOLDOWN_REDUCTION_PERCENTAGE");
}

// One element of the recorded vector. The fields are FieldValue rather than fixed types so a test
// can write a wrongly typed field, such as the float -1.0f as a type ID in FailuresOfTheWholeList.
struct Dynamic {
  FieldValue source;
  FieldValue type;
  FieldValue value;
  std::vector<FieldValue> imbued;
};

// One player with hero 1: its controller's replicated fields, its stat context (clock 300,
// explanations on) and hand-built inputs.
struct SourceWorld {
  // Members are constructed in declaration order. The world and catalog therefore exist before
  // controller, holder and owned are built from them, and reordering these fields would hand an
  // unbuilt catalog or world to the later ones.
  HeroStatWorld world;
  StatCatalog catalog;
  Entity& controller;
  ContextHolder holder;
  InputsHolder owned;

  // `baseline` goes to the context holder. Tests may flip w.holder.context.baseline afterwards, as
  // BaselineDropsConditionalChanges does.
  explicit SourceWorld(const HeroStatCatalogBuilder& builder, bool baseline = false)
      : catalog(builder.build()),
        controller(world.player(1, 2)),
        holder(world, catalog, controller, baseline),
        owned(catalog, 1) {
    // Writes an empty vector length so a world without any dynamic() call still reads as having no
    // recorded values. The untyped case in FailuresOfTheWholeList relies on this to list
    // successfully.
    world.set(controller, kDynamic, uint64_t{0});
  }

  // `at` throws for an ID the builder never added, so a mistyped ID aborts the test instead of
  // reading a default record.
  const CatalogRecord& record(uint32_t id) const { return catalog.abilities_by_id.at(id); }
  // Appends catalog records to the owned abilities in the order given. Owning is what makes an
  // ability's catalog properties and recorded values count.
  void own(std::initializer_list<uint32_t> ids) {
    for (uint32_t id : ids) owned.inputs.abilities.push_back(&record(id));
  }
  // Writes the length first, then the four fields of each element. `count` overrides the length so
  // a test can make it disagree with the elements; for example, 65536 with no elements reaches the
  // missing-field error. A second call overwrites elements from index 0 and resets the length.
  void dynamic(const std::vector<Dynamic>& values, std::optional<FieldValue> count = std::nullopt) {
    world.set(controller, kDynamic, count.value_or(static_cast<uint64_t>(values.size())));
    for (size_t i = 0; i < values.size(); ++i) {
      const std::string element = std::string(kDynamic) + "." + std::to_string(i);
      world.set(controller, element + ".m_SourceAbilityID", values[i].source);
      world.set(controller, element + ".m_eValType", values[i].type);
      world.set(controller, element + ".m_flValue", values[i].value);
      world.set_vector(controller, element + ".m_vecImbuedAbilities", values[i].imbued);
    }
  }
  // Returns the whole result, error included, for tests that check failures.
  CoreResult<std::vector<AbilityValueSource>> list(const ImbuementSet& imbuements = {}) {
    return dynamic_ability_values(holder.context, owned.inputs, imbuements);
  }
  // On error, records a test failure carrying the error text and returns an empty list. The
  // caller's size assertion then fails instead of the test dereferencing a bad result.
  std::vector<AbilityValueSource> sources(const ImbuementSet& imbuements = {}) {
    auto listed = list(imbuements);
    EXPECT_TRUE(listed.ok()) << (listed.ok() ? "" : listed.error().display());
    return listed.ok() ? std::move(listed).value() : std::vector<AbilityValueSource>{};
  }
};

// Both cooldown reduction types map to CooldownReduction, and tech power maps to no ability stat.
// The lowercase name also maps to none, so the lookup is case-sensitive.
TEST(AbilitySources, ValueTypesOfTheAbilityStats) {
  const std::pair<std::string_view, std::optional<AbilityStat>> cases[] = {
      {"MODIFIER_VALUE_COOLDOWN_REDUCTION_PERCENTAGE", AbilityStat::CooldownReduction},
      {"MODIFIER_VALUE_ULTIMATE_COOLDOWN_REDUCTION_PERCENTAGE", AbilityStat::CooldownReduction},
      {"MODIFIER_VALUE_ITEM_COOLDOWN_REDUCTION_PERCENTAGE", AbilityStat::ItemCooldownReduction},
      {"MODIFIER_VALUE_BONUS_ABILITY_DURATION_PERCENTAGE", AbilityStat::DurationBonus},
      {"MODIFIER_VALUE_TECH_RANGE_PERCENT", AbilityStat::RangeBonus},
      {"MODIFIER_VALUE_TECH_RADIUS_PERCENT", AbilityStat::RadiusBonus},
      {"MODIFIER_VALUE_TECH_POWER", std::nullopt},
      {"modifier_value_tech_range_percent", std::nullopt},
  };
  for (const auto& [name, stat] : cases) EXPECT_EQ(ability_stat_for_value_type(name), stat) << name;
}

// Builds a RangeBonus source with only its source ID, property and imbued IDs set. It serves as
// both the recorded value and the catalog candidate in the cover cases.
AbilityValueSource recorded(std::optional<uint32_t> source_id, std::optional<std::string> property,
                            std::set<uint32_t> imbued = {}) {
  AbilityValueSource s;
  s.source_ability_id = source_id;
  s.property_name = std::move(property);
  s.stat = AbilityStat::RangeBonus;
  s.imbued_ability_ids = std::move(imbued);
  return s;
}

// From the cases: a recorded value with the same source and property and no imbued IDs drops the
// candidate. With imbued IDs the candidate is kept, and those IDs land in its covered_ability_ids
// as the set {5, 9}. A recorded value without a property matches any property of its source. A
// different property, a different source, a candidate without a source, or a different stat leaves
// the candidate kept and uncovered.
TEST(AbilitySources, RecordedValuesCoverCatalogSources) {
  struct Case {
    AbilityValueSource recorded;
    AbilityValueSource candidate;
    bool dropped;
    std::set<uint32_t> covered;
  };
  const std::vector<Case> cases = {
      {recorded(5, "P"), recorded(5, "P"), true, {}},
      {recorded(5, "P", {9, 5}), recorded(5, "P"), false, {5, 9}},
      {recorded(5, std::nullopt), recorded(5, "Q"), true, {}},
      {recorded(5, "Q"), recorded(5, "P"), false, {}},
      {recorded(5, "P"), recorded(6, "P"), false, {}},
      {recorded(5, "P"), recorded(std::nullopt, "P"), false, {}},
  };
  for (const Case& c : cases) {
    AbilityValueSource candidate = c.candidate;
    // The single recorded value is passed as a span of one element.
    EXPECT_EQ(cover_by_recorded_values(candidate, std::span(&c.recorded, 1)), c.dropped);
    EXPECT_EQ(candidate.covered_ability_ids, c.covered);
  }
  AbilityValueSource other_stat = recorded(5, "P");
  other_stat.stat = AbilityStat::RadiusBonus;
  AbilityValueSource candidate = recorded(5, "P");
  EXPECT_FALSE(cover_by_recorded_values(candidate, std::span(&other_stat, 1)));
}

// Each call turns one stat change of item 10 into at most one source. The index picks the stat
// change, and the optional entry stands for the active modifier instance delivering it.
TEST(AbilitySources, OneStatChangeBecomesOneSource) {
  SourceWorld w(catalog_with_types().ability(10, "item_ten", R"({"m_eAbilityType":"EAbilityType_Item"})",
      R"([{"stat":"MODIFIER_VALUE_ULTIMATE_COOLDOWN_REDUCTION_PERCENTAGE","value":12,
           "apply_filter":"EApplyFilter_OnlyIfImbued","property_name":"Ult"},
          {"stat":"MODIFIER_VALUE_TECH_RADIUS_PERCENT","value":"8","apply_filter":"EApplyFilter_OnlyIfHasCharges",
           "definition_path":"abilities/item_ten/m_mapAbilityProperties/Radius"},
          {"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":3,"usage_flags":"ConditionallyApplied"},
          {"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","scaling":{"unknown":1}},
          {"stat":"MODIFIER_VALUE_TECH_POWER","value":3},
          {"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":4,"source_ability_id":11}])"));
  const CatalogRecord& item = w.record(10);
  // Only the pairs whose first member is 10 give the imbued IDs of item 10, {3, 7}. The pair for
  // 11 is ignored here.
  const ImbuementSet imbuements = {{10, 7}, {10, 3}, {11, 4}};
  const auto source = [&](size_t i, const CModifierTableEntry* entry = nullptr) {
    return ability_stat_contributions(w.holder.context, item, item.stat_changes[i], entry,
                                      imbuements);
  };

  // The stat change carries both the ultimate type and the OnlyIfImbued filter. The expected scope
  // shows that the type decides.
  auto ult = source(0);
  ASSERT_TRUE(ult);
  EXPECT_EQ(ult->scope, AbilityValueScope::Ultimate) << "the ultimate type wins over the filter";
  EXPECT_EQ(ult->stat, AbilityStat::CooldownReduction);
  EXPECT_EQ(ult->value, 12.0);
  EXPECT_EQ(ult->imbued_ability_ids, (std::set<uint32_t>{3, 7}));
  EXPECT_EQ(ult->source, "item_ten");
  EXPECT_EQ(ult->definition_path, "abilities/item_ten");
  EXPECT_EQ(ult->property_name, "Ult");
  EXPECT_EQ(ult->state, AbilityValueState::Active);

  // OnlyIfHasCharges gives the Charged scope. The value written as the string "8" still reads as
  // 8.0, and the stat change's own definition_path replaces the record's.
  auto radius = source(1);
  ASSERT_TRUE(radius);
  EXPECT_EQ(radius->scope, AbilityValueScope::Charged);
  EXPECT_EQ(radius->value, 8.0);
  EXPECT_EQ(radius->definition_path, "abilities/item_ten/m_mapAbilityProperties/Radius");

  // The context here is not a baseline, so the ConditionallyApplied change still yields a source.
  EXPECT_TRUE(source(2)) << "conditional changes count outside baseline";
  // An unknown scaling key still yields a source, but with no value, marked failed and Unresolved,
  // and with a diagnostic.
  auto failed = source(3);
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->value);
  EXPECT_TRUE(failed->failed);
  EXPECT_EQ(failed->state, AbilityValueState::Unresolved);
  EXPECT_TRUE(failed->diagnostic);
  EXPECT_FALSE(source(4)) << "not an ability stat";

  // From the checks below, the third argument of active_modifier sets the instance's owner
  // ability. Owner 12 does not match the stat change's source_ability_id 11, so there is no
  // source; changing ability_subclass to 11 produces one. The source then reports serial 40 but
  // keeps the record's own ID 10.
  CModifierTableEntry entry = active_modifier(40, 900, 12);
  EXPECT_FALSE(source(5, &entry)) << "delivered for another ability";
  entry.ability_subclass = 11;
  auto delivered = source(5, &entry);
  ASSERT_TRUE(delivered);
  EXPECT_EQ(delivered->modifier_serial, 40u);
  EXPECT_EQ(delivered->source_ability_id, 10u) << "the record's own ID comes first";
}

// The flag text "Foo | ConditionallyApplied" still counts as conditional. In a baseline context
// the change yields nothing; once baseline is cleared it yields a source whose ability ID comes
// from the entry's owner 11, because the modifier record has none.
TEST(AbilitySources, BaselineDropsConditionalChanges) {
  SourceWorld w(catalog_with_types().modifier(
                    "modifier_x", "modifiers/x", 900, std::nullopt, "{}",
                    R"([{"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":3,
                         "usage_flags":"Foo | ConditionallyApplied"}])"),
                true);
  const CatalogRecord& modifier = w.catalog.modifier_records.at(0);
  const CModifierTableEntry entry = active_modifier(40, 900, 11);
  auto source = ability_stat_contributions(w.holder.context, modifier, modifier.stat_changes[0],
                                           &entry, {});
  EXPECT_FALSE(source);
  w.holder.context.baseline = false;
  source = ability_stat_contributions(w.holder.context, modifier, modifier.stat_changes[0], &entry,
                                      {});
  ASSERT_TRUE(source);
  EXPECT_EQ(source->source_ability_id, 11u) << "a record without ID takes the modifier's owner";
}

// Five instances give three sources. Instance 1 keeps only the first of modifier 900's two changes
// that share definition path "p". The stacked instance keeps value 6 but is Unresolved. The timed
// one fails on its expiry. The permanent pickup's modifier 901 is skipped, and the unknown 999
// goes to ignored_modifiers.
TEST(AbilitySources, ActiveModifierInstances) {
  SourceWorld w(catalog_with_types()
                    .modifier("modifier_range", "modifiers/range", 900, std::nullopt, "{}",
                              R"([{"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":6,"definition_path":"p"},
                                  {"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":7,"definition_path":"p"}])")
                    .modifier("modifier_pickup", "misc/pickup/m_Modifier", 901, std::nullopt, "{}",
                              R"([{"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":6}])",
                              R"(,"misc_id":900)")
                    .misc(900, "pickup", R"({"m_bIsPermanentPickup":true})"));
  CModifierTableEntry stacked = active_modifier(2, 900);
  stacked.stack_count = 3;
  CModifierTableEntry timed = active_modifier(3, 900);
  // A duration with active_modifier's default application time is what leads to the "cannot
  // determine modifier expiry" failure expected below.
  timed.duration = 5.0f;
  w.owned.set_modifiers({active_modifier(1, 900), stacked, timed, active_modifier(4, 901),
                         active_modifier(5, 999)});
  const auto sources = w.sources();
  ASSERT_EQ(sources.size(), 3u) << "one per instance and definition path; pickups skipped";
  EXPECT_EQ(sources[0].value, 6.0);
  EXPECT_EQ(sources[0].modifier_serial, 1u);
  EXPECT_EQ(sources[0].state, AbilityValueState::Active);
  EXPECT_EQ(sources[1].value, 6.0) << "an unknown stacking rule keeps the value";
  EXPECT_EQ(sources[1].state, AbilityValueState::Unresolved);
  EXPECT_EQ(sources[1].diagnostic, "modifier stack semantics are not defined");
  EXPECT_FALSE(sources[1].failed);
  EXPECT_FALSE(sources[2].value);
  EXPECT_TRUE(sources[2].failed);
  EXPECT_EQ(sources[2].diagnostic, "cannot determine modifier expiry");
  // An unknown modifier ID does not fail the list. It is noted in the context with a message.
  EXPECT_EQ(w.holder.context.ignored_modifiers.at(999), "unresolved modifier ID 999");
}

// An owned item with a conditional property, whose unique timed effect modifier is 950.
HeroStatCatalogBuilder conditional_item(std::string value = "9") {
  // The value is raw JSON text spliced after "value":, so tests can pass "0" or kUnscalable.
  // Modifier 950 is owned by 20, and its path lies under the item's definition path.
  return catalog_with_types()
      .ability(20, "item_twenty", R"({"m_eAbilityType":"EAbilityType_Item"})",
               R"([{"stat":"MODIFIER_VALUE_BONUS_ABILITY_DURATION_PERCENTAGE","value":)" + value +
                   R"(,"usage_flags":"ConditionallyApplied","property_name":"Duration"}])")
      .modifier("modifier_twenty_effect", "abilities/item_twenty/m_Effect", 950, 20, "{}");
}

// With the clock at 300: no active 950 gives Inactive. Duration 0 gives Unresolved. Application at
// 290 with duration 10 reaches 300 and gives Active. Both instances together give Unresolved. In
// every case the value 9 and the inference diagnostic are kept.
TEST(AbilitySources, OwnedConditionalPropertiesFollowTheTimedEffect) {
  struct Case {
    std::vector<CModifierTableEntry> active;
    AbilityValueState state;
  };
  CModifierTableEntry untimed = active_modifier(1, 950, 20);
  untimed.duration = 0.0f;
  untimed.last_applied_time = 290.0f;
  CModifierTableEntry timed = untimed;
  timed.duration = 10.0f;
  const std::vector<Case> cases = {
      {{}, AbilityValueState::Inactive},
      {{untimed}, AbilityValueState::Unresolved},
      {{timed}, AbilityValueState::Active},
      {{timed, untimed}, AbilityValueState::Unresolved},
  };
  for (const Case& c : cases) {
    SourceWorld w(conditional_item());
    w.own({20});
    w.owned.set_modifiers(c.active);
    const auto sources = w.sources();
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].state, c.state);
    EXPECT_EQ(sources[0].value, 9.0);
    EXPECT_EQ(sources[0].diagnostic,
              "inferred activation requires the owner's unique timed effect modifier");
  }
  SourceWorld zero(conditional_item("0"));
  zero.own({20});
  // A value of 0 would add nothing, yet it would still need the inferred activation, so no source
  // is produced.
  EXPECT_TRUE(zero.sources().empty()) << "a zero that would need an inference is dropped";
}

// The expected list has the modifier-delivered F first, then ability 30's own properties in order.
// The ability's F does not appear separately. E is missing because modifier_elsewhere's path is
// not under the ability's m_AutoIntrinsicModifiers. D names the intrinsic 960, which is not
// active.
TEST(AbilitySources, OwnedPropertiesWithoutBinding) {
  SourceWorld w(catalog_with_types()
                    .ability(30, "ability_thirty", "{}",
                             R"([{"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":1,"property_name":"A"},
                                 {"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":2,"property_name":"B",
                                  "usage_flags":"IntrinsicallyProvidedInAbility"},
                                 {"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":3,"property_name":"C",
                                  "usage_flags":"ConditionallyApplied"},
                                 {"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":4,"property_name":"D",
                                  "modifier_keys":["modifier_thirty_intrinsic"]},
                                 {"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":5,"property_name":"E",
                                  "modifier_keys":["modifier_elsewhere"]},
                                 {"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":6,"property_name":"F"}])")
                    .modifier("modifier_thirty_intrinsic",
                              "abilities/ability_thirty/m_AutoIntrinsicModifiers/0", 960, 30, "{}")
                    .modifier("modifier_elsewhere", "modifiers/elsewhere", 961, 30, "{}")
                    .modifier("modifier_delivering", "modifiers/delivering", 962, 30, "{}",
                              R"([{"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":6,"property_name":"F"}])"));
  w.own({30});
  w.owned.set_modifiers({active_modifier(1, 962, 30)});
  const auto sources = w.sources();
  std::vector<std::tuple<std::optional<std::string>, AbilityValueState, std::optional<std::string>>>
      got;
  for (const auto& s : sources) got.emplace_back(s.property_name, s.state, s.diagnostic);
  using T = decltype(got)::value_type;
  const std::vector<T> expected = {
      {"F", AbilityValueState::Active, std::nullopt},
      {"A", AbilityValueState::Unresolved, "stat property has no modifier binding"},
      {"B", AbilityValueState::Active, std::nullopt},
      {"C", AbilityValueState::Unresolved, "conditional property has no activation binding"},
      {"D", AbilityValueState::Unresolved, "owned source has no active intrinsic modifier"},
  };
  EXPECT_EQ(got, expected) << "F is delivered by the active modifier; E names no intrinsic";
}

// Ability 40 has next-cast bonuses: its auto-intrinsic modifier names a surge window (970) and
// an ability watcher (971).
HeroStatCatalogBuilder next_cast_ability(std::string value = "25") {
  // Intrinsic modifier 969 names the surge window and watcher modifiers in its definition, and
  // their paths lie beneath its own path. As in conditional_item, the value is spliced as raw JSON
  // text.
  return catalog_with_types()
      .ability(40, "ability_forty", "{}",
               R"([{"stat":"MODIFIER_VALUE_TECH_RADIUS_PERCENT","value":)" + value +
                   R"(,"property_name":"Surge"}])")
      .modifier("modifier_forty_intrinsic", "abilities/ability_forty/m_AutoIntrinsicModifiers/0",
                969, 40, R"({"m_SurgeWindowModifier":"a","m_AbilityWatcherModifier":"b"})")
      .modifier("modifier_forty_surge",
                "abilities/ability_forty/m_AutoIntrinsicModifiers/0/m_SurgeWindowModifier", 970, 40,
                "{}")
      .modifier("modifier_forty_watcher",
                "abilities/ability_forty/m_AutoIntrinsicModifiers/0/m_AbilityWatcherModifier", 971,
                40, "{}");
}

// The intrinsic 969 alone leaves the bonus Inactive. The watcher 971 makes it Unresolved, and the
// watcher together with the window 970 makes it Ready. The scope is NextCast and the diagnostic is
// the same in all four cases. A baseline context drops the source.
TEST(AbilitySources, OwnedNextCastBonuses) {
  struct Case {
    std::vector<CModifierTableEntry> active;
    AbilityValueState state;
  };
  const std::vector<Case> cases = {
      {{}, AbilityValueState::Inactive},
      {{active_modifier(1, 969, 40)}, AbilityValueState::Inactive},
      {{active_modifier(1, 971, 40)}, AbilityValueState::Unresolved},
      {{active_modifier(1, 971, 40), active_modifier(2, 970)}, AbilityValueState::Ready},
  };
  for (const Case& c : cases) {
    SourceWorld w(next_cast_ability());
    w.own({40});
    w.owned.set_modifiers(c.active);
    const auto sources = w.sources();
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].scope, AbilityValueScope::NextCast);
    EXPECT_EQ(sources[0].state, c.state);
    EXPECT_EQ(sources[0].diagnostic,
              "inferred next-cast activation; a dynamic ability value is required to identify an "
              "applied bonus");
  }
  SourceWorld baseline(next_cast_ability(), true);
  baseline.own({40});
  EXPECT_TRUE(baseline.sources().empty());
}

// A value that cannot be scaled: the single-stat scale function names no stat.
constexpr const char* kUnscalable =
    R"("9","scaling":{"$value":{"_class":"scale_function_single_stat","m_flStatScale":2}})";

// The next-cast cases never mark the source failed. The conditional item is marked failed only
// while its timed effect is active. The second half evaluates the same stat for ability 41: only a
// failed source makes that row unresolved, and only then does strict mode fail the call.
TEST(AbilitySources, AFailedValueFailsOnlyTheRowsWhereItsSourceCounts) {
  // Application at 290 with duration 10 reaches the context clock 300, so the effect counts as
  // active.
  CModifierTableEntry timed = active_modifier(1, 950, 20);
  timed.duration = 10.0f;
  timed.last_applied_time = 290.0f;
  struct Case {
    const char* label;
    HeroStatCatalogBuilder catalog;
    uint32_t owner;
    AbilityStat stat;
    std::vector<CModifierTableEntry> active;
    AbilityValueState state;
    bool counts;
  };
  const std::vector<Case> cases = {
      {"next cast, no window", next_cast_ability(kUnscalable), 40, AbilityStat::RadiusBonus, {},
       AbilityValueState::Inactive, false},
      {"next cast, watcher only", next_cast_ability(kUnscalable), 40, AbilityStat::RadiusBonus,
       {active_modifier(1, 971, 40)}, AbilityValueState::Unresolved, false},
      {"next cast, window open", next_cast_ability(kUnscalable), 40, AbilityStat::RadiusBonus,
       {active_modifier(1, 971, 40), active_modifier(2, 970)}, AbilityValueState::Ready, false},
      {"timed effect inactive", conditional_item(kUnscalable), 20, AbilityStat::DurationBonus, {},
       AbilityValueState::Inactive, false},
      {"timed effect active", conditional_item(kUnscalable), 20, AbilityStat::DurationBonus,
       {timed}, AbilityValueState::Unresolved, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Copies the case's builder and adds ability 41, which has no stat changes of its own, as the
    // target of the evaluated row.
    SourceWorld w(HeroStatCatalogBuilder(c.catalog).ability(41, "ability_forty_one", "{}"));
    w.own({c.owner, 41});
    w.owned.set_modifiers(c.active);
    const auto sources = w.list();
    ASSERT_TRUE(sources.ok());
    ASSERT_EQ(sources->size(), 1u);
    const AbilityValueSource& source = sources->front();
    EXPECT_EQ(source.state, c.state);
    EXPECT_FALSE(source.value);
    EXPECT_EQ(source.failed, c.counts);
    ASSERT_TRUE(source.diagnostic);
    const std::string failure = *source.diagnostic;
    // The diagnostic must describe the scaling failure, not the inference of activation.
    EXPECT_EQ(failure.find("inferred"), std::string::npos) << "the failure, not the inference";

    // The row of another ability: only a source that counts fails it, there or in the request.
    AbilityStatRequest request;
    request.explain = true;
    request.strict = false;
    AbilityStatReport report;
    const SelectedAbility other{&w.record(41), false, false};
    ASSERT_TRUE(evaluate_ability_stat(w.holder.context, other, c.stat, sources, {}, request,
                                      report).ok());
    const AbilityStatRow& row = report.rows.back();
    ASSERT_EQ(report.contributions.size(), 1u);
    EXPECT_EQ(report.contributions[0].diagnostic, failure) << "the note stays with the source";
    EXPECT_FALSE(report.contributions[0].included);
    if (c.counts) {
      EXPECT_EQ(row.status, "unresolved");
      EXPECT_FALSE(row.value);
      ASSERT_TRUE(row.diagnostic);
      EXPECT_NE(row.diagnostic->find(" ability 41 " + std::string(stat_name(c.stat)) + ": " +
                                     failure),
                std::string::npos);
    } else {
      EXPECT_EQ(row.value, 0.0);
      EXPECT_NE(row.status, "unresolved");
    }
    // The report from the non-strict call is reused; only the success of the strict call is
    // checked.
    request.strict = true;
    EXPECT_EQ(evaluate_ability_stat(w.holder.context, other, c.stat, sources, {}, request, report)
                  .ok(),
              !c.counts);
  }
}

// The type-1 value from the unknown source 77 is skipped before its source is looked up, so no
// missing-source error occurs. The three kept recorded values come first, then the catalog sources
// not dropped by coverage, six in total. The definition path keeps the element's index, 1, even
// though element 0 was skipped.
TEST(DynamicAbilityValues, RecordedValuesAndTheirScopes) {
  SourceWorld w(catalog_with_types()
                    .ability(50, "ability_fifty", "{}",
                             R"([{"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":1,"property_name":"Range"},
                                 {"stat":"MODIFIER_VALUE_COOLDOWN_REDUCTION_PERCENTAGE","value":1,"property_name":"A"},
                                 {"stat":"MODIFIER_VALUE_COOLDOWN_REDUCTION_PERCENTAGE","value":1,"property_name":"B"}])")
                    .ability(51, "item_fifty_one", "{}",
                             R"([{"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":2,"property_name":"Range"},
                                 {"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":3,"property_name":"Other"}])"));
  w.own({50, 51});
  w.dynamic({{uint32_t{77}, uint32_t{1}, 10.0f, {}},  // not an ability stat: never looked up
             {uint32_t{51}, kUltimateType, 15.0f, {uint32_t{7}}},
             {uint32_t{51}, kRangeType, 20.0f, {uint32_t{9}, uint32_t{3}, uint32_t{9}}},
             {uint32_t{50}, uint32_t{3}, 5.0f, {}}});
  const auto sources = w.sources();
  ASSERT_EQ(sources.size(), 6u);
  EXPECT_EQ(sources[0].scope, AbilityValueScope::Ultimate);
  EXPECT_EQ(sources[0].stat, AbilityStat::CooldownReduction);
  EXPECT_EQ(sources[0].imbued_ability_ids, (std::set<uint32_t>{7}));
  EXPECT_EQ(sources[0].definition_path, std::string(kDynamic) + ".1.m_flValue");
  EXPECT_EQ(sources[1].scope, AbilityValueScope::Imbued);
  // The duplicate 9 in {9, 3, 9} collapses in the set. Item 51 has two range properties, so no
  // single property can be named.
  EXPECT_EQ(sources[1].imbued_ability_ids, (std::set<uint32_t>{3, 9}));
  EXPECT_EQ(sources[1].property_name, std::nullopt) << "two range properties, none conditional";
  EXPECT_EQ(sources[1].diagnostic,
            "dynamic source has several matching properties; cannot deduplicate safely");
  EXPECT_EQ(sources[2].value, 5.0);
  EXPECT_EQ(sources[2].state, AbilityValueState::Unresolved);
  // The catalog sources that follow: ability 50's range, covered by nothing; its cooldowns are
  // covered by the recorded value without property; item 51's two range properties are covered
  // for 3 and 9 only.
  EXPECT_EQ(sources[3].source, "ability_fifty");
  EXPECT_EQ(sources[3].stat, AbilityStat::RangeBonus);
  EXPECT_EQ(sources[4].source, "item_fifty_one");
  EXPECT_EQ(sources[4].property_name, "Range");
  EXPECT_EQ(sources[4].covered_ability_ids, (std::set<uint32_t>{3, 9}));
  EXPECT_EQ(sources[5].property_name, "Other");
  EXPECT_EQ(sources[5].covered_ability_ids, (std::set<uint32_t>{3, 9}));
}

// Two values for one source and stat with disjoint imbued sets {1} and {2} stand alone. A third
// value with {2, 5} overlaps {2}, and then every value of that source and stat becomes Unresolved
// with the overlap diagnostic. The second dynamic() call rewrites elements 0 and 1 and sets the
// length to 3.
TEST(DynamicAbilityValues, OverlappingRecordedValues) {
  SourceWorld w(catalog_with_types().ability(60, "item_sixty", "{}"));
  w.dynamic({{uint32_t{60}, kRangeType, 1.0f, {uint32_t{1}}},
             {uint32_t{60}, kRangeType, 2.0f, {uint32_t{2}}}});
  auto sources = w.sources();
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_FALSE(sources[0].diagnostic);
  EXPECT_FALSE(sources[1].diagnostic);
  w.dynamic({{uint32_t{60}, kRangeType, 1.0f, {uint32_t{1}}},
             {uint32_t{60}, kRangeType, 2.0f, {uint32_t{2}}},
             {uint32_t{60}, kRangeType, 3.0f, {uint32_t{2}, uint32_t{5}}}});
  sources = w.sources();
  ASSERT_EQ(sources.size(), 3u);
  for (const auto& s : sources) {
    EXPECT_EQ(s.diagnostic, "overlapping dynamic values for one source and stat");
    EXPECT_EQ(s.state, AbilityValueState::Unresolved);
  }
}

// With surge window 970 active and ability 40 not owned, a recorded range value of 0 stays Global
// with no diagnostic. A value of 30 becomes a Ready NextCast source with the inferred-window
// diagnostic.
TEST(DynamicAbilityValues, NextCastWindowOfARecordedValue) {
  for (float value : {0.0f, 30.0f}) {
    SourceWorld w(next_cast_ability());
    w.owned.set_modifiers({active_modifier(1, 970, 40)});
    w.dynamic({{uint32_t{40}, uint32_t{kRangeType}, value, {}}});
    const auto sources = w.sources();
    ASSERT_FALSE(sources.empty());
    if (value == 0.0f) {
      EXPECT_EQ(sources[0].scope, AbilityValueScope::Global);
      EXPECT_FALSE(sources[0].diagnostic);
    } else {
      EXPECT_EQ(sources[0].scope, AbilityValueScope::NextCast);
      EXPECT_EQ(sources[0].state, AbilityValueState::Ready);
      EXPECT_EQ(sources[0].diagnostic, "inferred next-cast window; no recorded target ability");
    }
  }
}

// In the baseline, ability 70's value, whose property is intrinsically provided, is kept without a
// note. Ability 71's value, whose property is plain, is kept as Unresolved. Ability 72 is in the
// catalog but not owned, so its value is dropped without an error.
TEST(DynamicAbilityValues, BaselineKeepsOnlyTheKitsValues) {
  SourceWorld w(catalog_with_types()
                    .ability(70, "ability_seventy", "{}",
                             R"([{"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":1,
                                  "usage_flags":"IntrinsicallyProvidedInAbility"}])")
                    .ability(71, "ability_seventy_one", "{}",
                             R"([{"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":1}])")
                    .ability(72, "ability_seventy_two", "{}"),
                true);
  w.own({70, 71});
  w.dynamic({{uint32_t{70}, kRangeType, 1.0f, {}},
             {uint32_t{71}, kRangeType, 2.0f, {}},
             {uint32_t{72}, kRangeType, 3.0f, {}}});
  const auto sources = w.sources();
  ASSERT_EQ(sources.size(), 2u) << "72 is not owned";
  EXPECT_FALSE(sources[0].diagnostic);
  EXPECT_EQ(sources[1].diagnostic,
            "baseline excludes this dynamic value; its passive or active role is unknown");
  EXPECT_EQ(sources[1].state, AbilityValueState::Unresolved);
}

// Each case fails the whole list with exactly one message. A length of 65536 passes the length
// check but then misses element 0, while 65537, a float and a negative length are all rejected as
// lengths. The case of source 77 with type 42 reports the type and not the missing source, so the
// type is resolved before the source is looked up.
TEST(DynamicAbilityValues, FailuresOfTheWholeList) {
  const std::string field(kDynamic);
  struct Case {
    std::vector<Dynamic> values;
    std::optional<FieldValue> count;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, uint64_t{65537}, "invalid vector length for " + field},
      {{}, 2.5f, "invalid vector length for " + field},
      {{}, int32_t{-1}, "invalid vector length for " + field},
      {{}, uint64_t{65536}, "missing replay field " + field + ".0.m_SourceAbilityID"},
      {{{uint32_t{77}, kRangeType, 1.0f, {}}}, std::nullopt, "missing dynamic ability source 77"},
      {{{uint32_t{77}, uint32_t{42}, 1.0f, {}}}, std::nullopt,
       "catalog has no network stat type 42; install a catalog whose modifier_value_types name "
       "it: " + std::string(kCatalogPlacement)},
      {{{uint32_t{77}, -1.0f, 1.0f, {}}}, std::nullopt, "invalid ID in " + field + ".0.m_eValType"},
  };
  for (const Case& c : cases) {
    SourceWorld w(catalog_with_types());
    w.dynamic(c.values, c.count);
    auto listed = w.list();
    ASSERT_FALSE(listed.ok()) << c.message;
    EXPECT_EQ(listed.error().display(), c.message);
  }
  // A catalog with no value types can list an empty vector, but even one recorded value, here of
  // type 1, fails.
  SourceWorld untyped(HeroStatCatalogBuilder().hero(1, "hero_one", "{}"));
  EXPECT_TRUE(untyped.list().ok()) << "no recorded value needs the value types";
  untyped.dynamic({{uint32_t{77}, uint32_t{1}, 1.0f, {}}});
  EXPECT_FALSE(untyped.list().ok());
}

// Each stat viewer entry is a type, a value and a modifier ID. The type-1 entry is skipped.
// Modifier 990 is named from the catalog. The unknown 991 falls back to "modifier:" plus its ID,
// the viewer vector's path, Global scope and no source ability.
TEST(DynamicAbilityValues, StatViewerValuesOfAbilityStats) {
  SourceWorld w(catalog_with_types().modifier("modifier_viewer", "modifiers/viewer", 990,
                                              std::nullopt, "{}"));
  w.owned.inputs.stat_viewer_values = {{kRangeType, 4.0, 990}, {kRangeType, 5.0, 991},
                                       {1, 6.0, 990}};
  const auto sources = w.sources();
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].source, "modifier_viewer");
  EXPECT_EQ(sources[1].source, "modifier:991");
  EXPECT_EQ(sources[1].definition_path, "m_PlayerDataGlobal.m_vecStatViewerModifierValues");
  EXPECT_EQ(sources[1].scope, AbilityValueScope::Global);
  EXPECT_FALSE(sources[1].source_ability_id);
}

// The expected sums fit 100·(1 − ∏(1 − v/100)). For example, 10 and 20 give 100·(1 − 0.9·0.8) =
// 28, and 50 and 50 give 75. A value of 100 caps the result at 100, and an empty list gives 0.
// Values above 100, NaN and negative infinity are rejected. Two values of −1e308 give factors of 1
// + 1e306, whose product overflows.
TEST(DynamicAbilityValues, PercentagesStack) {
  struct Case {
    std::vector<double> values;
    std::optional<double> sum;
    std::string message;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {{}, 0.0, ""},
      {{10, 20}, 28.0, ""},
      {{50, 50}, 75.0, ""},
      {{100, 73}, 100.0, ""},
      {{-10}, -10.0, ""},
      {{100.5}, std::nullopt, "invalid ability percentage"},
      {{std::numeric_limits<double>::quiet_NaN()}, std::nullopt, "invalid ability percentage"},
      {{-inf}, std::nullopt, "invalid ability percentage"},
      {{-1e308, -1e308}, std::nullopt, "ability percentage overflow"},
  };
  for (const Case& c : cases) {
    auto sum = stack_ability_percentages(c.values);
    if (c.sum) {
      ASSERT_TRUE(sum.ok());
      // The double comparison tolerates rounding in products such as 0.9·0.8.
      EXPECT_DOUBLE_EQ(*sum, *c.sum);
    } else {
      ASSERT_FALSE(sum.ok());
      EXPECT_EQ(sum.error().display(), c.message);
    }
  }
}

}  // namespace
}  // namespace quarn
