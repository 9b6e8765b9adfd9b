// Whole replays played through prepared playback and sessions: signon, every packet, the
// keyframe, and the state that results.
#include "core/playback/playback_session.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "demo_format/entity/field_state.h"
#include "demo_stream_fixtures.h"
#include "proto_encoder.h"
#include "test_paths.h"

namespace quarn {
namespace {

using Bytes = std::vector<uint8_t>;

// One named replay: its bytes, a span over them, a private cache holding its prepared playback,
// and a reader over the same span. `buffer` views `file`, so a copied `Replay` would still view
// the original's bytes. Sessions are accepted only for the exact buffer they were prepared from,
// as RefusesAnotherBufferOrOtherLimits shows.
struct Replay {
  Bytes file;
  std::span<const uint8_t> buffer;
  PreparedPlaybackCache cache;
  std::shared_ptr<const PreparedPlayback> prepared;
  DemoReader reader;

  // `file` is declared, and so built, before `buffer` and `cache`, so the span set in the body is
  // valid when `cache.get` and `open_demo` run. A failed preparation is only reported with EXPECT,
  // so `prepared` stays null and the constructor still goes on to open the reader.
  explicit Replay(const char* name) : file(testing::read_file(testing::demo_path(name))) {
    buffer = file;
    auto p = cache.get(buffer);
    EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.error().display());
    if (p.ok()) prepared = *p;
    reader = open_demo(buffer).value();
  }

