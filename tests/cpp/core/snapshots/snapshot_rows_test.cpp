/*
 * Builds small entity worlds on the PlayerWorld fixture and samples them with
 * update_snapshot_rows. The tests check which entities yield rows and how absent, mistyped or
 * out-of-range fields fall back. The last tests turn rows into frames with build_snapshot_frames
 * and check the column schema and where nulls appear. Each test makes its own world, and sample
 * resolves its keys from that world's state each time.
 */
#include "core/snapshots/snapshot_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/snapshots/snapshot_frames.h"
#include "player_fixtures.h"

namespace quarn {
namespace {

using testing::make_serializer;
using testing::node;
using testing::PlayerWorld;

// The spawned hero's ID, which these worlds set for the rows' hero_id.
constexpr const char* kHero = "m_CCitadelHeroComponent.m_spawnedHero.m_nHeroID";
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The player classes with the fields the rows read, an ability class, troopers and game rules.
struct SnapshotWorld : PlayerWorld {
  // Each serializer holds only the fields the tests set. The tick is fixed at 300, so rows carry
  // tick 300 unless a test changes it.
  SnapshotWorld() {
    install(make_serializer(
        "CCitadelPlayerController",
        {node("m_hPawn"), node("m_steamID"),
         node("m_PlayerDataGlobal", {node("m_iHealthMax"), node("m_iLevel")})}));
    auto origin = node("m_vecOrigin", {node("m_cellX"), node("m_cellY"), node("m_cellZ"),
                                       node("m_vecX"), node("m_vecY"), node("m_vecZ")});
    install(make_serializer(
        "CCitadelPlayerPawn",
        {node("m_CCitadelHeroComponent", {node("m_spawnedHero", {node("m_nHeroID")})}),
         node("CBodyComponent", {node("m_skeletonInstance", {origin})}), node("m_iHealth"),
         node("m_iMaxHealth"), node("m_angClientCamera")}));
    install(make_serializer("CCitadel_Ability_Gun",
                            {node("m_hOwnerEntity"), node("m_eAbilitySlot"), node("m_flAmmoFrac")}));
    for (const char* trooper : {"CNPC_Trooper", "CNPC_TrooperBoss"})
      install(make_serializer(trooper, {node("m_iHealth"), node("m_iMaxHealth"), node("m_iTeamNum"),
                                        node("m_iLane"), node("m_lifeState")}));
    install(make_serializer(
        "CCitadelGameRulesProxy",
        {node("m_pGameRules", {node("m_bGamePaused"), node("m_tNextMidBossSpawnTime")})}));
    state.tick = 300;
  }

  // A controller in `slot` whose pawn in `pawn_slot` has `hero`.
  Entity& player(uint32_t slot, uint32_t pawn_slot, int32_t hero) {
    Entity& c = controller(slot);
    set(c, "m_hPawn", uint32_t{(5u << 14) | pawn_slot});
    set(pawn(pawn_slot), kHero, hero);
    return c;
  }
  // Adds a gun ability owned by the entity with handle owner; ability_slot takes any FieldValue,
  // so tests can vary its type.
  Entity& ability(uint32_t slot, uint32_t owner, FieldValue ability_slot, float ammo) {
    Entity& a = put(slot, "CCitadel_Ability_Gun");
    set(a, "m_hOwnerEntity", owner);
    set(a, "m_eAbilitySlot", ability_slot);
    set(a, "m_flAmmoFrac", ammo);
    return a;
  }

