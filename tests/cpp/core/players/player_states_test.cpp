/*
 * Runs query_player_states on every test replay against a temporary modifiers catalog that names
 * the even state numbers below 96. The fixture writes that catalog and reads the demo bytes in
 * SetUp, and one PreparedPlaybackCache serves all queries in a test. `query` builds the
 * PlayerStateRequest, `frame_of` expects success, and `error_of` returns the error text. `rows`
 * renders every cell of a row so frames from different requests can be compared, and `rows_at`
 * picks a whole-demo frame's rows at chosen ticks. Tests cover the nine-column schema and tick
 * order, tick and Steam ID filters against the whole demo, empty requests, interruption and the
 * order of request errors.
 */
#include "core/players/player_states.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "core/platform.h"
#include "test_paths.h"

namespace quarn {
namespace {

// Names for the even state numbers below 96; odd ones stay unnamed.
std::string state_names_file() {
  // Catalog header fields, then "modifier_states", which maps a state number written as a string
  // to its name.
  std::string text =
      R"({"catalog":"modifiers","client_version":"1","source_commit":"x","modifier_states":{)";
  // Steps by 2, giving 48 entries, from "0":"MODIFIER_STATE_S0" to "94":"MODIFIER_STATE_S94".
  for (int i = 0; i < 96; i += 2)
    text += std::string(i ? "," : "") + "\"" + std::to_string(i) + "\":\"MODIFIER_STATE_S" +
            std::to_string(i) + "\"";
  // Closes the modifier_states object and then the outer object.
  return text + "}}";
}

class PlayerStatesOnReplays : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    dir_.write("modifiers", state_names_file());
    // GetParam() is one replay name from kDemoNames.
    auto file = FileBytes::read(testing::demo_path(GetParam()));
    ASSERT_TRUE(file.ok());
    file_ = std::move(file).value();
  }

  QueryResult<Result<frame::Frame, frame::FrameError>> query(
      std::optional<std::vector<int32_t>> ticks, std::optional<std::vector<uint64_t>> steam_ids,
      std::filesystem::path directory = {}) {
    // An empty directory means the fixture's own catalog; the error test passes others.
    PlayerStateRequest request{directory.empty() ? dir_.path() : directory, std::move(ticks),
                               std::move(steam_ids)};
    return query_player_states(cache_, file_.bytes(), request);
  }

  frame::Frame frame_of(std::optional<std::vector<int32_t>> ticks,
                        std::optional<std::vector<uint64_t>> steam_ids = std::nullopt) {
    auto result = query(std::move(ticks), std::move(steam_ids));
    // The outer result is the query and the inner one is the frame build. A failure in either
    // gives an empty frame, but only an outer failure is reported here.
    EXPECT_TRUE(result.ok()) << query_error_display(result.error());
    if (!result.ok() || !result->ok()) return {};
    return result->value();
  }

  std::string error_of(std::optional<std::vector<int32_t>> ticks,
                       std::optional<std::vector<uint64_t>> steam_ids,
                       std::filesystem::path directory = {}) {
    auto result = query(std::move(ticks), std::move(steam_ids), directory);
    // Returns "ok" whenever the outer query succeeds, whatever the inner frame result.
    return result.ok() ? "ok" : query_error_display(result.error());
  }

  testing::TempCatalogDir dir_;
  FileBytes file_;
  PreparedPlaybackCache cache_;
};

// One line per row: every column, lists in brackets, nulls as "-".
std::vector<std::string> rows(const frame::Frame& f) {
  // One string per row; each column appends "name=value " in frame order, so equal strings mean
  // equal rows.
  std::vector<std::string> out(static_cast<size_t>(f.height()));
  for (const auto& [name, column] : f.columns()) {
    for (int64_t r = 0; r < f.height(); ++r) {
      std::string& line = out[static_cast<size_t>(r)];
      line += name + "=";
      // A null cell renders as "name=- ".
      if (!column->is_valid(r)) {
        line += "- ";
        continue;
      }
      switch (column->type) {
        case frame::DataType::Int32: line += std::to_string(column->value<int32_t>(r)); break;
        case frame::DataType::Int64: line += std::to_string(column->value<int64_t>(r)); break;
        case frame::DataType::UInt64: line += std::to_string(column->value<uint64_t>(r)); break;
        case frame::DataType::List: {
          line += "[";
          const auto& items = *column->child;
          for (int64_t i = column->offsets[r]; i < column->offsets[r + 1]; ++i)
            line += (items.type == frame::DataType::StringView ? std::string(items.string_value(i))
                                                           : std::to_string(items.value<uint32_t>(i))) +
                    ",";
          line += "]";
          break;
        }
        // Other types all render as "?", which still compares equal between frames.
        default: line += "?";
      }
      line += " ";
    }
  }
  return out;
}