  // Plays from `offset` up to and including the commands of `target`.
  PlaybackSession play(uint64_t offset, int32_t target = INT32_MAX, int* ticks = nullptr) {
    // Each call builds a fresh session from the shared prepared state, so repeated plays on one
    // `Replay` never see each other's changes.
    PlaybackSession session = session_from_prepared(prepared, reader).value();
    CommandStream stream = stream_at_offset(reader, offset).value();
    int finished = 0;
    // The walk is given the first tick it must not play. Passing `target + 1` keeps every command
    // of `target` itself; for example, target 7 passes 8. INT32_MAX is passed unchanged because
    // adding 1 to it would overflow.
    auto played = visit_finished_ticks<DemoParseError>(
        session, stream, target == INT32_MAX ? INT32_MAX : target + 1,
        [&]() -> Status<DemoParseError> {
          // The callback counts finished ticks and returns an empty status, so it never stops the
          // walk early.
          ++finished;
          return {};
        });
    EXPECT_TRUE(played.ok()) << played.error().display();
    if (ticks) *ticks = finished;
    return session;
  }
};

// Finds the serializer bound to the entity's class through the state's bindings, and returns null
// when no binding exists.
const Serializer* serializer_of(const ParserState& state, const Entity& entity) {
  const auto* shared = serializer_for_class(state.entities.bindings, state.serializers,
                                            entity.class_id, entity.class_name);
  return shared ? shared->get() : nullptr;
}

// Checks the prepared state right after signon. Both tables are installed, no tick has been
// reached, no entity events are queued, baselines and the "instancebaseline" table exist, the tick
// interval lies in (0, 0.05), and there is exactly one keyframe.
TEST(PreparedPlayback, SignonOfBothReplays) {
  for (const char* name : testing::kDemoNames) {
    Replay replay(name);
    ASSERT_TRUE(replay.prepared) << name;
    const PreparedPlayback& p = *replay.prepared;
    const ParserState& state = p.parser_state;
    EXPECT_TRUE(state.serializers_installed && state.classes_installed);
    EXPECT_GT(state.class_table.classes.size(), 100u);
    EXPECT_GT(state.serializers.size(), 100u);
    EXPECT_EQ(state.tick, kNoTick);
    EXPECT_TRUE(state.entities.events.empty());
    EXPECT_FALSE(state.baselines.empty());
    EXPECT_GT(state.tick_interval, 0.0f);
    EXPECT_LT(state.tick_interval, 0.05f);
    bool has_baseline_table = false;
    for (const StringTable& table : state.string_tables)
      has_baseline_table |= table.name == "instancebaseline";
    EXPECT_TRUE(has_baseline_table);
    ASSERT_TRUE(p.stream_index.post_signon_offset.has_value());
    EXPECT_EQ(p.stream_index.keyframes.size(), 1u);
    // The prepared playback records the length of the buffer it was built from, which here is the
    // whole file.
    EXPECT_EQ(p.buffer_length, replay.file.size());
    // Every class with a serializer binds to it on the first packet.
    for (const ClassInfo& info : state.class_table.classes)
      EXPECT_NE(find_serializer(state.serializers, *info.network_name), nullptr) << *info.network_name;
  }
}

// Plays each replay from just after signon to its end. It pins the live-entity count, the final
// tick and the total number of stored fields to fixed numbers for these two files, then checks
// that values fall in plausible ranges.
TEST(PlaybackSession, PlaysBothReplaysToTheEndWithSensibleValues) {
  struct Expect {
    const char* name;
    int64_t live;
    size_t stored_fields;
    uint32_t last_tick;
  };
  for (const Expect& e : {Expect{"deadlock_hltv_10423.dem", 681, 90282, 148},
                          Expect{"deadlock_hltv_10524.dem", 171, 28497, 151}}) {
    Replay replay(e.name);
    int ticks = 0;
    PlaybackSession session = replay.play(*replay.prepared->stream_index.post_signon_offset,
                                          INT32_MAX, &ticks);
    const ParserState& state = session.parser_state;
    EXPECT_EQ(state.entities.live_count, e.live) << e.name;
    EXPECT_EQ(state.tick, e.last_tick) << e.name;
    size_t stored = 0;
    // Sums the stored fields over every non-empty slot. The result must match the pinned
    // `stored_fields` exactly.
    for (const Entity& entity : state.entities.slots)
      if (entity.state != EntitySlotState::Empty) stored += entity.fields.size();
    EXPECT_EQ(stored, e.stored_fields) << e.name;
    EXPECT_GT(ticks, 40) << e.name;
    int64_t live = 0;
    std::map<std::string, int> classes;
    int pawns = 0;
    for (const Entity& entity : state.entities.slots) {
      if (entity.state == EntitySlotState::Empty) continue;
      ++live;
      ++classes[*entity.class_name];
      EXPECT_LT(entity.serial, 1u << 17);
      const Serializer* serializer = serializer_of(state, entity);
      ASSERT_NE(serializer, nullptr);
      // The team field is optional: the range check runs only when the class's serializer has the
      // field and this entity has stored a value for it.
      const auto team = resolve_field_key(*serializer, "m_iTeamNum");
      if (team && entity.fields.contains(*team)) {
        const int64_t t = field_i64(entity.fields, team);
        EXPECT_GE(t, 0) << *entity.class_name;
        EXPECT_LE(t, 5) << *entity.class_name;
      }
      if (*entity.class_name != "CCitadelPlayerPawn") continue;
      ++pawns;
      const auto health = resolve_field_key(*serializer, "m_iHealth");
      ASSERT_TRUE(health.has_value());
      EXPECT_GE(field_i64(entity.fields, health), 0);
      EXPECT_LT(field_i64(entity.fields, health), 20000);
      // The world position is built from three cell fields and three offset fields under this
      // prefix. `key` appends one component name to the prefix and resolves it.
      const std::string origin = "CBodyComponent.m_skeletonInstance.m_vecOrigin.";
      auto key = [&](const char* part) { return resolve_field_key(*serializer, origin + part); };
      ASSERT_TRUE(key("m_cellX").has_value());
      const Vector3 position = entity_world_position(
          entity.fields, {key("m_cellX"), key("m_cellY"), key("m_cellZ"), key("m_vecX"),
                          key("m_vecY"), key("m_vecZ")});
      for (float axis : {position.x, position.y, position.z}) {
        EXPECT_GT(axis, -16384.0f);
        EXPECT_LT(axis, 16384.0f);
      }
    }
    // Recounting the non-empty slots must give `live_count`, so that counter agrees with the
    // slots.
    EXPECT_EQ(live, state.entities.live_count);
    // The `std::map` operator[] inserts a 0 entry when the class is absent, so a missing proxy
    // fails here with 0 rather than throwing.
    EXPECT_EQ(classes["CCitadelGameRulesProxy"], 1) << e.name;
    for (const Entity& entity : state.entities.slots) {
      if (entity.state == EntitySlotState::Empty || *entity.class_name != "CCitadelGameRulesProxy")
        continue;
      const Serializer* serializer = serializer_of(state, entity);
      EXPECT_TRUE(resolve_field_key(*serializer, "m_pGameRules.m_unMatchID").has_value());
      EXPECT_EQ(field_i64(entity.fields, resolve_field_key(*serializer, "m_pGameRules.m_eGameMode")), 0);
      EXPECT_GT(field_f32(entity.fields,
                          resolve_field_key(*serializer, "m_pGameRules.m_flGameStartTime")), 0.0f);
    }
    EXPECT_GT(classes.size(), 20u) << e.name;
    EXPECT_GT(pawns, 0) << e.name;
  }
}

// Entities and their values, compared whole.
void expect_same_entities(const ParserState& a, const ParserState& b) {
  // Compares two states slot by slot up to the larger slot count. An entity must exist in both
  // states or in neither. For each entity, the field maps must have the same size and every key of
  // `x` must be in `y` with an equal value, which together means the key sets are identical.
  ASSERT_EQ(a.entities.live_count, b.entities.live_count);
  const size_t n = std::max(a.entities.slots.size(), b.entities.slots.size());
  for (size_t i = 0; i < n; ++i) {
    const Entity* x = a.entities.find(i);
    const Entity* y = b.entities.find(i);
    ASSERT_EQ(x == nullptr, y == nullptr) << "entity " << i;
    if (!x) continue;
    EXPECT_EQ(*x->class_name, *y->class_name);
    EXPECT_EQ(x->serial, y->serial);
    EXPECT_EQ(x->state, y->state);
    EXPECT_EQ(x->fields.size(), y->fields.size()) << "entity " << i << " " << *x->class_name;
    for (const auto& [key, value] : x->fields) {
      auto other = y->fields.find(key);
      ASSERT_NE(other, y->fields.end()) << "entity " << i << " key " << key;
      EXPECT_TRUE(value == other->second) << "entity " << i << " key " << key;
    }
  }
}

// Reaches the first keyframe's tick in three ways: walking from post-signon, walking from the
// keyframe's offset, and calling `open_playback_at`. All three must give the same entities. It
// then checks that both walks also agree at the replay's end.
TEST(PlaybackSession, KeyframeGivesTheSameStateAsTheStart) {
  for (const char* name : testing::kDemoNames) {
    Replay replay(name);
    const auto& index = replay.prepared->stream_index;
    ASSERT_FALSE(index.keyframes.empty());
    const Keyframe keyframe = index.keyframes.front();
    const int32_t tick = static_cast<int32_t>(keyframe.tick);
    PlaybackSession from_start = replay.play(*index.post_signon_offset, tick);
    PlaybackSession from_keyframe = replay.play(keyframe.offset, tick);
    expect_same_entities(from_start.parser_state, from_keyframe.parser_state);
    auto positioned = open_playback_at(replay.prepared, replay.reader, tick);
    ASSERT_TRUE(positioned.ok());
    expect_same_entities(from_start.parser_state, positioned->parser_state);
    EXPECT_EQ(positioned->parser_state.tick, keyframe.tick);
    // And at the end of the replay.
    PlaybackSession end_start = replay.play(*index.post_signon_offset);
    PlaybackSession end_keyframe = replay.play(keyframe.offset);
    expect_same_entities(end_start.parser_state, end_keyframe.parser_state);
  }
}

// The walk from the start, checked at every tick from the keyframe's on against a walk from the
// keyframe up to the same tick.
TEST(PlaybackSession, KeyframeAndStartAgreeAtEveryTick) {
  for (const char* name : testing::kDemoNames) {
    Replay replay(name);
    const auto& index = replay.prepared->stream_index;
    const Keyframe keyframe = index.keyframes.front();
    // The outer walk runs once from post-signon. At each finished tick at or after the keyframe, a
    // fresh walk from the keyframe up to that tick is compared against it, so the cost grows with
    // the square of the tick count.
    PlaybackSession from_start = session_from_prepared(replay.prepared, replay.reader).value();
    CommandStream stream = stream_at_offset(replay.reader, *index.post_signon_offset).value();
    std::vector<uint32_t> compared;
    auto walked = visit_finished_ticks<DemoParseError>(
        from_start, stream, INT32_MAX, [&]() -> Status<DemoParseError> {
          const uint32_t tick = from_start.parser_state.tick;
          // Ticks before the keyframe are skipped because a walk that starts at the keyframe
          // cannot stop there.
          if (tick < keyframe.tick) return {};
          PlaybackSession from_keyframe = replay.play(keyframe.offset, static_cast<int32_t>(tick));
          EXPECT_EQ(from_keyframe.parser_state.tick, tick);
          expect_same_entities(from_start.parser_state, from_keyframe.parser_state);
          compared.push_back(tick);
          return {};
        });
    ASSERT_TRUE(walked.ok()) << walked.error().display();
    std::vector<uint32_t> expected;
    // The expected list holds every indexed tick from the keyframe's on, in index order. The
    // callback must therefore fire exactly once per indexed tick.
    for (uint32_t tick : index.ticks)
      if (tick >= keyframe.tick) expected.push_back(tick);
    EXPECT_EQ(compared, expected) << name;
    EXPECT_GT(compared.size(), 40u) << name;
  }
}

TEST(PlaybackSession, OpenAtTicksBeforeTheKeyframe) {
  Replay replay("deadlock_hltv_10423.dem");
  const auto& index = replay.prepared->stream_index;
  // The keyframe shares the first replay tick (1); targets before it start after signon and
  // stop before the first command of a later tick.
  ASSERT_EQ(index.keyframes.front().tick, 1u);
  // Both 0 and -1 lie before tick 1. The session they give has signon state only: no tick reached
  // and no live entities.
  for (int32_t target : {0, -1}) {
    auto positioned = open_playback_at(replay.prepared, replay.reader, target);
    ASSERT_TRUE(positioned.ok());
    EXPECT_EQ(positioned->parser_state.tick, kNoTick);
    EXPECT_EQ(positioned->parser_state.entities.live_count, 0);
  }
  // A tick after the keyframe starts there and matches the walk from the start.
  const int32_t later = static_cast<int32_t>(index.ticks[5]);
  auto positioned = open_playback_at(replay.prepared, replay.reader, later);
  ASSERT_TRUE(positioned.ok());
  EXPECT_EQ(positioned->parser_state.tick, static_cast<uint32_t>(later));
  expect_same_entities(replay.play(*index.post_signon_offset, later).parser_state,
                       positioned->parser_state);
}

// A fresh state must survive clearing, with its slots left empty. On a played state, only the
// per-tick change lists are emptied, while live entities, table entries and baselines stay as they
// were.
TEST(ParserState, ClearTickChangesEmptiesOnlyThePerTickLists) {
  ParserState fresh;
  clear_tick_changes(fresh);
  EXPECT_TRUE(fresh.entities.slots.empty());

  Replay replay("deadlock_hltv_10524.dem");
  PlaybackSession session = replay.play(*replay.prepared->stream_index.post_signon_offset);
  ParserState& state = session.parser_state;
  // Seeds the per-tick lists so that clearing has something to remove. This needs at least one
  // string table.
  state.entities.changed_entities.push_back(1);
  state.string_tables.front().changed_entries.push_back(0);
  // Snapshots the lasting state so the checks below can show clearing left it alone.
  const int64_t live = state.entities.live_count;
  const size_t entries = state.string_tables.front().entries.size();
  const size_t baselines = state.baselines.size();
  clear_tick_changes(state);
  EXPECT_TRUE(state.entities.changed_entities.empty());
  EXPECT_TRUE(state.entities.events.empty());
  for (const StringTable& table : state.string_tables) EXPECT_TRUE(table.changed_entries.empty());
  EXPECT_EQ(state.entities.live_count, live);
  EXPECT_EQ(state.string_tables.front().entries.size(), entries);
  EXPECT_EQ(state.baselines.size(), baselines);
}

TEST(PlaybackSession, SessionsDoNotShareChanges) {
  Replay replay("deadlock_hltv_10524.dem");
  const auto& index = replay.prepared->stream_index;
  PlaybackSession early = replay.play(*index.post_signon_offset, static_cast<int32_t>(index.ticks[3]));
  PlaybackSession late = replay.play(*index.post_signon_offset);
  EXPECT_NE(early.parser_state.tick, late.parser_state.tick);
  // After two sessions have played, the prepared state still has no live entities, so the sessions
  // changed their own copies of the entity state.
  EXPECT_EQ(replay.prepared->parser_state.entities.live_count, 0);
  EXPECT_GT(late.parser_state.entities.live_count, 0);
  // Shared, not copied: the same serializer objects.
  const auto& name = replay.prepared->parser_state.serializers.begin()->first;
  // Equal raw pointers from the two maps show that the session and the prepared state hold the
  // same serializer objects.
  EXPECT_EQ(early.parser_state.serializers.at(name).get(),
            replay.prepared->parser_state.serializers.at(name).get());
}

TEST(PlaybackSession, RefusesAnotherBufferOrOtherLimits) {
  Replay replay("deadlock_hltv_10524.dem");
  DemoReader other = replay.reader;
  // Lowering a single limit by one is enough for the reader to be refused.
  other.limits.packet_entity_updates -= 1;
  auto session = session_from_prepared(replay.prepared, other);
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error().display(),
            "parse error: prepared playback belongs to a different demo buffer or decode limits");
  const Bytes copy = replay.file;
  // A byte-for-byte copy in a different buffer is refused too, so equal content is not enough for
  // a match.
  auto copied = session_from_prepared(replay.prepared, open_demo(copy).value());
  ASSERT_FALSE(copied.ok());
  // Offset 15 sits just below the valid range. The error shows the range's upper bound is
  // inclusive and equals the file size.
  auto outside = stream_at_offset(replay.reader, 15);
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error().display(), "parse error: command offset 15 outside valid range 16..=" +
                                           std::to_string(replay.file.size()));
}

