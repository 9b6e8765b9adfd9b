// The snapshot and position passes on real replays and on stretched ones with many keyframes:
// the same rows, bit for bit, whatever the number of segments and whether each tick is reached
// by seeking or by the pass; and player values that match the entity state read by name.
#include "core/snapshots/snapshot_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/players/player_lookups.h"
#include "core/playback/playback_session.h"
#include "core/snapshots/position_pass.h"
#include "core/snapshots/tick_segments.h"
#include "demo_format/entity/serializer.h"
#include "stretched_demos.h"
#include "test_paths.h"

namespace quarn {
namespace {

// Asks for all three datasets, in SnapshotDatasets order: players, world, troopers.
constexpr SnapshotDatasets kAll{true, true, true};

// Gives a demo file its own prepared-playback cache and barrier cell, so nothing cached carries
// over between tests.
struct Demo {
  std::vector<uint8_t> file;
  PreparedPlaybackCache playback;
  BarrierTimelineCell barriers;
  // Declared after file, playback and barriers, so those are already initialized when source is
  // built from them.
  SnapshotSource source{file, playback, barriers};

  explicit Demo(const std::string& path) : file(testing::read_file(path)) {}

  // Unwraps the cached preparation with value(), so the tests assume the demo prepares.
  const PreparedPlayback& prepared() { return *playback.get(file).value(); }
  // Runs the pass with limit as the segment count. A failure is recorded with the error's text,
  // and an empty SegmentFrames comes back so the calling test can still finish.
  SegmentFrames pass(SnapshotDatasets wanted, const TickSelection& selection, uint64_t limit) {
    auto frames = run_snapshot_pass(source, wanted, selection, limit);
    EXPECT_TRUE(frames.ok()) << (frames.ok() ? "" : frames.error().display());
    return frames.ok() ? std::move(frames).value() : SegmentFrames{};
  }
};

// Gives the byte width of a fixed-width value for raw buffer comparison. A 0 marks the types
// compared through their accessors instead.
size_t value_width(frame::DataType type) {
  switch (type) {
    case frame::DataType::Int32: case frame::DataType::UInt32: case frame::DataType::Float32: return 4;
    case frame::DataType::Int64: case frame::DataType::UInt64: return 8;
    default: return 0;
  }
}

// Every column equal in name, type and nulls, and every present value equal bit for bit (the
// padding bits of a bitmap's last byte and the slots under nulls are no part of the data).
::testing::AssertionResult same_frame(const std::optional<frame::Frame>& a,
                                      const std::optional<frame::Frame>& b) {
  // Both frames absent counts as equal; only one absent is a mismatch.
  if (a.has_value() != b.has_value()) return ::testing::AssertionFailure() << "presence differs";
  if (!a) return ::testing::AssertionSuccess();
  // Shape is checked first so the loops below can index both frames with the same column and row.
  if (a->width() != b->width() || a->height() != b->height())
    return ::testing::AssertionFailure() << "shape " << a->height() << " vs " << b->height();
  for (size_t i = 0; i < a->width(); ++i) {
    const auto& x = a->columns()[i];
    const auto& y = b->columns()[i];
    const frame::Column& cx = *x.column;
    const frame::Column& cy = *y.column;
    // Equal null counts can still hide nulls in different rows, which the per-row validity check
    // then catches.
    if (x.name != y.name || cx.type != cy.type || cx.null_count != cy.null_count)
      return ::testing::AssertionFailure() << "column " << x.name << " differs in kind";
    const size_t width = value_width(cx.type);
    for (int64_t row = 0; row < cx.length; ++row) {
      if (cx.is_valid(row) != cy.is_valid(row))
        return ::testing::AssertionFailure() << x.name << " row " << row << " null differs";
      if (!cx.is_valid(row)) continue;
      bool same = true;
      if (width)
        same = std::memcmp(cx.values.data() + row * width, cy.values.data() + row * width, width) == 0;
      else if (cx.type == frame::DataType::Boolean)
        same = cx.bool_value(row) == cy.bool_value(row);
      else if (cx.type == frame::DataType::StringView)
        same = cx.string_value(row) == cy.string_value(row);
      if (!same) return ::testing::AssertionFailure() << x.name << " row " << row << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

// Compares all three datasets and names the case and the dataset in any failure.
void expect_same(const SegmentFrames& a, const SegmentFrames& b, const std::string& what) {
  EXPECT_TRUE(same_frame(a.player_ticks, b.player_ticks)) << what << " player_ticks";
  EXPECT_TRUE(same_frame(a.world_ticks, b.world_ticks)) << what << " world_ticks";
  EXPECT_TRUE(same_frame(a.troopers, b.troopers)) << what << " troopers";
}

std::string stretched(const char* name) {
  // Builds a stretched copy of the named demo; the tests expect it to have at least six keyframes.
  // An empty path marks a failure, which is recorded here.
  const std::string path = testing::stretched_demo(name, 6);
  EXPECT_FALSE(path.empty()) << "could not stretch " << name;
  return path;
}

TEST(SnapshotPass, SameRowsForEverySegmentCount) {
  for (const char* name : testing::kDemoNames) {
    const std::string path = stretched(name);
    // A demo that could not be stretched is skipped, so the other demos still run.
    if (path.empty()) continue;
    Demo demo(path);
    const size_t keyframes = demo.prepared().stream_index.keyframes.size();
    ASSERT_GE(keyframes, 6u) << name;
    // The single-segment run is the reference that every other segment count must match.
    const SegmentFrames single = demo.pass(kAll, ALL_TICKS, 1);
    ASSERT_TRUE(single.player_ticks && single.world_ticks && single.troopers);
    if (std::string(name) != testing::kDemoNames[0]) {
      EXPECT_GT(single.player_ticks->height(), 0);  // the older replay has no player rows
    }
    EXPECT_GT(single.world_ticks->height(), 0);
    EXPECT_GT(single.troopers->height(), 0);
    // The limits cover small counts and keyframes + 5, which asks for more segments than there are
    // keyframes.
    for (uint64_t limit : {uint64_t{2}, uint64_t{3}, uint64_t{4}, uint64_t{8}, uint64_t{keyframes + 5}})
      expect_same(single, demo.pass(kAll, ALL_TICKS, limit),
                  std::string(name) + " with " + std::to_string(limit) + " segments");
  }
}

TEST(SnapshotPass, RowsFollowTicksThenSlots) {
  Demo demo(stretched(testing::kDemoNames[1]));
  const SegmentFrames frames = demo.pass(kAll, ALL_TICKS, 4);
  const frame::Column* tick = frames.player_ticks->find("tick");
  // Several players share a tick, so player ticks may repeat but must never go down.
  for (int64_t row = 1; row < tick->length; ++row)
    ASSERT_LE(tick->value<int32_t>(row - 1), tick->value<int32_t>(row)) << row;
  // Every world tick appears once; the stream's ticks after signon, ascending.
  const frame::Column* world = frames.world_ticks->find("tick");
  // Strictly rising ticks also show that no tick gave two world rows.
  for (int64_t row = 1; row < world->length; ++row)
    ASSERT_LT(world->value<int32_t>(row - 1), world->value<int32_t>(row)) << row;
}

TEST(SnapshotPass, SelectionsSampleOnlyTheirTicks) {
  Demo demo(stretched(testing::kDemoNames[0]));
  const StreamIndex& index = demo.prepared().stream_index;
  const std::vector<uint32_t>& recorded = index.ticks;
  // Finds keyframe 2's tick among the recorded ticks so that its neighbours can be picked.
  const auto k2 = std::find(recorded.begin(), recorded.end(), index.keyframes[2].tick);
  ASSERT_NE(k2, recorded.end());
  // Picks the recorded tick before keyframe 2, keyframe 2's own tick, the third recorded tick
  // after it, and 999999, which lies past the demo. k2[-1] needs keyframe 2 not to be the first
  // recorded tick.
  const std::vector<int32_t> chosen = {static_cast<int32_t>(k2[-1]), static_cast<int32_t>(k2[0]),
                                       static_cast<int32_t>(k2[3]), 999999};
  // A Set selection lists its ticks; its range spans every int32 value, so the range restricts
  // nothing.
  const TickSelection set{SelectionKind::Set, INT32_MIN, INT32_MAX, chosen};
  const int32_t from = static_cast<int32_t>(*k2) - 10;
  const int32_t to = static_cast<int32_t>(*k2) + 10;
  const TickSelection window{SelectionKind::Window, from, to, {}};
  // The expected count is the number of recorded ticks in [from, to], both ends included.
  const auto in_window = std::count_if(recorded.begin(), recorded.end(), [&](uint32_t t) {
    return static_cast<int32_t>(t) >= from && static_cast<int32_t>(t) <= to;
  });
  // from 500 is above to 400, so the window is empty and must give no rows rather than an error.
  const TickSelection empty_window{SelectionKind::Window, 500, 400, {}};
  const SnapshotDatasets world{false, true, false};
  for (uint64_t limit : {1, 3, 8}) {
    const SegmentFrames s = demo.pass(world, set, limit);
    ASSERT_EQ(s.world_ticks->height(), 3) << limit;  // the tick beyond the demo gives no row
    const frame::Column* tick = s.world_ticks->find("tick");
    // The three rows come back in the order of the chosen ticks.
    for (int64_t row = 0; row < 3; ++row) EXPECT_EQ(tick->value<int32_t>(row), chosen[row]);
    EXPECT_EQ(demo.pass(world, window, limit).world_ticks->height(), in_window) << limit;
    EXPECT_EQ(demo.pass(world, empty_window, limit).world_ticks->height(), 0);
  }
}

// A few ticks reached by seeking give exactly the pass's rows at those ticks.
TEST(SnapshotPass, SeekingAndThePassAgree) {
  for (const char* name : testing::kDemoNames) {
    Demo demo(stretched(name));
    const std::vector<Keyframe>& keyframes = demo.prepared().stream_index.keyframes;
    const int32_t k3 = static_cast<int32_t>(keyframes[3].tick);
    // Covers a keyframe's tick, ticks on either side of it, and one tick 40 past the last
    // keyframe.
    const std::vector<int32_t> ticks = {k3 - 1, k3, k3 + 7, static_cast<int32_t>(keyframes.back().tick) + 40};
    // snapshot_ticks reaches each tick by seeking; the 3-segment pass below reaches them by
    // playing through, and the rows must match bit for bit.
    auto seeked = snapshot_ticks(demo.source, kAll, ticks);
    ASSERT_TRUE(seeked.ok()) << seeked.error().display();
    TickSelection set{SelectionKind::Set, INT32_MIN, INT32_MAX, ticks};
    expect_same(*seeked, demo.pass(kAll, set, 3), name);
    // Guards against both sides agreeing only because both are empty.
    EXPECT_GT(seeked->world_ticks->height(), 0);
  }
}

TEST(PlayerPositions, SameRowsWhateverThePath) {
  Demo demo(stretched(testing::kDemoNames[1]));
  const std::vector<Keyframe>& keyframes = demo.prepared().stream_index.keyframes;
  const int32_t k2 = static_cast<int32_t>(keyframes[2].tick);
  const int32_t k4 = static_cast<int32_t>(keyframes[4].tick);
  // Unsorted, repeated, and one tick the demo never reaches.
  const std::vector<int32_t> five = {k4 + 5, k2, k2 - 1, k4, k2, 100000000, k2 + 2};
  // The frame from the first limit, 1, is the reference for every other limit.
  std::optional<frame::Frame> first;
  for (uint64_t limit : {1, 2, 3, 8, 100}) {
    auto frame = player_positions(demo.playback, demo.file, five, limit);
    ASSERT_TRUE(frame.ok()) << frame.error().display();
    if (!first) first = *frame;
    EXPECT_TRUE(same_frame(first, *frame)) << limit << " segments";
  }
  ASSERT_EQ(first->width(), 4u);
  EXPECT_EQ(first->columns()[3].name, "y");
  // Seeking four of the ticks gives the same rows as the pass gave for them.
  auto seeked = player_positions(demo.playback, demo.file, {k2 - 1, k2, k2 + 2, k4}, 8);
  ASSERT_TRUE(seeked.ok());
  const frame::Column* tick = first->find("tick");
  // Counts the reference's leading rows up to tick k4, relying on its rows being in ascending tick
  // order. k2 appears twice in the input, so the height check below holds only if a repeated tick
  // gives its rows once.
  int64_t rows_before_k4_plus_5 = 0;
  while (rows_before_k4_plus_5 < tick->length && tick->value<int32_t>(rows_before_k4_plus_5) <= k4)
    ++rows_before_k4_plus_5;
  ASSERT_EQ(seeked->height(), rows_before_k4_plus_5);
  for (size_t c = 0; c < 4; ++c) {
    const frame::Column& a = *seeked->columns()[c].column;
    const frame::Column& b = *first->columns()[c].column;
    // Column 1 holds 8-byte values and the others hold 4-byte ones.
    const size_t width = c == 1 ? 8 : 4;
    // Compares the seeked bytes with the same-length prefix of the reference, which holds the rows
    // for the same ticks.
    EXPECT_EQ(std::memcmp(a.values.data(), b.values.data(), a.values.size()), 0) << c;
    // Confirms the seeked buffer is exactly height rows long, so the comparison above covered
    // every seeked row.
    EXPECT_EQ(a.values.size(), static_cast<size_t>(seeked->height()) * width);
  }
}

TEST(PlayerPositions, NoRowsAtTicksTheDemoLacks) {
  Demo demo(testing::demo_path(testing::kDemoNames[0]));
  // Tick -5 lies before the recording and 100000000 lies after it.
  auto frame = player_positions(demo.playback, demo.file, {-5, 100000000}, 4);
  ASSERT_TRUE(frame.ok());
  EXPECT_EQ(frame->height(), 0);
  // Even with no rows, the frame keeps its four columns.
  EXPECT_EQ(frame->width(), 4u);
}

// The rows of a real replay read the entity state as the field names give it.
TEST(SnapshotPass, PlayerRowsMatchTheEntityState) {
  // The older replay has one player, whose pawn names its hero only in the hero component's own
  // m_nHeroID; the newer one has five pawns with a spawned hero.
  const std::pair<const char*, int64_t> replays[] = {{testing::kDemoNames[0], 1},
                                                     {testing::kDemoNames[1], 5}};
  for (const auto& [name, players_at_least] : replays) {
    Demo demo(testing::demo_path(name));
    const std::vector<uint32_t>& ticks = demo.prepared().stream_index.ticks;
    // Takes the recorded tick two thirds of the way through; with 300 ticks, that is the one at
    // index 200.
    const int32_t tick = static_cast<int32_t>(ticks[ticks.size() * 2 / 3]);
    TickSelection one{SelectionKind::Set, INT32_MIN, INT32_MAX, {tick}};
    const SegmentFrames frames = demo.pass(kAll, one, 8);
    const frame::Frame& players = *frames.player_ticks;
    ASSERT_GT(players.height(), 0) << name;

    // Opens a playback session at the same tick to read the entity state directly.
    PlaybackSession session = open_playback_at(demo.playback, demo.file, tick).value();
    const ParserState& state = session.parser_state;
    const auto serializer = [&](std::string_view cls) {
      return find_serializer(state.serializers, cls)->get();
    };
    int64_t row = 0;
    // Walks the slots in order and expects the player rows to follow the same controller order.
    // The skips below drop the same entities the rows drop.
    for (const Entity& controller : state.entities.slots) {
      if (controller.state == EntitySlotState::Empty || !has_class(controller, kPlayerControllerClass))
        continue;
      const FieldValue* pawn_handle =
          field_value(controller.fields, resolve_field_key(*serializer(kPlayerControllerClass), "m_hPawn"));
      if (!pawn_handle) continue;
      // Dereferences the decoded index without a check. An empty slot or a pawn of another class
      // gives no row.
      const Entity* pawn = state.entities.find(*handle_entity_index(*pawn_handle));
      if (!pawn || !has_class(*pawn, kPlayerPawnClass)) continue;
      const Serializer& ps = *serializer(kPlayerPawnClass);
      const Serializer& cs = *serializer(kPlayerControllerClass);
      // Reads a pawn field as int64; an absent or non-integral value reads as 0.
      const auto pawn_int = [&](const char* field) {
        const FieldValue* v = field_value(pawn->fields, resolve_field_key(ps, field));
        return v ? std::visit([](auto x) -> int64_t {
          if constexpr (std::is_integral_v<decltype(x)>) return static_cast<int64_t>(x);
          return 0;
        }, *v) : 0;
      };
      const int64_t hero = field_value(pawn->fields, resolve_field_key(ps, "m_CCitadelHeroComponent.m_spawnedHero.m_nHeroID"))
                               ? pawn_int("m_CCitadelHeroComponent.m_spawnedHero.m_nHeroID")
                               : pawn_int("m_CCitadelHeroComponent.m_nHeroID");
      // Hero 0 means no row, as in the row builder.
      if (hero == 0) continue;
      // Stops before reading past the last row if the state holds more players than the frame.
      ASSERT_LT(row, players.height());
      EXPECT_EQ(players.find("tick")->value<int32_t>(row), tick);
      EXPECT_EQ(players.find("hero_id")->value<int64_t>(row), hero);
      EXPECT_EQ(players.find("health")->value<int64_t>(row), pawn_int("m_iHealth"));
      EXPECT_EQ(players.find("souls")->value<int64_t>(row), pawn_int("m_nCurrencies.m_nCurrencies"));
      const FieldValue* level = field_value(controller.fields, resolve_field_key(cs, "m_PlayerDataGlobal.m_iLevel"));
      ASSERT_NE(level, nullptr);
      EXPECT_EQ(players.find("level")->value<int64_t>(row),
                std::visit([](auto x) -> int64_t {
                  if constexpr (std::is_integral_v<decltype(x)>) return static_cast<int64_t>(x);
                  return -1;
                }, *level));
      const FieldValue* steam = field_value(controller.fields, resolve_field_key(cs, "m_steamID"));
      ASSERT_NE(steam, nullptr);
      // std::get throws unless the steam ID is held as uint64_t.
      EXPECT_EQ(players.find("steam_id")->value<uint64_t>(row), std::get<uint64_t>(*steam));
      ++row;
    }
    // Every row was matched to a controller, with none left over.
    EXPECT_EQ(row, players.height()) << name;
    EXPECT_GE(row, players_at_least) << name;
  }
}

// The pre-scan steps over the entity messages unread: its timelines are those of a replay that
// decodes every entity.
TEST(SnapshotPass, PreScanFollowsTheStringTablesAlone) {
  size_t points = 0;
  for (const char* name : testing::kDemoNames) {
    const std::string path = stretched(name);
    if (path.empty()) continue;
    Demo demo(path);
    // Pre-scans for the players dataset only, whose rows need the barrier timelines.
    auto scanned = prescan_demo(demo.source, {true, false, false});
    ASSERT_TRUE(scanned.ok()) << scanned.error().display();

    BarrierScan full;
    // A second session decodes everything, starting from the prepared playback and a freshly
    // opened demo.
    PlaybackSession session = session_from_prepared(demo.playback.get(demo.file).value(),
                                                     open_demo(demo.file).value()).value();
    CommandStream stream =
        stream_at_offset(session.reader, *demo.prepared().stream_index.post_signon_offset).value();
    ParserState& state = session.parser_state;
    // Plays every finished tick to the end of the stream and records barrier changes from the
    // string tables after each one.
    ASSERT_TRUE((visit_finished_ticks<SnapshotError>(session, stream, INT32_MAX, [&] {
                   record_barrier_updates(full, state.string_tables, static_cast<int32_t>(state.tick));
                   return Status<SnapshotError>{};
                 }).ok()));
    // Shows that this run really decoded entities, unlike the pre-scan.
    ASSERT_GT(state.entities.live_count, 0);
    const auto& expected = full.timelines.timelines();
    const auto& got = (*scanned)->timelines();
    // Both sides must have the same number of handles; at() below throws, and so fails the test,
    // if the pre-scan lacks one.
    ASSERT_EQ(got.size(), expected.size()) << name;
    for (const auto& [handle, line] : expected) {
      const auto& other = got.at(handle);
      ASSERT_EQ(other.size(), line.size()) << name << " handle " << handle;
      for (size_t i = 0; i < line.size(); ++i) {
        EXPECT_EQ(other[i].tick, line[i].tick);
        // Compares values as bit patterns, so 0 and -0, or two different NaNs, count as different.
        EXPECT_EQ(std::bit_cast<uint32_t>(other[i].value), std::bit_cast<uint32_t>(line[i].value));
      }
      points += line.size();
    }
  }
  // Ensures at least one demo gave points, so the comparison was not vacuous.
  EXPECT_GT(points, 0u);
}

TEST(SnapshotPass, SingleKeyframeDemosRunOnTheCallingThread) {
  for (const char* name : testing::kDemoNames) {
    Demo demo(testing::demo_path(name));
    // Unstretched demos have at most one keyframe, so 8 segments cannot split them and must give
    // the same rows as 1.
    EXPECT_LE(demo.prepared().stream_index.keyframes.size(), 1u);
    const SegmentFrames a = demo.pass(kAll, ALL_TICKS, 1);
    expect_same(a, demo.pass(kAll, ALL_TICKS, 8), name);
  }
}

TEST(SnapshotPass, DemoErrorsOfAWorkerReachTheCaller) {
  // The body of the last keyframe spoiled: the segment that applies it fails, the earlier ones
  // succeed, and the pass reports the demo error whatever the number of segments.
  Demo demo(stretched(testing::kDemoNames[0]));
  const uint64_t offset = demo.prepared().stream_index.keyframes.back().offset;
  std::vector<uint8_t> spoiled = demo.file;
  uint64_t at = offset;
  // Skips the three varints of the record header; a byte with the 0x80 bit set means the varint
  // goes on, so each loop stops after that varint's last byte.
  for (int header_varints = 0; header_varints < 3; ++header_varints)
    while (spoiled[at++] & 0x80) {
    }
  // Overwrites 24 bytes of the body, starting just after the header, with 0xFF.
  for (uint64_t i = at; i < at + 24; ++i) spoiled[i] = 0xFF;
  // Uses a fresh cache and cell, so nothing prepared from the intact file is reused.
  PreparedPlaybackCache playback;
  BarrierTimelineCell barriers;
  SnapshotSource source{spoiled, playback, barriers};
  std::string first_text;
  for (uint64_t limit : {1, 2, 4, 100}) {
    auto frames = run_snapshot_pass(source, {false, true, false}, ALL_TICKS, limit);
    ASSERT_FALSE(frames.ok());
    EXPECT_EQ(frames.error().kind(), SnapshotError::Kind::Demo) << frames.error().display();
    if (first_text.empty()) first_text = frames.error().display();
    // The error text must be the same for every segment count, from 1 to 100.
    EXPECT_EQ(frames.error().display(), first_text);
  }
}

}  // namespace
}  // namespace quarn