// Rows come in the order of the requested ticks, and in frame order within a tick. A repeated tick
// would repeat its rows, so callers pass sorted unique ticks.
std::vector<std::string> rows_at(const frame::Frame& f, std::vector<int32_t> ticks) {
  std::vector<std::string> all = rows(f), out;
  const frame::Column* tick = f.find("tick");
  for (int32_t t : ticks)
    for (int64_t r = 0; r < f.height(); ++r)
      if (tick->value<int32_t>(r) == t) out.push_back(all[static_cast<size_t>(r)]);
  return out;
}

TEST_P(PlayerStatesOnReplays, WholeDemoColumnsAndOrder) {
  const frame::Frame f = frame_of(std::nullopt);
  // The exact column order and the type of each column.
  const std::pair<const char*, frame::DataType> expected[] = {
      {"tick", frame::DataType::Int32},          {"steam_id", frame::DataType::UInt64},
      {"hero_id", frame::DataType::Int64},       {"states", frame::DataType::List},
      {"unknown_states", frame::DataType::List}, {"enabled_states", frame::DataType::List},
      {"unknown_enabled_states", frame::DataType::List},
      {"disabled_states", frame::DataType::List},
      {"unknown_disabled_states", frame::DataType::List},
  };
  ASSERT_EQ(f.width(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(f.columns()[i].name, expected[i].first);
    EXPECT_EQ(f.columns()[i].column->type, expected[i].second);
  }
  ASSERT_GT(f.height(), 0);
  const frame::Column* tick = f.find("tick");
  const frame::Column* hero = f.find("hero_id");
  for (int64_t r = 0; r < f.height(); ++r) {
    // Controllers whose hero is zero or negative give no row, so every hero_id is positive.
    EXPECT_GT(hero->value<int64_t>(r), 0);
    if (r) {
      // Several players share a tick, so ticks only need to be non-decreasing.
      EXPECT_LE(tick->value<int32_t>(r - 1), tick->value<int32_t>(r));
    }
  }
  // Every tick of the demo from the first after signon to the last is visited.
  const auto demo_ticks = playback_ticks(cache_, file_.bytes()).value();
  EXPECT_EQ(tick->value<int32_t>(0), static_cast<int32_t>(demo_ticks.front()));
  EXPECT_EQ(tick->value<int32_t>(f.height() - 1), static_cast<int32_t>(demo_ticks.back()));
  // The two columns of a pair are null together; names sort by bytes.
  for (const char* pair : {"states", "enabled_states", "disabled_states"}) {
    const frame::Column* names = f.find(pair);
    const frame::Column* unknown = f.find(std::string("unknown_") + pair);
    for (int64_t r = 0; r < f.height(); ++r) {
      EXPECT_EQ(names->is_valid(r), unknown->is_valid(r));
      // Starting from the second name, each name must be strictly greater than the one before:
      // names are sorted by bytes with no repeats in a row.
      for (int64_t i = names->offsets[r] + 1; i < names->offsets[r + 1]; ++i)
        EXPECT_LT(names->child->string_value(i - 1), names->child->string_value(i));
    }
  }
}

TEST_P(PlayerStatesOnReplays, SelectedTicksMatchTheWholeDemo) {
  const frame::Frame whole = frame_of(std::nullopt);
  const auto demo_ticks = playback_ticks(cache_, file_.bytes()).value();
  const auto keyframes = cache_.get(file_.bytes()).value()->stream_index.keyframes;
  ASSERT_FALSE(keyframes.empty());
  const int32_t first = static_cast<int32_t>(demo_ticks.front());
  const int32_t keyframe = static_cast<int32_t>(keyframes.front().tick);
  // The middle playback tick, used as the tick after the keyframe.
  const int32_t after_keyframe = static_cast<int32_t>(demo_ticks[demo_ticks.size() / 2]);
  const int32_t last = static_cast<int32_t>(demo_ticks.back());
  // Each request must give exactly the whole-demo rows at its ticks, each tick once and in tick
  // order, whatever order or repeats the request has.
  const std::vector<std::vector<int32_t>> requests = {
      {first},                   // starts after signon
      {keyframe},                // a keyframe's own tick starts before it
      {after_keyframe},          // starts at the keyframe
      {last, after_keyframe},
      {last, first, last, after_keyframe, first},  // unsorted and repeated
  };
  for (const auto& ticks : requests) {
    // The expected rows use the sorted unique ticks because the query returns each tick once, in
    // tick order.
    std::vector<int32_t> sorted = ticks;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    const frame::Frame f = frame_of(ticks);
    const auto expected = rows_at(whole, sorted);
    // Guards against a match between two empty lists.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(rows(f), expected) << ticks.front() << " and " << ticks.size() - 1 << " more";
  }
}

TEST_P(PlayerStatesOnReplays, SteamIdFilter) {
  const frame::Frame whole = frame_of(std::nullopt);
  const frame::Column* steam = whole.find("steam_id");
  ASSERT_TRUE(steam->is_valid(0));
  const uint64_t id = steam->value<uint64_t>(0);
  // The id appears twice; a duplicate in the filter must not duplicate rows.
  const frame::Frame only = frame_of(std::nullopt, std::vector<uint64_t>{id, id});
  int64_t expected = 0;
  for (int64_t r = 0; r < whole.height(); ++r)
    expected += steam->is_valid(r) && steam->value<uint64_t>(r) == id;
  EXPECT_EQ(only.height(), expected);
  for (int64_t r = 0; r < only.height(); ++r)
    EXPECT_EQ(only.find("steam_id")->value<uint64_t>(r), id);
  // An id not in the first row is expected to match no rows.
  EXPECT_EQ(frame_of(std::nullopt, std::vector<uint64_t>{id + 1}).height(), 0);
}

TEST_P(PlayerStatesOnReplays, EmptyRequestsGiveNineColumnsAndNoRows) {
  const auto demo_ticks = playback_ticks(cache_, file_.bytes()).value();
  const std::vector<int32_t> one = {static_cast<int32_t>(demo_ticks.back())};
  // No ticks, an empty Steam ID list, and one valid tick with an empty Steam ID list: each must
  // still give the full schema with zero rows.
  for (const frame::Frame& f :
       {frame_of(std::vector<int32_t>{}), frame_of(std::nullopt, std::vector<uint64_t>{}),
        frame_of(one, std::vector<uint64_t>{})}) {
    EXPECT_EQ(f.width(), 9u);
    EXPECT_EQ(f.height(), 0);
  }
}

TEST_P(PlayerStatesOnReplays, StoppedQueryEndsAsInterruptedAndLeavesTheDemoUsable) {
  PassInterrupt interrupt;
  // The stop is requested before the query is called.
  interrupt.request_stop();
  PlayerStateRequest request{dir_.path(), std::nullopt, std::nullopt};
  auto stopped = query_player_states(cache_, file_.bytes(), request, &interrupt);
  ASSERT_FALSE(stopped.ok());
  // Stopped before it began, the query ends in reading its catalog.
  EXPECT_EQ(stopped.error().kind(), QueryError::Kind::Io);
  // The display starts with the OS message for EINTR followed by ": '" and a quoted name.
  EXPECT_TRUE(query_error_display(stopped.error()).starts_with(os_error(EINTR).message + ": '"));
  // A later query on the same cache and bytes still gives rows, so the stopped query left the
  // prepared demo usable.
  EXPECT_GT(frame_of(std::nullopt).height(), 0u);
}

TEST_P(PlayerStatesOnReplays, ErrorsInTheirOrder) {
  const auto demo_ticks = playback_ticks(cache_, file_.bytes()).value();
  // `good` is a real playback tick; `absent` is 1000 past the last one.
  const int32_t good = static_cast<int32_t>(demo_ticks.front());
  const int32_t absent = static_cast<int32_t>(demo_ticks.back()) + 1000;
  const std::string zero = "steam_ids must contain nonzero Steam IDs";
  const std::string bad_tick = "requested tick is negative or absent from the demo";
  const std::vector<uint64_t> with_zero = {5, 0};
  const std::vector<int32_t> negative = {good, -1};
  // A bad tick fails the request even after a good one, and this holds for negative and absent
  // ticks alike.
  EXPECT_EQ(error_of(negative, std::nullopt), bad_tick);
  EXPECT_EQ(error_of(std::vector<int32_t>{absent, good}, std::nullopt), bad_tick);
  EXPECT_EQ(error_of(std::nullopt, with_zero), zero);
  EXPECT_EQ(error_of(negative, with_zero), zero);  // Steam IDs are checked before ticks

  // The catalog comes first of all, and the demo is not touched for it.
  testing::TempCatalogDir missing;
  // Removing the directory makes the catalog unreadable. The result is an Io error even though the
  // ticks and the Steam IDs are also bad.
  std::filesystem::remove_all(missing.path());
  auto result = query(negative, with_zero, missing.path());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), QueryError::Kind::Io);
  testing::TempCatalogDir empty_states;
  empty_states.write("modifiers",
                     R"({"catalog":"modifiers","client_version":"1","source_commit":"x"})");
  // rfind(prefix, 0) == 0 checks a prefix: a catalog without modifier_states fails before the
  // request is checked.
  EXPECT_EQ(error_of(negative, with_zero, empty_states.path()).rfind("modifiers.json has no state", 0),
            0u);
}

// One instance of each test per replay name.
INSTANTIATE_TEST_SUITE_P(Replays, PlayerStatesOnReplays, ::testing::ValuesIn(testing::kDemoNames),
                         testing::ReplayTestName());

}  // namespace
}  // namespace quarn
