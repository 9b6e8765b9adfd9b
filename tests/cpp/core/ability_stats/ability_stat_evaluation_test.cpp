// One ability stat of one reported ability: which sources apply by scope, state and coverage,
// the stacked value, the remarks and the row's status, and the contributions behind it.
#include "core/ability_stats/ability_stat_evaluation.h"

#include <gtest/gtest.h>

#include "core/hero_stats/hero_stat_error.h"
#include "hero_stat_fixtures.h"

namespace quarn {
namespace {

using testing::ContextHolder;
using testing::HeroStatCatalogBuilder;
using testing::HeroStatWorld;

constexpr uint32_t kAbility = 42;

// Makes a RangeBonus source with the given value, scope, state and remark; tests set covered or
// imbued ability ids, the failed flag or another stat on the result.
AbilityValueSource source(std::string name, std::optional<double> value,
                          AbilityValueScope scope = AbilityValueScope::Global,
                          AbilityValueState state = AbilityValueState::Active,
                          std::optional<std::string> diagnostic = std::nullopt) {
  AbilityValueSource s;
  s.source = std::move(name);
  s.value = value;
  // Built from s.source because name was moved from on the line above.
  s.definition_path = "path/" + s.source;
  s.stat = AbilityStat::RangeBonus;
  s.scope = scope;
  s.state = state;
  s.diagnostic = std::move(diagnostic);
  return s;
}

// The catalog gives kAbility three AbilityCharges and no type key, 43 an item type with its
// AbilityCooldown scale function disabled, and 44 an item type alone.
struct EvaluationWorld {
  HeroStatWorld world;
  StatCatalog catalog =
      HeroStatCatalogBuilder()
          .ability(kAbility, "ability_forty_two",
                   R"({"m_mapAbilityProperties":{"AbilityCharges":{"m_strValue":"3"}}})")
          .ability(43, "item_forty_three",
                   R"({"m_eAbilityType":"EAbilityType_Item","m_mapAbilityProperties":{
                        "AbilityCooldown":{"m_subclassScaleFunction":{"$value":{"m_bFunctionDisabled":true}}}}})")
          .ability(44, "item_forty_four", R"({"m_eAbilityType":"EAbilityType_Item"})")
          .build();
  Entity& controller = world.player(1, 2);
  // Declared after world, catalog and controller because members are built in declaration order
  // and the holder is made from those three.
  ContextHolder holder{world, catalog, controller};
  AbilityStatRequest request;
  AbilityStatReport report;

  // Explain makes evaluations append contributions to the report; with strict off a failure lands
  // in the row instead of being returned.
  EvaluationWorld() {
    request.explain = true;
    request.strict = false;
  }

  SelectedAbility selected(uint32_t id, bool ultimate = false) const {
    const CatalogRecord& record = catalog.abilities_by_id.at(id);
    const JsonValue* type = record.definition.find("m_eAbilityType");
    // The third member depends only on whether the definition has an m_eAbilityType key, so 43 and
    // 44 have it set and kAbility does not.
    return {&record, ultimate, type != nullptr};
  }
  // Fails the test if the call returns an error, and hands back the row the call appended to the
  // shared report.
  const AbilityStatRow& evaluate(const AbilitySources& sources, SelectedAbility ability,
                                 AbilityStat stat = AbilityStat::RangeBonus,
                                 const std::set<std::string>& notes = {}) {
    auto done = evaluate_ability_stat(holder.context, ability, stat, sources, notes, request,
                                      report);
    EXPECT_TRUE(done.ok()) << (done.ok() ? "" : done.error().display());
    return report.rows.back();
  }
};

TEST(AbilityStatEvaluation, NotApplicableRows) {
  EvaluationWorld w;
  const AbilitySources failed = make_err(message_error("sources failed"));
  struct Case {
    uint32_t id;
    AbilityStat stat;
    std::string_view status;
  };
  // Item 44 does not take the plain cooldown stat, kAbility without a type key does not take the
  // item one, and item 43's disabled cooldown scale function rules the item stat out; the other
  // two cases reach the failed sources, and not-applicable rows never show that error.
  const Case cases[] = {
      {44, AbilityStat::CooldownReduction, "not_applicable"},
      {kAbility, AbilityStat::ItemCooldownReduction, "not_applicable"},
      {43, AbilityStat::ItemCooldownReduction, "not_applicable"},
      {44, AbilityStat::ItemCooldownReduction, "unresolved"},
      {44, AbilityStat::RadiusBonus, "unresolved"},
  };
  for (const Case& c : cases) {
    const AbilityStatRow& row = w.evaluate(failed, w.selected(c.id), c.stat);
    EXPECT_EQ(row.status, c.status) << c.id << " " << stat_name(c.stat);
    if (c.status == "not_applicable") {
      EXPECT_FALSE(row.value);
      EXPECT_FALSE(row.diagnostic);
    }
  }
  // The source error is prefixed with the tick, the player's Steam ID, the ability id and the
  // stat.
  EXPECT_EQ(w.report.rows.back().diagnostic,
            "tick 5000 player 76561198000000001 ability 44 radius_bonus: sources failed");
}