  // Resolves all four key sets from the current state and fills a fresh SnapshotRows; a failed
  // update fails the test.
  SnapshotRows sample(SnapshotDatasets wanted, const BarrierTimelines& barriers) {
    SnapshotRows rows;
    const SnapshotKeys keys{resolve_player_snapshot_keys(state), resolve_world_snapshot_keys(state),
                            resolve_trooper_keys(state), resolve_ability_snapshot_keys(state)};
    EXPECT_TRUE(update_snapshot_rows(rows, state, keys, wanted, &barriers).ok());
    return rows;
  }
};

constexpr SnapshotDatasets kPlayers{true, false, false};
// The low 14 bits hold the slot, so handle(20) names slot 20.
constexpr uint32_t handle(uint32_t slot) { return (5u << 14) | slot; }

TEST(SnapshotRows, OnePlayerRowPerControllerWithAHero) {
  SnapshotWorld w;
  w.player(1, 20, 7);
  w.player(2, 21, 0);                                  // hero 0: no row
  w.set(w.controller(3), "m_hPawn", uint32_t{22});     // an empty slot
  w.set(w.controller(4), "m_hPawn", uint32_t{0x3fff});  // past the table
  w.set(w.controller(5), "m_hPawn", uint32_t{1});      // a controller, not a pawn
  w.set(w.controller(6), "m_hPawn", 1.5f);             // not an integer
  Entity& dormant = w.player(7, 23, 9);
  dormant.state = EntitySlotState::Dormant;  // keeps its last values
  const SnapshotRows rows = w.sample(kPlayers, BarrierTimelines());
  // Only controllers 1 and 7 yield rows, in slot order; a dormant pawn still counts.
  EXPECT_EQ(rows.players.hero_id, (std::vector<int64_t>{7, 9}));
  EXPECT_EQ(rows.players.tick, (std::vector<int32_t>{300, 300}));
  // Every column gets an entry per row even when nothing sets it, as assists shows.
  EXPECT_EQ(rows.players.assists.size(), 2u);
}

TEST(SnapshotRows, PlayerValuesAndTheirDefaults) {
  SnapshotWorld w;
  Entity& c = w.player(1, 20, 7);
  w.set(c, "m_steamID", uint64_t{76561198000000001});
  w.set(c, "m_PlayerDataGlobal.m_iHealthMax", int32_t{0});
  w.set(c, "m_PlayerDataGlobal.m_iLevel", uint32_t{12});
  Entity& p = w.state.entities.slots[20];
  w.set(p, "m_iMaxHealth", int32_t{650});
  w.set(p, "m_iHealth", int32_t{-3});
  w.set(p, "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellX", uint32_t{32});
  w.set(p, "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecY", 10.0f);
  Entity& c2 = w.player(2, 21, 8);
  w.set(c2, "m_steamID", int64_t{5});  // not an unsigned 64-bit value
  w.set(c2, "m_PlayerDataGlobal.m_iHealthMax", int32_t{900});
  w.set(w.state.entities.slots[21], "m_angClientCamera", QAngle{1.0f, 2.0f, 3.0f});

  // Trace: row 0's max health of 0 falls back to the pawn's 650, while row 1 takes its
  // controller's 900. Row 1 has no level and reads 0. Row 0's x is 0 with cell 32 and no offset.
  const PlayerTickRows r = w.sample(kPlayers, BarrierTimelines()).players;
  ASSERT_EQ(r.tick.size(), 2u);
  EXPECT_EQ(r.steam_id, (std::vector<std::optional<uint64_t>>{76561198000000001u, std::nullopt}));
  EXPECT_EQ(r.max_health, (std::vector<int64_t>{650, 900}));  // falls back to the pawn's
  EXPECT_EQ(r.health[0], -3);
  EXPECT_EQ(r.level, (std::vector<int64_t>{12, 0}));
  EXPECT_EQ(r.x[0], 0.0f);
  EXPECT_EQ(r.y[0], -16374.0f);  // absent cell, offset 10
  // Pitch and roll are the first and third QAngle components; a pawn without the angle gives 0.
  EXPECT_EQ(r.pitch, (std::vector<float>{0.0f, 1.0f}));
  EXPECT_EQ(r.roll, (std::vector<float>{0.0f, 3.0f}));
  // Empty timelines give every player a barrier of 0.
  EXPECT_EQ(r.barrier, (std::vector<float>{0.0f, 0.0f}));
}

TEST(SnapshotRows, AmmoOfTheSlot21AbilityByOwnerHandle) {
  // Only a slot value of 21 counts; uint32 and uint64 42 decode to 21, but int32 42 does not. -0.0
  // keeps its sign, while negative, NaN and infinite fractions give null. Two slot-21 abilities on
  // one owner also give null.
  const struct {
    FieldValue slot;
    float ammo;
    bool second_source;
    std::optional<float> expected;
  } cases[] = {
      {int32_t{21}, 0.5f, false, 0.5f},
      {uint32_t{42}, 0.25f, false, 0.25f},  // unsigned slots are zigzag-encoded
      {int32_t{42}, 0.5f, false, std::nullopt},
      {uint64_t{42}, 0.0f, false, 0.0f},
      {int32_t{21}, -0.0f, false, -0.0f},
      {int32_t{21}, -0.5f, false, std::nullopt},
      {int32_t{21}, kNaN, false, std::nullopt},
      {int32_t{21}, std::numeric_limits<float>::infinity(), false, std::nullopt},
      {int32_t{21}, 0.5f, true, std::nullopt},  // two sources for one owner
  };
  for (const auto& c : cases) {
    SnapshotWorld w;
    w.player(1, 20, 7);
    w.ability(30, handle(20), c.slot, c.ammo);
    if (c.second_source) w.ability(31, handle(20), int32_t{21}, 0.75f);
    // Pawn 21 has no player here, so this ability must not reach the one row.
    w.ability(32, handle(21), int32_t{21}, 0.9f);  // another owner's
    const auto ammo = w.sample(kPlayers, BarrierTimelines()).players.ammo_fraction;
    ASSERT_EQ(ammo.size(), 1u);
    EXPECT_EQ(ammo[0].has_value(), c.expected.has_value());
    if (ammo[0] && c.expected) {
      EXPECT_EQ(*ammo[0], *c.expected);
      // signbit shows whether -0.0 kept its sign, which == alone cannot tell.
      EXPECT_EQ(std::signbit(*ammo[0]), std::signbit(*c.expected));
    }
  }
}

TEST(SnapshotRows, BarrierIsTheLastTimelineValueAtOrBeforeTheTick) {
  BarrierTimelines barriers;
  // Timelines are keyed by the pawn's handle, cast to int32.
  barriers.push(100, static_cast<int32_t>(handle(20)), 50.0f);
  barriers.push(200, static_cast<int32_t>(handle(20)), 0.0f);
  // Ticks 99, 100, 199, 200 and 900 give 0, 50, 50, 0 and 0: the last value at or before the tick,
  // or 0 before any point.
  const struct {
    uint32_t tick;
    float barrier;
  } cases[] = {{99, 0.0f}, {100, 50.0f}, {199, 50.0f}, {200, 0.0f}, {900, 0.0f}};
  for (const auto& c : cases) {
    SnapshotWorld w;
    w.state.tick = c.tick;
    w.player(1, 20, 7);
    w.player(2, 21, 8);  // no timeline
    const auto rows = w.sample(kPlayers, barriers).players;
    EXPECT_EQ(rows.barrier, (std::vector<float>{c.barrier, 0.0f})) << c.tick;
  }
}

TEST(SnapshotRows, PlayerRowsWithoutBarrierTimelinesAreAnInternalFailure) {
  SnapshotWorld w;
  SnapshotRows rows;
  const SnapshotKeys keys{resolve_player_snapshot_keys(w.state), {}, {}, {}};
  // Asking for player rows without barrier timelines fails with an Internal error.
  auto status = update_snapshot_rows(rows, w.state, keys, kPlayers, nullptr);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().kind(), SnapshotError::Kind::Internal);
  EXPECT_EQ(status.error().display(), "player snapshots have a barrier timeline");
}

TEST(SnapshotRows, WorldRowFromTheFirstGameRules) {
  SnapshotWorld w;
  SnapshotRows none = w.sample({false, true, false}, BarrierTimelines());
  EXPECT_TRUE(none.world.tick.empty());  // no game rules: no row at this tick

  // Of two game-rules entities, only the one in the lower slot, 4, feeds the world row.
  Entity& first = w.rules(4);
  w.set(first, "m_pGameRules.m_bGamePaused", true);
  w.set(first, "m_pGameRules.m_tNextMidBossSpawnTime", 600.5f);
  w.set(w.rules(9), "m_pGameRules.m_bGamePaused", false);
  const SnapshotRows rows = w.sample({false, true, false}, BarrierTimelines());
  EXPECT_EQ(rows.world.tick, (std::vector<int32_t>{300}));
  // true is stored as 1 in the uint8 column.
  EXPECT_EQ(rows.world.is_paused, (std::vector<uint8_t>{1}));
  EXPECT_EQ(rows.world.next_midboss, (std::vector<float>{600.5f}));
}

TEST(SnapshotRows, TroopersAliveAndActiveOnly) {
  SnapshotWorld w;
  // Each trooper made here has half its max health and team 2.
  const auto trooper = [&](uint32_t slot, std::string_view cls, int32_t max_health) -> Entity& {
    Entity& t = w.put(slot, cls);
    w.set(t, "m_iMaxHealth", max_health);
    w.set(t, "m_iHealth", int32_t{max_health / 2});
    w.set(t, "m_iTeamNum", int32_t{2});
    return t;
  };
  trooper(10, "CNPC_Trooper", 300);  // no m_lifeState: alive
  w.set(trooper(11, "CNPC_Trooper", 300), "m_lifeState", int32_t{2});  // dead
  trooper(12, "CNPC_Trooper", 0);                                       // no max health
  trooper(13, "CNPC_Trooper", 300).state = EntitySlotState::Dormant;
  w.set(trooper(14, "CNPC_TrooperBoss", 2000), "m_lifeState", uint32_t{0});
  w.put(15, "CNPC_TrooperMelee").fields = w.state.entities.slots[10].fields;  // another class

  const TrooperRows rows = w.sample({false, false, true}, BarrierTimelines()).troopers;
  // Only slots 10 and 14 qualify. Dead, zero-max-health, dormant and other-class troopers are left
  // out, whereas dormant players are kept.
  EXPECT_EQ(rows.entity_id, (std::vector<int32_t>{10, 14}));
  // boss is 1 only for CNPC_TrooperBoss.
  EXPECT_EQ(rows.boss, (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(rows.max_health, (std::vector<int64_t>{300, 2000}));
  EXPECT_EQ(rows.health, (std::vector<int64_t>{150, 1000}));
  // An absent lane reads as 0, and an absent position gives x = -16384.
  EXPECT_EQ(rows.lane, (std::vector<int64_t>{0, 0}));
  EXPECT_EQ(rows.x, (std::vector<float>{-16384.0f, -16384.0f}));
}

TEST(SnapshotFrames, EmptySegmentHasEveryColumn) {
  // Frames built from empty rows still carry every column of each wanted dataset.
  auto frames = build_snapshot_frames(SnapshotRows{}, {true, true, true});
  ASSERT_TRUE(frames.ok());
  const frame::Frame& players = *frames->player_ticks;
  // The player frame has 52 columns in a fixed order, ending with assists.
  EXPECT_EQ(players.width(), 52u);
  EXPECT_EQ(players.height(), 0);
  const struct {
    const char* name;
    frame::DataType type;
  } spot_checks[] = {
      {"tick", frame::DataType::Int32},       {"steam_id", frame::DataType::UInt64},
      {"ammo_fraction", frame::DataType::Float32}, {"in_item_shop", frame::DataType::Boolean},
      {"lifestate", frame::DataType::Int64},  {"ultimate_cooldown_end", frame::DataType::Float32},
      {"assists", frame::DataType::Int64},
  };
  for (const auto& c : spot_checks) {
    ASSERT_NE(players.find(c.name), nullptr) << c.name;
    EXPECT_EQ(players.find(c.name)->type, c.type) << c.name;
  }
  EXPECT_EQ(players.columns().back().name, "assists");
  EXPECT_EQ(frames->world_ticks->width(), 3u);
  EXPECT_EQ(frames->troopers->width(), 10u);
  EXPECT_EQ(frames->troopers->find("trooper_type")->type, frame::DataType::StringView);

  // Datasets not asked for get no frame at all.
  auto world_only = build_snapshot_frames(SnapshotRows{}, {false, true, false});
  ASSERT_TRUE(world_only.ok());
  EXPECT_FALSE(world_only->player_ticks.has_value());
  EXPECT_FALSE(world_only->troopers.has_value());
}

TEST(SnapshotFrames, NullsOnlyWhereAValueIsMissing) {
  SnapshotWorld w;
  Entity& c = w.player(1, 20, 7);
  w.set(c, "m_steamID", uint64_t{99});
  w.player(2, 21, 8);
  w.ability(30, handle(21), int32_t{21}, 0.5f);
  auto frames = build_snapshot_frames(w.sample(kPlayers, BarrierTimelines()), kPlayers);
  ASSERT_TRUE(frames.ok());
  // Row 0 has a steam ID; row 1's int64 value became nullopt and is null here.
  const frame::Column* steam = frames->player_ticks->find("steam_id");
  const frame::Column* ammo = frames->player_ticks->find("ammo_fraction");
  EXPECT_TRUE(steam->is_valid(0));
  EXPECT_FALSE(steam->is_valid(1));
  EXPECT_EQ(steam->value<uint64_t>(0), 99u);
  // Player 1 owns no ability, so its ammo is null; player 2's ability gives 0.5.
  EXPECT_FALSE(ammo->is_valid(0));
  EXPECT_EQ(ammo->value<float>(1), 0.5f);
  // Columns with no optional values carry no nulls.
  EXPECT_EQ(frames->player_ticks->find("tick")->null_count, 0);
}

}  // namespace
}  // namespace quarn