TEST(PreparedPlayback, PreparedOnceForConcurrentCallers) {
  const Bytes file = testing::read_file(testing::demo_path("deadlock_hltv_10524.dem"));
  PreparedPlaybackCache cache;
  std::shared_ptr<const PreparedPlayback> a, b;
  // Two threads request the same bytes at once. `a` and `b` are each written by one thread and
  // read only after both joins, and equal pointers show both callers got one shared object.
  std::thread first([&] { a = cache.get(file).value(); });
  std::thread second([&] { b = cache.get(file).value(); });
  first.join();
  second.join();
  EXPECT_EQ(a.get(), b.get());
}

TEST(PreparedPlayback, SignonWithoutSendTablesOrClassesFails) {
  using testing::DemoBuilder;
  using testing::Enc;
  // One class-info entry: ID 0 named "CWorld".
  const Bytes class_info = Enc().message(1, Enc().varint(1, 0).bytes(2, "CWorld")).out;
  const Bytes send_tables = Enc().bytes(1, Bytes{0}).out;  // prefix 0, empty message
  struct Case {
    Bytes file;
    const char* text;
  };
  // Each case gives one of the two signon pieces followed by the sync-tick command with an empty
  // body, and the error names the piece that is missing.
  const Case cases[] = {
      {DemoBuilder().command(5, 0, class_info).command(3, 0, {}).bytes(),
       "parse error: flattened serializers were not installed before DEM_SyncTick"},
      {DemoBuilder().command(4, 0, send_tables).command(3, 0, {}).bytes(),
       "parse error: class information was not installed before DEM_SyncTick"},
  };
  for (const Case& c : cases) {
    PreparedPlaybackCache cache;
    for (int attempt = 0; attempt < 2; ++attempt) {  // failures are not cached
      auto prepared = cache.get(c.file);
      ASSERT_FALSE(prepared.ok());
      EXPECT_EQ(prepared.error().display(), c.text);
    }
  }
  // Without a sync tick, preparation succeeds when both were seen.
  const Bytes no_sync = DemoBuilder().command(4, 0, send_tables).command(5, 0, class_info).bytes();
  auto prepared = prepare_playback(no_sync);
  ASSERT_TRUE(prepared.ok()) << prepared.error().display();
  EXPECT_FALSE(prepared->stream_index.post_signon_offset.has_value());
  auto session = open_playback_at(std::make_shared<const PreparedPlayback>(std::move(*prepared)),
                                  open_demo(no_sync).value(), 100);
  ASSERT_TRUE(session.ok());
  EXPECT_EQ(session->parser_state.tick, kNoTick);
}