TEST(AbilityStatEvaluation, ScopesStatesAndCoverage) {
  EvaluationWorld w;
  AbilityValueSource imbued = source("imbued", 20, AbilityValueScope::Imbued);
  imbued.imbued_ability_ids = {kAbility};
  AbilityValueSource imbued_elsewhere = source("imbued_elsewhere", 50, AbilityValueScope::Imbued);
  imbued_elsewhere.imbued_ability_ids = {7};
  AbilityValueSource covered = source("covered", 60);
  covered.covered_ability_ids = {kAbility};
  AbilityValueSource covered_next = source("covered_next", 70, AbilityValueScope::NextCast);
  covered_next.covered_ability_ids = {kAbility};
  AbilityValueSource other_stat = source("other_stat", 80);
  other_stat.stat = AbilityStat::RadiusBonus;
  // imbued_elsewhere names ability 7, the ultimate source needs an ultimate selection and
  // other_stat is a RadiusBonus source, so none of them is listed; covered, a Global source
  // covering kAbility, is not listed either, while covered_next, a NextCast one, is listed but
  // left out of the value.
  const AbilitySources sources = std::vector<AbilityValueSource>{
      source("global", 10),
      source("inactive", 5, AbilityValueScope::Global, AbilityValueState::Inactive, "asleep"),
      source("ready", 7, AbilityValueScope::Global, AbilityValueState::Ready, "primed"),
      imbued,
      imbued_elsewhere,
      source("ultimate", 30, AbilityValueScope::Ultimate),
      source("next", 40, AbilityValueScope::NextCast, AbilityValueState::Ready, "window"),
      covered,
      covered_next,
      other_stat,
  };
  const AbilityStatRow& row = w.evaluate(sources, w.selected(kAbility));
  // Stacking multiplies what each source leaves: 1 - 0.9 × 0.8 = 0.28, shown as 28.
  EXPECT_DOUBLE_EQ(*row.value, 28.0) << "10 and 20 stacked";
  EXPECT_EQ(row.status, "partial");
  // The Ready sources' remarks join in name order, next before ready, though ready comes first in
  // the list; the Inactive remark stays on its contribution.
  EXPECT_EQ(row.diagnostic, "next: window; ready: primed");
  EXPECT_EQ(row.unit, "%");
  EXPECT_EQ(row.ruleset, "range_bonus.v1");
  EXPECT_EQ(row.ability_name, "ability_forty_two");
  std::vector<std::pair<std::string, bool>> considered;
  for (const AbilityContribution& c : w.report.contributions)
    considered.emplace_back(c.source, c.included);
  const std::vector<std::pair<std::string, bool>> expected = {
      {"global", true}, {"inactive", false}, {"ready", false}, {"imbued", true},
      {"next", false},  {"covered_next", false}};
  EXPECT_EQ(considered, expected);
  EXPECT_EQ(w.report.contributions[3].scope, AbilityValueScope::Imbued);
  EXPECT_EQ(w.report.contributions[1].diagnostic, "asleep");

  const AbilityStatRow& ultimate = w.evaluate(sources, w.selected(kAbility, true));
  // Selecting the ability as ultimate adds its source: 1 - 0.9 × 0.8 × 0.7 = 0.496, shown as 49.6.
  EXPECT_DOUBLE_EQ(*ultimate.value, 49.6) << "10, 20 and 30 stacked";

  // With explain off the row is still added but no contribution is.
  w.request.explain = false;
  const size_t before = w.report.contributions.size();
  w.evaluate(sources, w.selected(kAbility));
  EXPECT_EQ(w.report.contributions.size(), before);
}

TEST(AbilityStatEvaluation, NoSourceIsZeroCalculatedUnlessSomethingWasNoted) {
  EvaluationWorld w;
  const AbilitySources none = std::vector<AbilityValueSource>{};
  const AbilityStatRow& row = w.evaluate(none, w.selected(kAbility));
  EXPECT_EQ(row.value, 0.0);
  EXPECT_EQ(row.status, "calculated");
  EXPECT_FALSE(row.diagnostic);

  // An ignored modifier on the context and a passed note together make an empty row partial; the
  // note given twice appears once, before the modifier's text.
  w.holder.context.ignored_modifiers[9] = "unresolved modifier ID 9";
  const AbilityStatRow& noted = w.evaluate(none, w.selected(kAbility), AbilityStat::RangeBonus,
                                           {"baseline excludes x", "baseline excludes x"});
  EXPECT_EQ(noted.status, "partial");
  EXPECT_EQ(noted.diagnostic, "baseline excludes x; unresolved modifier ID 9");
}

