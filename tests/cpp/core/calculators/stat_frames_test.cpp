// The two forms of an answer hold the same rows: each frame, written back as JSON column by
// column, is its list in the document, for every list of the three documents; and the values of
// the hero stats reach either form in the document's order whatever order the replay meets the
// ticks in.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/calculators/ability_stat_document.h"
#include "core/calculators/hero_stat_document.h"
#include "core/calculators/imbue_document.h"

namespace quarn {
namespace {

using frame::DataType;

// One value of a column in its JSON form.
void write_value(std::string& out, const frame::Column& column, int64_t row) {
  // An invalid slot is null whatever the column type; FAIL in the default case ends this void
  // helper with a test failure for any type the frames are not expected to use.
  if (!column.is_valid(row)) return write_json_null(out);
  switch (column.type) {
    case DataType::StringView: return write_json_string(out, column.string_value(row));
    case DataType::Int32: return write_json_int(out, column.value<int32_t>(row));
    case DataType::Int64: return write_json_int(out, column.value<int64_t>(row));
    case DataType::UInt32: return write_json_uint(out, column.value<uint32_t>(row));
    case DataType::UInt64: return write_json_uint(out, column.value<uint64_t>(row));
    case DataType::Float64: return write_json_float(out, column.value<double>(row));
    case DataType::Boolean: return write_json_bool(out, column.bool_value(row));
    default: FAIL() << "a column of type " << frame::data_type_name(column.type);
  }
}

// The frame's rows as the objects of a document's list, without the brackets.
std::string rows_as_json(const frame::Frame& frame) {
  std::string out;
  for (int64_t row = 0; row < frame.height(); ++row) {
    if (row) out.push_back(',');
    JsonObjectWriter object(out);
    for (const frame::NamedColumn& named : frame.columns())
      write_value(object.key(named.name), *named.column, row);
    object.close();
  }
  return out;
}

// Column types in column order, compared with each test's expected list.
std::vector<DataType> types_of(const frame::Frame& frame) {
  std::vector<DataType> types;
  for (const frame::NamedColumn& named : frame.columns()) types.push_back(named.column->type);
  return types;
}

// The document and the frames of the same two lists.
template <class First, class Second>
void expect_same_rows(std::string_view first_key, std::string_view second_key,
                      const std::vector<First>& first, const std::vector<Second>& second,
                      const std::vector<DataType>& first_types,
                      const std::vector<DataType>& second_types) {
  // Both answers receive the same calls through the shared StatAnswer interface, so any difference
  // lies in the forms and not in how they were fed.
  DocumentAnswer<First, Second> document(first_key, second_key);
  FrameAnswer<First, Second> frames("call", "first", "second");
  for (StatAnswer<First, Second>* answer : {static_cast<StatAnswer<First, Second>*>(&document),
                                            static_cast<StatAnswer<First, Second>*>(&frames)}) {
    // In two parts, as ticks come.
    answer->add_first(std::span(first).first(1));
    answer->add_first(std::span(first).subspan(1));
    answer->add_second(second);
  }
  // The document is finished with default metadata, and only its text up to the metadata key is
  // compared with the frames rewritten as JSON.
  const std::string text = document.finish({});
  const AnswerFrames built = frames.finish().value();
  const std::string expected = "{\"" + std::string(first_key) + "\":[" +
                               rows_as_json(built.first) + "],\"" + std::string(second_key) +
                               "\":[" + rows_as_json(built.second) + "],\"metadata\":";
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  EXPECT_EQ(built.first.height(), static_cast<int64_t>(first.size()));
  EXPECT_EQ(built.second.height(), static_cast<int64_t>(second.size()));
  EXPECT_EQ(types_of(built.first), first_types);
  EXPECT_EQ(types_of(built.second), second_types);
}

constexpr DataType S = DataType::StringView, I32 = DataType::Int32, I64 = DataType::Int64,
                   U32 = DataType::UInt32, U64 = DataType::UInt64, F64 = DataType::Float64,
                   B = DataType::Boolean;

TEST(StatFrames, HeroValuesAndContributions) {
  // The values columns are mode, tick, Steam ID, hero, stat, value, unit, ruleset, status and
  // diagnostic; contributions follow the same four leading columns with input, kind, value,
  // source, definition path and a 32-bit modifier serial.
  StatResult unresolved{StatMode::Baseline, 7, std::nullopt, -3, HeroStat::ReloadTime,
                        std::nullopt, stat_unit(HeroStat::ReloadTime), "reload_time.v1",
                        "unresolved", "a \"quoted\"\\ line\n\xc3\xa9 longer than a view"};
  StatResult nan{StatMode::Current, 7, 76561198000000000ull, 12, HeroStat::ClipSize,
                 std::numeric_limits<double>::quiet_NaN(), "rounds", "clip_size.v1",
                 "calculated", std::nullopt};
  StatResult one{StatMode::Current, 8, 1, 12, HeroStat::ClipSize, 1.0, "rounds", "clip_size.v1",
                 "partial", "short"};
  StatContribution contribution{StatMode::Current, 7, std::nullopt, 12, "clip_size", "base",
                                0.000001, "weapon", "w/m_mapWeaponInfos/primary/m_iClipSize",
                                4294967295u};
  // Empty source and path texts and a negative infinity, alongside a NaN value and a long escaped
  // diagnostic among the rows.
  StatContribution infinite{StatMode::Current, 8, 2, 12, "x", "property",
                            -std::numeric_limits<double>::infinity(), "", "", std::nullopt};
  expect_same_rows<StatResult, StatContribution>(
      "values", "contributions", {unresolved, nan, one}, {contribution, infinite},
      {S, I32, U64, I64, S, F64, S, S, S, S}, {S, I32, U64, I64, S, S, F64, S, S, U32});
}

TEST(StatFrames, AbilityValuesAndContributions) {
  const std::vector<AbilityStatRow> rows = {
      {StatMode::Current, 76, std::nullopt, 6, 42, "Dash \"Q\"", AbilityStat::RangeBonus, 12.5,
       "%", "range_bonus.v1", "partial", "a; b"},
      {StatMode::Current, 76, 7, 6, 43, std::nullopt, AbilityStat::CooldownReduction,
       std::numeric_limits<double>::infinity(), "%", "cooldown_reduction.v1", "not_applicable",
       std::nullopt},
      // A player whose hero the catalog lacks, holding nothing that names an ability.
      {StatMode::Current, 76, std::nullopt, 55, std::nullopt, std::nullopt,
       AbilityStat::RangeBonus, std::nullopt, "%", "range_bonus.v1", "unresolved",
       "missing hero 55"}};
  // The second contribution pushes edges: the largest 32-bit ability id, a negative zero value, an
  // absent source ability and serial, an empty property name and a long path.
  const std::vector<AbilityContribution> contributions = {
      {StatMode::Current, 76, 7, 6, 42, AbilityStat::RangeBonus, std::nullopt, "item", 20u,
       "Range", "abilities/item", 9u, AbilityValueScope::NextCast, AbilityValueState::Ready,
       false, std::nullopt},
      {StatMode::Baseline, 77, std::nullopt, 6, 4294967295u, AbilityStat::RadiusBonus, -0.0,
       "modifier:5", std::nullopt, "", "a definition path past twelve bytes", std::nullopt,
       AbilityValueScope::Global, AbilityValueState::Active, true, "why"}};
  // Ability ids, source ability ids and modifier serials are 32-bit unsigned columns, and included
  // is the only boolean.
  expect_same_rows("values", "contributions", rows, contributions,
                   {S, I32, U64, I64, U32, S, S, F64, S, S, S, S},
                   {S, I32, U64, I64, U32, S, F64, S, U32, S, S, U32, S, S, B, S});
}

TEST(StatFrames, ImbueBindingsAndEffects) {
  // Binding columns carry no mode: tick, Steam ID, hero, item id, item name, ability id, ability
  // name, status and diagnostic; an effect adds stat, property name, value, unit, apply filter,
  // source and definition path.
  const ImbueBinding recorded{4, 7, 6, 20, 42, "Item", "Ability", "recorded", std::nullopt};
  const ImbueBinding unresolved{4, std::nullopt, 6, 21, 43, std::nullopt, std::nullopt,
                                "unresolved",
                                "imbue is recorded; catalog source or target is missing"};
  const std::vector<ImbueEffect> effects = {
      {recorded, "MODIFIER_VALUE_TECH_RANGE_PERCENT", std::nullopt, 25.0, "%", "item",
       "abilities/item"},
      {unresolved, std::nullopt, "ImbuedDuration", std::nullopt, std::nullopt, "other item",
       "abilities/other_item"}};
  expect_same_rows<ImbueBinding, ImbueEffect>(
      "bindings", "effects", {recorded, unresolved}, effects, {I32, U64, I64, U32, S, U32, S, S, S},
      {I32, U64, I64, U32, S, U32, S, S, S, S, S, F64, S, S, S, S});
}

TEST(StatFrames, EmptyListsKeepTheirColumns) {
  // With nothing added the frames still have every column, nine for bindings and sixteen for
  // effects, with apply_filter at index 13.
  FrameAnswer<ImbueBinding, ImbueEffect> answer("imbues", "bindings", "effects");
  const AnswerFrames frames = answer.finish().value();
  EXPECT_EQ(frames.first.height(), 0);
  EXPECT_EQ(frames.first.width(), 9u);
  EXPECT_EQ(frames.second.width(), 16u);
  EXPECT_EQ(frames.second.columns()[13].name, "apply_filter");
}

// The document keeps the bytes of a text; a frame's strings must be UTF-8, so there the invalid
// bytes are replaced.
TEST(StatFrames, TextsThatAreNotUtf8AreReplacedInFrames) {
  StatResult row{StatMode::Current, 1, 2, 3, HeroStat::ClipSize, 1.0, "rounds", "clip_size.v1",
                 "partial", "bad \xff byte"};
  FrameAnswer<StatResult, StatContribution> frames("hero_stats", "values", "contributions");
  frames.add_first(std::span(&row, 1));
  const AnswerFrames built = frames.finish().value();
  // The 0xff byte becomes the three bytes of the UTF-8 replacement character, so the text grows by
  // two bytes.
  EXPECT_EQ(built.first.find("diagnostic")->string_value(0), "bad \xef\xbf\xbd byte");
}

TEST(StatFrames, AStopBetweenColumnsEndsTheFramesInterrupted) {
  FrameAnswer<ImbueBinding, ImbueEffect> answer("imbues", "bindings", "effects");
  PassInterrupt interrupt;
  // The stop is requested before finish, which then fails even though no row was added, and the
  // error's demo() reports the interruption.
  interrupt.request_stop();
  const auto frames = answer.finish(&interrupt);
  ASSERT_FALSE(frames.ok());
  ASSERT_NE(frames.error().demo(), nullptr);
  EXPECT_TRUE(frames.error().demo()->is_interrupted());
}

// The bytes of its values that a frame holds: fixed-width values and views, and the texts past
// what a view holds (validity bits aside).
uint64_t value_bytes(const frame::Frame& frame) {
  uint64_t bytes = 0;
  for (const frame::NamedColumn& named : frame.columns()) {
    bytes += named.column->values.size();
    for (const std::vector<uint8_t>& buffer : named.column->buffers) bytes += buffer.size();
  }
  return bytes;
}

// The bytes of a row by which memory is judged are what each form holds of it: in the document
// its object and the comma before it, in a frame the values of its columns.
template <class First, class Second>
void expect_row_bytes(const First& row) {
  constexpr size_t kCopies = 100;
  const std::vector<First> copies(kCopies, row);
  // The size of a document with no rows, so the difference counts only the rows.
  const size_t empty = DocumentAnswer<First, Second>("a", "b").finish({}).size();
  DocumentAnswer<First, Second> document("a", "b");
  document.add_first(copies);
  // row_bytes counts the comma before a row, which the first of the 100 rows lacks, hence the one
  // byte less.
  EXPECT_EQ(document.finish({}).size() - empty, kCopies * document.row_bytes(row) - 1);
  FrameAnswer<First, Second> frames("call", "first", "second");
  frames.add_first(copies);
  // Here the count is exact with no byte to spare, since value_bytes leaves validity bits out.
  EXPECT_EQ(value_bytes(frames.finish().value().first), kCopies * frames.row_bytes(row));
}

TEST(StatFrames, TheBytesOfARowAreWhatEachFormHoldsOfIt) {
  // First absent values and the largest ability id; then a twelve-byte name beside a diagnostic
  // that needs escaping and is longer than a view; then a hero row without a diagnostic.
  expect_row_bytes<AbilityStatRow, AbilityContribution>(
      {StatMode::Current, 76, std::nullopt, 55, 4294967295u, std::nullopt,
       AbilityStat::ItemCooldownReduction, std::nullopt, "%", "item_cooldown_reduction.v1",
       "unresolved", "missing hero 55"});
  expect_row_bytes<AbilityStatRow, AbilityContribution>(
      {StatMode::Baseline, 7, 76561198000000000ull, 6, 0, "twelve bytes", AbilityStat::RangeBonus,
       12.5, "%", "range_bonus.v1", "partial", "\"quoted\" \xc3\xa9, past a view"});
  expect_row_bytes<StatResult, StatContribution>(
      {StatMode::Current, 8, 1, 12, HeroStat::ClipSize, 1.0, "rounds", "clip_size.v1", "partial",
       std::nullopt});
}

// Records what reaches the answer.
struct TickRecorder final : HeroStatAnswer {
  std::vector<std::pair<int32_t, HeroStat>> rows;
  void add_first(std::span<const StatResult> added) override {
    for (const StatResult& row : added) rows.emplace_back(row.tick, row.stat);
  }
  void add_second(std::span<const StatContribution>) override {}
  void reserve_first(uint64_t, uint64_t) override {}
  uint64_t row_bytes(const StatResult&) const override { return 0; }
  uint64_t bytes_to_add(uint64_t) const override { return 0; }
};

// The rows are made in the opposite of their sorted stat order, so the sort within a tick has
// something to do.
std::vector<StatResult> tick_rows(int32_t tick) {
  std::vector<StatResult> rows(2);
  rows[0].stat = HeroStat::MoveSpeed;
  rows[1].stat = HeroStat::ClipSize;
  for (StatResult& row : rows) row.tick = tick;
  return rows;
}

TEST(HeroRowsInTickOrder, ATicksRowsWaitForEverySmallerRequestedTick) {
  const std::vector<int32_t> requested = {5, 10, 20, 30};  // tick 20 has no rows
  struct Case {
    std::vector<int32_t> met;          // the order the replay meets the ticks in
    std::vector<size_t> handed_after;  // rows handed over after each tick
  };
  // In the second case ticks 10 and 20 wait until 5 arrives, and then 5 and 10 go out together; in
  // the fourth, 20 is met before 10, so nothing new goes out until 10 arrives, after which 20 adds
  // nothing and 30 follows.
  const Case cases[] = {
      {{5, 10, 20, 30}, {2, 4, 4, 6}},
      {{10, 20, 5, 30}, {0, 0, 4, 6}},
      {{30, 20, 10, 5}, {0, 0, 0, 6}},
      {{5, 20, 10, 30}, {2, 2, 4, 6}},
  };
  const std::vector<std::pair<int32_t, HeroStat>> expected = {
      {5, HeroStat::ClipSize},   {5, HeroStat::MoveSpeed},  {10, HeroStat::ClipSize},
      {10, HeroStat::MoveSpeed}, {30, HeroStat::ClipSize}, {30, HeroStat::MoveSpeed}};
  for (const Case& c : cases) {
    HeroRowsInTickOrder order(requested);
    TickRecorder answer;
    for (size_t i = 0; i < c.met.size(); ++i) {
      // Tick 20 is given an empty list, so it counts as met though it hands over no rows.
      std::vector<StatResult> rows = c.met[i] == 20 ? std::vector<StatResult>{} : tick_rows(c.met[i]);
      order.add(c.met[i], rows, answer);
      // add empties the caller's vector whether it hands the rows on at once or holds them back.
      EXPECT_TRUE(rows.empty());
      EXPECT_EQ(answer.rows.size(), c.handed_after[i]) << i;
    }
    EXPECT_EQ(answer.rows, expected);  // sorted within each tick, by stat
  }
}

}  // namespace
}  // namespace quarn