TEST(PlaybackSession, OpenAtATargetBeforeEveryTickStopsAtTheFirstNonNegativeTick) {
  using testing::DemoBuilder;
  using testing::Enc;
  const Bytes class_info = Enc().message(1, Enc().varint(1, 0).bytes(2, "CWorld")).out;
  const Bytes send_tables = Enc().bytes(1, Bytes{0}).out;
  // Builds a server-info command body that carries a tick interval. Each command below uses a
  // different interval, so the interval in the resulting state shows which commands were applied.
  auto server_info = [](float interval) {
    testing::BitWriter w;
    w.message(40, Enc().float32(13, interval).out);
    return Enc().bytes(3, w.bytes()).out;
  };
  // The first four commands carry tick 0xFFFFFFFF, and that value is left out of the tick index,
  // which holds only 0 and 5.
  const Bytes file = DemoBuilder()
                         .command(4, 0xFFFFFFFF, send_tables)
                         .command(5, 0xFFFFFFFF, class_info)
                         .command(3, 0xFFFFFFFF, {})
                         .command(7, 0xFFFFFFFF, server_info(0.015625f))
                         .command(7, 0, server_info(0.03125f))
                         .command(7, 5, server_info(0.0625f))
                         .command(0, 5, {})
                         .bytes();
  auto prepared = prepare_playback(file);
  ASSERT_TRUE(prepared.ok()) << prepared.error().display();
  const auto shared = std::make_shared<const PreparedPlayback>(std::move(*prepared));
  EXPECT_EQ(shared->stream_index.ticks, (std::vector<uint32_t>{0, 5}));
  const DemoReader reader = open_demo(file).value();
  struct Case {
    int32_t target;
    uint32_t tick;
    float interval;
  };
  // Traced cases: target -1 stops before tick 0, keeping the first interval (0.015625). Target 0
  // also applies tick 0's server info (0.03125). Target 100 lies beyond the last tick, so the walk
  // ends at tick 5 with 0.0625.
  for (const Case c : {Case{-1, 0xFFFFFFFF, 0.015625f}, Case{0, 0, 0.03125f},
                       Case{100, 5, 0.0625f}}) {
    auto session = open_playback_at(shared, reader, c.target);
    ASSERT_TRUE(session.ok()) << session.error().display();
    EXPECT_EQ(session->parser_state.tick, c.tick) << c.target;
    EXPECT_EQ(session->parser_state.tick_interval, c.interval) << c.target;
  }
}

}  // namespace
}  // namespace quarn