TEST(AbilityStatEvaluation, ChargedSourcesNeedCharges) {
  const AbilitySources charged =
      std::vector<AbilityValueSource>{source("charged", 15, AbilityValueScope::Charged)};
  struct Case {
    std::optional<FieldValue> max_charges;  // on the pawn's ability entity
    bool baseline;
    std::string catalog_charges;
    std::optional<double> value;
  };
  // Outside baseline a max charge count on the pawn's ability entity decides, 2 keeping the source
  // and 0 dropping the value to 0, and the catalog's 3 is used only when that field is absent; in
  // baseline the catalog's count decides whatever the entity holds.
  const std::vector<Case> cases = {
      {int32_t{2}, false, "0", 15.0},
      {int32_t{0}, false, "3", 0.0},
      {std::nullopt, false, "3", 15.0},
      {int32_t{0}, true, "3", 15.0},
      {int32_t{2}, true, "0", 0.0},
      {int32_t{2}, true, "none", std::nullopt},  // no catalog count: the check fails
  };
  for (const Case& c : cases) {
    EvaluationWorld w;
    w.catalog = HeroStatCatalogBuilder()
                    .ability(kAbility, "ability_forty_two",
                             R"({"m_mapAbilityProperties":{"AbilityCharges":{"m_strValue":")" +
                                 c.catalog_charges + R"("}}})")
                    .build();
    w.holder.context.baseline = c.baseline;
    Entity& pawn = w.world.at(2);
    Entity& ability = w.world.ability(5, kAbility);
    // The pawn's ability vector names the entity at index 5 made above, so the max charges written
    // on it can be found.
    w.world.set_vector(pawn, "m_CCitadelAbilityComponent.m_vecAbilities",
                       {uint32_t{(3u << 14) | 5u}});
    if (c.max_charges) w.world.set(ability, "m_iMaxAbilityCharges", *c.max_charges);
    const AbilityStatRow& row = w.evaluate(charged, w.selected(kAbility));
    EXPECT_EQ(row.value, c.value) << c.catalog_charges << " baseline " << c.baseline;
  }
}

TEST(AbilityStatEvaluation, FailuresEndTheRowOrTheRequest) {
  AbilityValueSource failed = source("broken", std::nullopt, AbilityValueScope::Global,
                                     AbilityValueState::Unresolved, "scaling failed");
  failed.failed = true;
  const AbilitySources sources = std::vector<AbilityValueSource>{
      source("unknown", 5, AbilityValueScope::Unknown), failed, source("big", 150)};
  EvaluationWorld w;
  const AbilityStatRow& row = w.evaluate(sources, w.selected(kAbility));
  EXPECT_EQ(row.status, "unresolved");
  EXPECT_FALSE(row.value);
  // The failed source ends the row: its remark, a note that its contribution is unresolved and the
  // prefixed error make the diagnostic, and neither the Unknown scope nor the 150 gets a remark.
  EXPECT_EQ(row.diagnostic,
            "broken: scaling failed; broken: unresolved contribution; tick 5000 player "
            "76561198000000001 ability 42 range_bonus: scaling failed");

  const AbilitySources too_big = std::vector<AbilityValueSource>{source("big", 150)};
  w.holder.context.steam_id.reset();
  // Without a Steam ID the prefix says so, and a lone source of 150 makes the percentage invalid.
  EXPECT_EQ(w.evaluate(too_big, w.selected(kAbility)).diagnostic,
            "tick 5000 player without a Steam ID ability 42 range_bonus: invalid ability "
            "percentage");

  // Strict mode returns the same failure as the error and adds no row; the failed source is
  // reported though the Unknown-scope source precedes it.
  w.request.strict = true;
  const size_t rows = w.report.rows.size();
  auto done = evaluate_ability_stat(w.holder.context, w.selected(kAbility), AbilityStat::RangeBonus,
                                    sources, {}, w.request, w.report);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().display(),
            "tick 5000 player without a Steam ID ability 42 range_bonus: scaling failed");
  EXPECT_EQ(w.report.rows.size(), rows);
  const AbilitySources unknown_only =
      std::vector<AbilityValueSource>{source("unknown", 5, AbilityValueScope::Unknown)};
  // Alone, the Unknown-scope source is itself the strict error.
  done = evaluate_ability_stat(w.holder.context, w.selected(kAbility), AbilityStat::RangeBonus,
                               unknown_only, {}, w.request, w.report);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().display(),
            "tick 5000 player without a Steam ID ability 42 range_bonus: unsupported catalog "
            "apply filter");
}

}  // namespace
}  // namespace quarn
