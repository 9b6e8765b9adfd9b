/*
 * Checks how hero stat reports are written as JSON and how their rows are sorted. A helper builds
 * calculated rows whose unit and ruleset come from the stat. write_document feeds a report's rows
 * and contributions to one DocumentAnswer, then finishes it with the report's mode, versions,
 * commit and rulesets. The tests compare exact text for an empty report and for rows with absent,
 * NaN and escaped values. They also check that sorting orders rows by tick, Steam ID, hero and
 * stat, and keeps equal rows in their given order.
 */
#include "core/calculators/hero_stat_document.h"

#include <gtest/gtest.h>

#include <limits>

namespace quarn {
namespace {

// Unit and ruleset follow the stat and status starts as calculated; value and diagnostic stay
// unset, so they are written as null.
StatResult row(int32_t tick, std::optional<uint64_t> steam_id, int64_t hero_id, HeroStat stat) {
  StatResult r;
  r.tick = tick;
  r.steam_id = steam_id;
  r.hero_id = hero_id;
  r.stat = stat;
  r.unit = stat_unit(stat);
  r.ruleset = ruleset_for(stat).id;
  r.status = "calculated";
  return r;
}

// The document of a whole report, its rows in the report's order.
std::string write_document(const HeroStatReport& report) {
  DocumentAnswer<StatResult, StatContribution> answer("values", "contributions");
  answer.add_first(report.rows);
  answer.add_second(report.contributions);
  return answer.finish(
      {report.mode, report.data_version, report.snapshot_version, report.source_commit,
       report.rulesets});
}

HeroStatReport empty_report() {
  HeroStatReport report;
  report.data_version = "6001";
  report.snapshot_version = "6001";
  report.source_commit = "abc";
  return report;
}

TEST(HeroStatDocument, EmptyReportWritesEmptyListsAndFullMetadata) {
  HeroStatReport report = empty_report();
  report.mode = StatMode::Baseline;
  // The rulesets are written in the order given, each with its stat, id and version.
  report.rulesets = {&ruleset_for(HeroStat::ClipSize), &ruleset_for(HeroStat::MoveSpeed)};
  EXPECT_EQ(write_document(report),
            "{\"values\":[],\"contributions\":[],\"metadata\":{\"mode\":\"baseline\","
            "\"data_version\":\"6001\",\"snapshot_version\":\"6001\",\"source_commit\":\"abc\","
            "\"rulesets\":[{\"stat\":\"clip_size\",\"id\":\"clip_size.v1\",\"version\":1,"
            "\"documented_on\":\"2026-09-27\"},{\"stat\":\"move_speed\",\"id\":\"move_speed.v1\","
            "\"version\":1,\"documented_on\":\"2026-10-02\"}]}}");
}

TEST(HeroStatDocument, RowsAndContributionsWriteEveryKeyInOrder) {
  HeroStatReport report = empty_report();
  StatResult unresolved = row(7, std::nullopt, -3, HeroStat::ReloadTime);
  unresolved.status = "unresolved";
  // Holds a quote, a backslash, a newline and a two-byte UTF-8 sequence; the first three are
  // escaped and the two bytes are copied as they are.
  unresolved.diagnostic = "a \"quoted\"\\ line\n\xc3\xa9";
  StatResult nan = row(7, 76561198000000000ull, 12, HeroStat::ClipSize);
  // A NaN value is written as null, the same as an absent one.
  nan.value = std::numeric_limits<double>::quiet_NaN();
  StatResult one = row(8, 1, 12, HeroStat::ClipSize);
  one.value = 1.0;
  report.rows = {unresolved, nan, one};
  StatContribution contribution;
  contribution.tick = 7;
  contribution.hero_id = 12;
  contribution.input = "clip_size";
  contribution.kind = "base";
  // A value this small is written as 1e-6 while 1.0 keeps its fraction; the serial is the largest
  // 32-bit value.
  contribution.value = 0.000001;
  contribution.source = "weapon";
  contribution.definition_path = "w/m_mapWeaponInfos/primary/m_iClipSize";
  contribution.modifier_serial = 4294967295u;
  report.contributions = {contribution};
  const std::string text = write_document(report);
  // The metadata is cut off so only the two lists are compared; the contribution's unset Steam ID
  // is written as null.
  EXPECT_EQ(text.substr(0, text.find(",\"metadata\"")),
            "{\"values\":["
            "{\"mode\":\"current\",\"tick\":7,\"steam_id\":null,\"hero_id\":-3,\"stat\":"
            "\"reload_time\",\"value\":null,\"unit\":\"s\",\"ruleset\":\"reload_time.v1\","
            "\"status\":\"unresolved\",\"diagnostic\":\"a \\\"quoted\\\"\\\\ line\\n\xc3\xa9\"},"
            "{\"mode\":\"current\",\"tick\":7,\"steam_id\":76561198000000000,\"hero_id\":12,"
            "\"stat\":\"clip_size\",\"value\":null,\"unit\":\"rounds\",\"ruleset\":"
            "\"clip_size.v1\",\"status\":\"calculated\",\"diagnostic\":null},"
            "{\"mode\":\"current\",\"tick\":8,\"steam_id\":1,\"hero_id\":12,\"stat\":"
            "\"clip_size\",\"value\":1.0,\"unit\":\"rounds\",\"ruleset\":\"clip_size.v1\","
            "\"status\":\"calculated\",\"diagnostic\":null}],"
            "\"contributions\":[{\"mode\":\"current\",\"tick\":7,\"steam_id\":null,\"hero_id\":12,"
            "\"input\":\"clip_size\",\"kind\":\"base\",\"value\":1e-6,\"source\":\"weapon\","
            "\"definition_path\":\"w/m_mapWeaponInfos/primary/m_iClipSize\","
            "\"modifier_serial\":4294967295}]");
}

TEST(HeroStatDocument, RowsSortByTickSteamIdHeroAndStatKeepingTies) {
  // Rows sort by tick first, then by Steam ID with an absent one ahead of any number, then by
  // hero, then by stat, ClipSize before SprintSpeed.
  std::vector<StatResult> rows = {
      row(9, 5, 1, HeroStat::ClipSize),        row(3, 5, 1, HeroStat::SprintSpeed),
      row(3, 5, 1, HeroStat::ClipSize),        row(3, std::nullopt, 9, HeroStat::MoveSpeed),
      row(3, 2, 4, HeroStat::ClipSize),        row(3, 2, 1, HeroStat::ClipSize),
  };
  rows[1].diagnostic = "first";
  StatResult tie = row(3, 5, 1, HeroStat::SprintSpeed);
  tie.diagnostic = "second";
  // tie equals rows[1] in every sorted key, so the stable sort must keep "first" ahead of it.
  rows.push_back(tie);
  sort_hero_stat_rows(rows);
  const struct {
    int32_t tick;
    std::optional<uint64_t> steam_id;
    int64_t hero;
    HeroStat stat;
  } expected[] = {
      {3, std::nullopt, 9, HeroStat::MoveSpeed}, {3, 2, 1, HeroStat::ClipSize},
      {3, 2, 4, HeroStat::ClipSize},             {3, 5, 1, HeroStat::ClipSize},
      {3, 5, 1, HeroStat::SprintSpeed},          {3, 5, 1, HeroStat::SprintSpeed},
      {9, 5, 1, HeroStat::ClipSize},
  };
  ASSERT_EQ(rows.size(), std::size(expected));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].tick, expected[i].tick) << i;
    EXPECT_EQ(rows[i].steam_id, expected[i].steam_id) << i;
    EXPECT_EQ(rows[i].hero_id, expected[i].hero) << i;
    EXPECT_EQ(rows[i].stat, expected[i].stat) << i;
  }
  EXPECT_EQ(rows[4].diagnostic, "first");
  EXPECT_EQ(rows[5].diagnostic, "second");
}

}  // namespace
}  // namespace quarn
