// The entity datasets over the real replays, through the same kind of pass the loader runs:
// rows where the replays have them, values that match the entity state at the row's tick, and
// the same rows for a dataset whether it is requested alone or with all the others.
#include "core/datasets/entity_rows.h"
#include "core/datasets/loader_pass.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/playback/playback_session.h"
#include "entity_dataset_fixtures.h"
#include "test_paths.h"

namespace quarn {
namespace {

using testing::dataset_rows;

// Holds a replay's bytes with one PreparedPlaybackCache, so every pass and every seek on that
// replay goes through the same cache.
struct ReplayFile {
  std::vector<uint8_t> file;
  PreparedPlaybackCache cache;
  explicit ReplayFile(const char* name) : file(testing::read_file(testing::demo_path(name))) {}
  explicit ReplayFile(std::vector<uint8_t> bytes) : file(std::move(bytes)) {}
};

// The eleven entity datasets, each run alone and all together by the tests below.
constexpr DatasetId kEntityDatasets[] = {
    DatasetId::AbilityUpgrades,  DatasetId::Objectives,       DatasetId::Neutrals,
    DatasetId::Breakables,       DatasetId::SinnersSacrifice, DatasetId::StatModifierEvents,
    DatasetId::ActiveModifiers,  DatasetId::AbilityTicks,     DatasetId::Urn,
    DatasetId::StreetBrawlTicks, DatasetId::Rift};

WantedDatasets all_entity_datasets() {
  WantedDatasets wanted;
  for (DatasetId id : kEntityDatasets) wanted.set(id);
  return wanted;
}

// One loader pass over the replay, as the loader runs it.
std::unique_ptr<testing::TestPass> run_pass(ReplayFile& replay, const WantedDatasets& wanted) {
  // Builds the session the way the loader does: the prepared playback from the cache, then the
  // demo reader, then a session from both. Ability class names come from the prepared serializers
  // only when AbilityTicks is wanted. Together with the wanted set, they choose the class names
  // the pass tracks.
  const std::span<const uint8_t> buffer = replay.file;
  auto prepared = replay.cache.get(buffer).value();
  const DemoReader reader = open_demo(buffer).value();
  PlaybackSession session = session_from_prepared(prepared, reader).value();
  const std::vector<std::string> abilities =
      wanted.has(DatasetId::AbilityTicks)
          ? ability_class_names(prepared->parser_state.serializers)
          : std::vector<std::string>{};
  auto pass = std::make_unique<testing::TestPass>(wanted, testing::stat_inputs());
  const auto status = run_loader_pass(session, pass->loader(), tracked_class_names(wanted, abilities),
                                      user_message_filter(wanted, true));
  // The pass must run to the end, and finish must report no LoadFailure.
  EXPECT_TRUE(status.ok());
  EXPECT_FALSE(pass->finish());
  return pass;
}

class EntityDatasetsReplay : public ::testing::TestWithParam<const char*> {};

TEST_P(EntityDatasetsReplay, RowsForTheDatasetsTheReplayHas) {
  // Both have a hero (10423's pawn records it only in its hero component's own m_nHeroID);
  // 10423 is a lane recording without neutral creeps, 10524 has neutrals and a Sinner's
  // Sacrifice machine.
  const bool with_neutrals = std::string(GetParam()) == "deadlock_hltv_10524.dem";
  ReplayFile replay(GetParam());
  auto all = run_pass(replay, all_entity_datasets());
  for (DatasetId id : {DatasetId::Objectives, DatasetId::AbilityTicks, DatasetId::ActiveModifiers})
    EXPECT_FALSE(dataset_rows(*all, id).empty()) << dataset_name(id);
  // Neutrals and SinnersSacrifice must have rows exactly when the replay is 10524; the loop above
  // requires rows from every replay.
  for (DatasetId id : {DatasetId::Neutrals, DatasetId::SinnersSacrifice})
    EXPECT_EQ(dataset_rows(*all, id).empty(), !with_neutrals) << dataset_name(id);
  // Every dataset, whether it has rows or not, must also build into a frame.
  for (DatasetId id : kEntityDatasets) {
    auto built = all->build_frame(id);
    EXPECT_TRUE(built.ok()) << dataset_name(id);
  }
}

// Runs one pass per dataset alone, twelve passes counting the combined one. Each alone pass must
// give the same rows, in the same order, as the combined pass.
TEST_P(EntityDatasetsReplay, DatasetAloneGivesTheRowsItGivesWithAllOthers) {
  ReplayFile replay(GetParam());
  auto all = run_pass(replay, all_entity_datasets());
  for (DatasetId id : kEntityDatasets) {
    auto alone = run_pass(replay, testing::only({id}));
    EXPECT_EQ(dataset_rows(*alone, id), dataset_rows(*all, id)) << dataset_name(id);
  }
}

TEST_P(EntityDatasetsReplay, ObjectiveRowsMatchTheEntityStateAtTheirTick) {
  ReplayFile replay(GetParam());
  auto pass = run_pass(replay, testing::only({DatasetId::Objectives}));
  const frame::Frame f = pass->build_frame(DatasetId::Objectives).value();
  const frame::Column& tick = *f.find("tick");
  const frame::Column& entity = *f.find("entity_id");
  const frame::Column& health = *f.find("health");
  const frame::Column& max_health = *f.find("max_health");
  // A handful of rows spread over the replay.
  for (int64_t row = 0; row < f.height(); row += std::max<int64_t>(1, f.height() / 5)) {
    // Rows are sampled every height/5 rows, with a step of at least 1: a 12-row frame checks rows
    // 0, 2, 4, 6, 8 and 10, and a 3-row frame checks all three. Each sample reopens playback at
    // the row's tick. It then reads health and max health from the entity at the row's entity_id,
    // through that entity's own serializer.
    PlaybackSession at =
        open_playback_at(replay.cache, replay.file, tick.value<int32_t>(row)).value();
    const Entity* e = at.parser_state.entities.find(uint64_t(entity.value<int32_t>(row)));
    ASSERT_NE(e, nullptr) << row;
    const Serializer& s = **find_serializer(at.parser_state.serializers, *e->class_name);
    EXPECT_EQ(field_i64(e->fields, resolve_field_key(s, "m_iHealth")),
              health.value<int64_t>(row)) << row;
    EXPECT_EQ(field_i64(e->fields, resolve_field_key(s, "m_iMaxHealth")),
              max_health.value<int64_t>(row)) << row;
  }
}

TEST_P(EntityDatasetsReplay, MidBossReadsItsOwnFieldsNotTheWalkers) {
  // The replays have no mid boss, so one is put into an empty slot of the state at the last
  // tick, with its fields under the keys of the replay's own CNPC_MidBoss serializer. That
  // serializer has no lane; where the walker's has its lane, it has the selected ability handle.
  ReplayFile replay(GetParam());
  PlaybackSession at = open_playback_at(replay.cache, replay.file, INT32_MAX).value();
  ParserState& state = at.parser_state;
  const Serializer* mid_boss = serializer_named(state, "CNPC_MidBoss");
  const Serializer* walker = serializer_named(state, "CNPC_Boss_Tier2");
  ASSERT_TRUE(mid_boss && walker);
  // These checks pin the layout the test depends on. The mid boss has no lane key, and the
  // walker's lane key is the same key where the mid boss keeps its selected ability. Reading the
  // mid boss through the walker's keys would therefore turn the handle set below into a lane.
  EXPECT_FALSE(key_in(mid_boss, "m_iLane"));
  EXPECT_EQ(key_in(walker, "m_iLane"), key_in(mid_boss, "m_CCitadelAbilityComponent.m_hSelectedAbility"));

  // Takes the first empty slot from index 1 onward, or grows the table by one slot when none is
  // empty.
  uint32_t index = 1;
  while (index < state.entities.slots.size() && state.entities.slots[index].state != EntitySlotState::Empty)
    ++index;
  if (state.entities.slots.size() <= index) state.entities.slots.resize(index + 1);
  Entity& boss = state.entities.slots[index];
  boss.class_name = std::make_shared<const std::string>("CNPC_MidBoss");
  boss.index = index;
  // Serial 7 and the Active state make the hand-placed boss look like a live entity to the pass.
  boss.serial = 7;
  boss.state = EntitySlotState::Active;
  const auto set = [&](std::string_view name, FieldValue value) {
    boss.fields[*key_in(mid_boss, name)] = std::move(value);
  };
  set("m_iHealth", int32_t{6500});
  set("m_iMaxHealth", int32_t{7000});
  set("m_iTeamNum", int32_t{4});
  set("m_CCitadelAbilityComponent.m_hSelectedAbility", uint32_t{(5u << 14) | 300u});
  // The boss is the only changed entity of this state, so the Objectives pass reads it and nothing
  // else.
  state.entities.changed_entities = {index};

  testing::TestPass pass(testing::only({DatasetId::Objectives}));
  pass.visit(state);
  EXPECT_EQ(dataset_rows(pass, DatasetId::Objectives),
            std::vector<std::string>{std::to_string(state.tick) + " mid_boss 4 0 6500 7000 0 -16384 -16384 -16384 " +
                                     std::to_string(index)});
}

TEST_P(EntityDatasetsReplay, ClassSlotsFollowTheSlotsAtEveryTick) {
  ReplayFile replay(GetParam());
  const std::span<const uint8_t> buffer = replay.file;
  auto prepared = replay.cache.get(buffer).value();
  const DemoReader reader = open_demo(buffer).value();
  PlaybackSession session = session_from_prepared(prepared, reader).value();
  // ClassSlots keeps the indices of one class's live entities. After every finished tick, each one
  // is updated and compared with a full walk over the slots, which yields indices in slot order.
  std::vector<ClassSlots> followed = {ClassSlots("CCitadelGameRulesProxy"),
                                      ClassSlots("CCitadelPlayerPawn"),
                                      ClassSlots("CCitadel_BreakableProp")};
  int checks = 0;
  const auto visit = [&]() -> Status<DemoParseError> {
    const EntityTable& entities = session.parser_state.entities;
    for (ClassSlots& slots : followed) {
      slots.update(entities);
      std::vector<int32_t> walked;
      for (const Entity& e : entities.slots)
        if (e.state != EntitySlotState::Empty && class_is(e, slots.class_name()))
          walked.push_back(static_cast<int32_t>(e.index));
      EXPECT_EQ(slots.indices(), walked);
      ++checks;
    }
    return {};
  };
  // The stream starts at the post-signon offset and runs to the end, since INT32_MAX sets no tick
  // limit. With three classes checked per tick, more than 100 checks needs at least 34 ticks.
  CommandStream stream = stream_at_offset(reader, *prepared->stream_index.post_signon_offset).value();
  ASSERT_TRUE(visit_finished_ticks<DemoParseError>(session, stream, INT32_MAX, visit).ok());
  EXPECT_GT(checks, 100);
}

TEST(EntityDatasetsReplayState, NeutralRowsMatchTheEntityStateAtTheirTick) {
  ReplayFile replay("deadlock_hltv_10524.dem");
  auto pass = run_pass(replay, testing::only({DatasetId::Neutrals}));
  const frame::Frame f = pass->build_frame(DatasetId::Neutrals).value();
  ASSERT_GT(f.height(), 0);
  // Uses the same sampling as the Objectives check. Health, team, and the x and z of the world
  // position are read with the CNPC_TrooperNeutral serializer's keys.
  for (int64_t row = 0; row < f.height(); row += std::max<int64_t>(1, f.height() / 5)) {
    const int32_t tick = f.find("tick")->value<int32_t>(row);
    PlaybackSession at = open_playback_at(replay.cache, replay.file, tick).value();
    const Entity* e = at.parser_state.entities.find(uint64_t(f.find("entity_id")->value<int32_t>(row)));
    ASSERT_NE(e, nullptr) << row;
    const Serializer* s = serializer_named(at.parser_state, "CNPC_TrooperNeutral");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(field_i64(e->fields, key_in(s, "m_iHealth")), f.find("health")->value<int64_t>(row));
    EXPECT_EQ(field_i64(e->fields, key_in(s, "m_iTeamNum")), f.find("team_num")->value<int64_t>(row));
    const Vector3 p = entity_world_position(e->fields, origin_keys(s));
    EXPECT_EQ(p.x, f.find("x")->value<float>(row)) << row;
    EXPECT_EQ(p.z, f.find("z")->value<float>(row)) << row;
  }
}

// A long replay (tools/stretch_replay.py --minutes 35) named by QUARN_LONG_REPLAY, every entity
// dataset to the end; meant for the sanitizer build, skipped when the variable is unset.
TEST(EntityDatasetsLongReplay, EveryEntityDatasetToTheEnd) {
  // Skips when the variable is unset or empty. Otherwise the file must have bytes, and every
  // entity dataset must build after one pass over it.
  const char* path = std::getenv("QUARN_LONG_REPLAY");
  if (!path || !*path) GTEST_SKIP() << "QUARN_LONG_REPLAY not set";
  ReplayFile replay(testing::read_file(path));
  ASSERT_FALSE(replay.file.empty()) << path;
  auto all = run_pass(replay, all_entity_datasets());
  EXPECT_FALSE(dataset_rows(*all, DatasetId::Objectives).empty());
  for (DatasetId id : kEntityDatasets) EXPECT_TRUE(all->build_frame(id).ok()) << dataset_name(id);
}

// Runs each parameterized test once per name in kDemoNames, named by ReplayTestName.
INSTANTIATE_TEST_SUITE_P(Replays, EntityDatasetsReplay, ::testing::ValuesIn(testing::kDemoNames),
                         testing::ReplayTestName());

}  // namespace
}  // namespace quarn
