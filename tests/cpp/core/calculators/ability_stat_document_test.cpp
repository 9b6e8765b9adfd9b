// The written forms of the ability-stat and imbue documents: every key in its order, absent
// values as null, booleans, and the metadata without a mode or rulesets for imbues.
#include "core/calculators/ability_stat_document.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/calculators/imbue_document.h"

namespace quarn {
namespace {

// Writes one document from two lists and the report's version fields; the mode and rulesets are
// passed in because the imbue document is written with neither.
template <class First, class Second, class Report>
std::string write_document(std::string_view first_key, std::string_view second_key,
                           const std::vector<First>& first, const std::vector<Second>& second,
                           const Report& report, std::optional<StatMode> mode,
                           std::span<const Ruleset* const> rulesets) {
  DocumentAnswer<First, Second> answer(first_key, second_key);
  answer.add_first(first);
  answer.add_second(second);
  return answer.finish({mode, report.data_version, report.snapshot_version, report.source_commit,
                        rulesets});
}

// Rows go under values and contributions under contributions, with the report's own mode and
// rulesets in the metadata.
std::string write_ability_stat_document(const AbilityStatReport& report) {
  return write_document("values", "contributions", report.rows, report.contributions, report,
                        report.mode, report.rulesets);
}

std::string write_imbue_document(const ImbueReport& report) {
  // With no mode, the metadata leaves out the mode key and writes an empty rulesets list.
  return write_document("bindings", "effects", report.bindings, report.effects, report,
                        std::nullopt, {});
}

TEST(AbilityStatDocument, RowsAndContributionsInTheirKeyOrder) {
  AbilityStatReport report;
  report.data_version = report.snapshot_version = "6001";
  report.source_commit = "abc";
  report.rulesets = {&ability_ruleset_for(AbilityStat::RangeBonus)};
  // The first row checks that quotes in the name are escaped and that a diagnostic holding a
  // semicolon stays one string; the second has an infinite value, written as null; the third names
  // no ability at all, so its ability id and name are null.
  report.rows.push_back({StatMode::Current, 76, std::nullopt, 6, 42, "Dash \"Q\"",
                         AbilityStat::RangeBonus, 12.5, "%", "range_bonus.v1", "partial",
                         "a; b"});
  report.rows.push_back({StatMode::Current, 76, 7, 6, 43, std::nullopt, AbilityStat::RangeBonus,
                         std::numeric_limits<double>::infinity(), "%", "range_bonus.v1",
                         "not_applicable", std::nullopt});
  report.rows.push_back({StatMode::Current, 76, std::nullopt, 55, std::nullopt, std::nullopt,
                         AbilityStat::RangeBonus, std::nullopt, "%", "range_bonus.v1",
                         "unresolved", "missing hero 55"});
  // A contribution whose value is absent, written as null, with its scope and state in snake case
  // and included written as false.
  report.contributions.push_back({StatMode::Current, 76, 7, 6, 42, AbilityStat::RangeBonus,
                                  std::nullopt, "item", 20u, "Range", "abilities/item", 9u,
                                  AbilityValueScope::NextCast, AbilityValueState::Ready, false,
                                  std::nullopt});
  // Every key is written even when its value is absent, and the metadata lists each ruleset with
  // its stat, id and version.
  EXPECT_EQ(write_ability_stat_document(report),
            R"({"values":[{"mode":"current","tick":76,"steam_id":null,"hero_id":6,"ability_id":42,)"
            R"("ability_name":"Dash \"Q\"","stat":"range_bonus","value":12.5,"unit":"%",)"
            R"("ruleset":"range_bonus.v1","status":"partial","diagnostic":"a; b"},)"
            R"({"mode":"current","tick":76,"steam_id":7,"hero_id":6,"ability_id":43,)"
            R"("ability_name":null,"stat":"range_bonus","value":null,"unit":"%",)"
            R"("ruleset":"range_bonus.v1","status":"not_applicable","diagnostic":null},)"
            R"({"mode":"current","tick":76,"steam_id":null,"hero_id":55,"ability_id":null,)"
            R"("ability_name":null,"stat":"range_bonus","value":null,"unit":"%",)"
            R"("ruleset":"range_bonus.v1","status":"unresolved","diagnostic":"missing hero 55"}],)"
            R"("contributions":[{"mode":"current","tick":76,"steam_id":7,"hero_id":6,)"
            R"("ability_id":42,"stat":"range_bonus","value":null,"source":"item",)"
            R"("source_ability_id":20,"property_name":"Range","definition_path":"abilities/item",)"
            R"("modifier_serial":9,"scope":"next_cast","state":"ready","included":false,)"
            R"("diagnostic":null}],"metadata":{"mode":"current","data_version":"6001",)"
            R"("snapshot_version":"6001","source_commit":"abc","rulesets":[{"stat":"range_bonus",)"
            R"("id":"range_bonus.v1","version":1,"documented_on":"2026-09-28"}]}})");
}

TEST(ImbueDocument, BindingsEffectsAndMetadataWithoutMode) {
  ImbueReport report;
  report.data_version = report.snapshot_version = "6001";
  report.source_commit = "abc";
  // Each effect repeats every key of its binding before its own keys, so the binding's fields
  // appear twice in the document.
  const ImbueBinding binding{4, 7, 6, 20, 42, "Item", std::nullopt, "unresolved", "missing"};
  report.bindings.push_back(binding);
  report.effects.push_back({binding, "MODIFIER_VALUE_TECH_RANGE_PERCENT", std::nullopt, 25.0, "%",
                            "item", "abilities/item"});
  // The apply_filter key is written though the effect's initializer sets no such field, and 25.0
  // keeps its fractional zero.
  EXPECT_EQ(write_imbue_document(report),
            R"({"bindings":[{"tick":4,"steam_id":7,"hero_id":6,"item_id":20,"item_name":"Item",)"
            R"("ability_id":42,"ability_name":null,"status":"unresolved","diagnostic":"missing"}],)"
            R"("effects":[{"tick":4,"steam_id":7,"hero_id":6,"item_id":20,"item_name":"Item",)"
            R"("ability_id":42,"ability_name":null,"status":"unresolved","diagnostic":"missing",)"
            R"("stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","property_name":null,"value":25.0,)"
            R"("unit":"%","apply_filter":"EApplyFilter_OnlyIfImbued","source":"item",)"
            R"("definition_path":"abilities/item"}],"metadata":{"data_version":"6001",)"
            R"("snapshot_version":"6001","source_commit":"abc","rulesets":[]}})");
}

}  // namespace
}  // namespace quarn
