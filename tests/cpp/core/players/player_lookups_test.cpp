/*
 * Checks the lookups that read player state out of parsed entities: field keys resolved from class
 * serializers, the pawn's hero id key, and simulation time. Simulation time is built from the
 * largest valid controller tick base whose pawn handle names a real pawn, minus the first game
 * rules entity's paused ticks, both times the tick interval. `SimulationClock` must read the same
 * value as the walk by name across entity creation and deletion events, in synthetic worlds and at
 * every tick of the bundled replays. Integer controller fields and Steam ids are also checked.
 */
#include "core/players/player_lookups.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/stat_replay/stat_replay.h"
#include "player_fixtures.h"
#include "test_paths.h"

namespace quarn {
namespace {

using testing::PlayerWorld;

// Tick base, hero pawn and pawn come from the controller serializer, so erasing it clears them,
// while the paused-ticks key still resolves from another serializer.
TEST(SimulationClockKeys, ResolveFromTheSerializersThatExist) {
  PlayerWorld w;
  const auto keys = resolve_simulation_clock_keys(w.state);
  EXPECT_TRUE(keys.tick_base && keys.hero_pawn && keys.pawn && keys.total_paused_ticks);
  EXPECT_NE(*keys.hero_pawn, *keys.pawn);

  w.state.serializers.erase("CCitadelPlayerController");
  const auto no_controller = resolve_simulation_clock_keys(w.state);
  EXPECT_FALSE(no_controller.tick_base || no_controller.hero_pawn || no_controller.pawn);
  EXPECT_TRUE(no_controller.total_paused_ticks);

  w.state.serializers.clear();
  const auto none = resolve_simulation_clock_keys(w.state);
  EXPECT_FALSE(none.tick_base || none.hero_pawn || none.pawn || none.total_paused_ticks);
}

TEST(PawnHeroKey, TheSpawnedHeroElseTheComponentsOwnHeroId) {
  using testing::make_serializer;
  using testing::node;
  // Builds a pawn serializer whose hero component holds the given children.
  const auto pawn = [](std::vector<std::shared_ptr<const SerializerField>> hero_component) {
    return make_serializer("CCitadelPlayerPawn",
                           {node("m_iHealth"), node("m_CCitadelHeroComponent", std::move(hero_component))});
  };
  struct Case {
    const char* name;
    std::shared_ptr<const Serializer> pawn;
    const char* expected;  // the field the key names, or null for none
  };
  const Case cases[] = {
      {"spawned hero only", pawn({node("m_spawnedHero", {node("m_nHeroID")})}),
       "m_CCitadelHeroComponent.m_spawnedHero.m_nHeroID"},
      {"both: the spawned hero",
       pawn({node("m_nHeroID"), node("m_spawnedHero", {node("m_unHeroBadgeXP"), node("m_nHeroID")})}),
       "m_CCitadelHeroComponent.m_spawnedHero.m_nHeroID"},
      {"the component's own only", pawn({node("m_nHeroLoading"), node("m_nHeroID")}),
       "m_CCitadelHeroComponent.m_nHeroID"},
      {"neither", pawn({node("m_nHeroLoading")}), nullptr},
  };
  for (const Case& c : cases) {
    ParserState state;
    state.serializers["CCitadelPlayerPawn"] = c.pawn;
    const std::optional<FieldKey> key = resolve_pawn_hero_key(state);
    // The expected key is resolved by path on the same serializer; when both ids exist, the
    // spawned hero's id is preferred.
    EXPECT_EQ(key, c.expected ? resolve_field_key(*c.pawn, c.expected) : std::nullopt) << c.name;
    EXPECT_EQ(key.has_value(), c.expected != nullptr) << c.name;
  }
  // A state with no pawn serializer yields no key.
  EXPECT_FALSE(resolve_pawn_hero_key(ParserState{}));  // no pawn serializer
}

// A world where controller 1 has tick base 1000 and a pawn in slot 5, the game rules in slot 9
// have paused 100 ticks, and the tick interval is 1/64.
PlayerWorld clock_world() {
  PlayerWorld w;
  Entity& c = w.controller(1);
  w.set(c, "m_nTickBase", uint32_t{1000});
  w.set(c, "m_hPawn", uint32_t{(77u << 14) | 5u});  // serial bits differ from anything: ignored
  w.pawn(5);
  w.set(w.rules(9), "m_pGameRules.m_nTotalPausedTicks", int32_t{100});
  return w;
}

// The base case is 1000 / 64 - 100 / 64 = 15.625 - 1.5625 = 14.0625. Any case that breaks a needed
// piece gives no time instead of a partial one.
TEST(SimulationTime, TableOfCases) {
  static constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    void (*change)(PlayerWorld&);
    std::optional<float> expected;
  };
  const Case cases[] = {
      {"base case", [](PlayerWorld&) {}, 14.0625f},
      {"no entity slots", [](PlayerWorld& w) { w.state.entities.slots.clear(); }, std::nullopt},
      {"no pawn handles set",
       [](PlayerWorld& w) { w.state.entities.slots[1].fields.erase(*resolve_simulation_clock_keys(w.state).pawn); },
       std::nullopt},
      {"handle past the slot list",
       [](PlayerWorld& w) { w.set(w.state.entities.slots[1], "m_hPawn", uint32_t{500}); },
       std::nullopt},
      {"handle to an empty slot", [](PlayerWorld& w) { w.empty(5); }, std::nullopt},
      {"handle to another class", [](PlayerWorld& w) { w.put(5, "CCitadelPlayerPawnX"); },
       std::nullopt},
      {"hero pawn names a non-pawn, pawn names a pawn",
       [](PlayerWorld& w) { w.set(w.state.entities.slots[1], "m_hHeroPawn", uint32_t{9}); },
       14.0625f},
      {"hero pawn is a float, pawn names a pawn",
       [](PlayerWorld& w) { w.set(w.state.entities.slots[1], "m_hHeroPawn", 5.0f); }, 14.0625f},
      {"hero pawn alone names the pawn",
       [](PlayerWorld& w) {
         // The plain pawn handle now names slot 9, which is not a pawn.
         w.set(w.state.entities.slots[1], "m_hPawn", uint32_t{9});
         // Only the low bits of the 64-bit handle name the slot, here 5, so the hero pawn handle
         // alone finds the pawn.
         w.set(w.state.entities.slots[1], "m_hHeroPawn", uint64_t{0xFFFFFFFF00000005ull});
       },
       14.0625f},
      {"largest tick base wins; a U32 of 2^32-1 counts",
       [](PlayerWorld& w) {
         // A second controller with the larger tick base, also pointing at pawn 5, decides the
         // time.
         Entity& c = w.controller(2);
         w.set(c, "m_nTickBase", uint32_t{4294967295u});
         w.set(c, "m_hPawn", int32_t{5});
       },
       4294967295.0f / 64.0f - 100.0f / 64.0f},
      {"an I32 of -1 is ignored",
       [](PlayerWorld& w) {
         // A 32-bit signed -1 is not taken as a tick base, so controller 1's 1000 still decides.
         Entity& c = w.controller(2);
         w.set(c, "m_nTickBase", int32_t{-1});
         w.set(c, "m_hPawn", int32_t{5});
       },
       14.0625f},
      {"a U64 of 2^32 is ignored, an I64 in range counts",
       [](PlayerWorld& w) {
         // A 64-bit value of 2^32 is out of range and skipped, but controller 3's 2000 counts:
         // 2000 / 64 - 100 / 64.
         Entity& c = w.controller(2);
         w.set(c, "m_nTickBase", uint64_t{1ull << 32});
         w.set(c, "m_hPawn", int32_t{5});
         Entity& d = w.controller(3);
         w.set(d, "m_nTickBase", int64_t{2000});
         w.set(d, "m_hPawn", int64_t{5});
       },
       2000.0f / 64.0f - 100.0f / 64.0f},
      {"a tick base of another kind is ignored",
       [](PlayerWorld& w) { w.set(w.state.entities.slots[1], "m_nTickBase", 1000.0f); },
       std::nullopt},
      {"no game rules", [](PlayerWorld& w) { w.empty(9); }, std::nullopt},
      {"game rules without paused ticks",
       [](PlayerWorld& w) { w.state.entities.slots[9].fields.clear(); }, std::nullopt},
      {"negative paused ticks",
       [](PlayerWorld& w) {
         // Negative paused ticks make the time unavailable.
         w.set(w.state.entities.slots[9], "m_pGameRules.m_nTotalPausedTicks", int32_t{-1});
       },
       std::nullopt},
      {"only the first game rules count",
       [](PlayerWorld& w) {
         // Slot 9 stays a game rules entity without the field, and the later slot 12 is not
         // consulted, so no time results.
         w.state.entities.slots[9].fields.clear();
         w.set(w.rules(12), "m_pGameRules.m_nTotalPausedTicks", int32_t{0});
       },
       std::nullopt},
      {"an earlier game rules entity is the one read",
       [](PlayerWorld& w) { w.set(w.rules(7), "m_pGameRules.m_nTotalPausedTicks", int32_t{0}); },
       15.625f},
      {"zero interval", [](PlayerWorld& w) { w.state.tick_interval = 0.0f; }, std::nullopt},
      {"negative zero interval", [](PlayerWorld& w) { w.state.tick_interval = -0.0f; },
       std::nullopt},
      {"NaN interval", [](PlayerWorld& w) { w.state.tick_interval = nan; }, std::nullopt},
      {"negative interval", [](PlayerWorld& w) { w.state.tick_interval = -1.0f; }, std::nullopt},
      {"infinite interval",
       [](PlayerWorld& w) { w.state.tick_interval = std::numeric_limits<float>::infinity(); },
       std::nullopt},
      {"huge interval overflows", [](PlayerWorld& w) { w.state.tick_interval = 3.0e38f; },
       std::nullopt},
  };
  // Each case starts from a fresh world, and the keys are resolved after the change.
  for (const Case& c : cases) {
    PlayerWorld w = clock_world();
    c.change(w);
    const auto keys = resolve_simulation_clock_keys(w.state);
    EXPECT_EQ(simulation_time(keys, w.state), c.expected) << c.name;
  }
}

// 16777217 has no exact float, so each count is converted and multiplied by 0.1 before
// subtracting, rather than subtracting the ticks first.
TEST(SimulationTime, ProductsAreFormedBeforeTheSubtraction) {
  PlayerWorld w = clock_world();
  w.set(w.state.entities.slots[1], "m_nTickBase", uint32_t{16777217});  // not a float
  w.set(w.state.entities.slots[9], "m_pGameRules.m_nTotalPausedTicks", int32_t{3});
  w.state.tick_interval = 0.1f;
  const float expected = static_cast<float>(16777217u) * 0.1f - static_cast<float>(3) * 0.1f;
  const auto keys = resolve_simulation_clock_keys(w.state);
  EXPECT_EQ(simulation_time(keys, w.state), expected);
}

// The clock that tells classes apart by id and follows the slots through the entity events reads
// what the walk of every slot by name reads, also when an id comes back under another name.
TEST(SimulationClock, ReadsLikeTheWalkByName) {
  PlayerWorld w = clock_world();
  // Gives slots 1, 5 and 9 class ids 8, 12 and 16, so the clock can tell classes apart by id.
  for (uint32_t slot : {1u, 5u, 9u}) w.at(slot).class_id = 7 + static_cast<int32_t>(slot);
  const SimulationClockKeys keys = resolve_simulation_clock_keys(w.state);
  SimulationClock clock(keys);
  // A change of the tick: the slot's entity replaced as a creation or deletion event says.
  const auto replaced = [&](uint32_t slot, EntityEventKind kind, auto change) {
    change();
    w.state.entities.events = {EntityEvent{nullptr, slot, 0, 0, kind}};
    EXPECT_EQ(clock.now(w.state), simulation_time(keys, w.state)) << slot;
  };
  // The reading is asked for twice to show that a second call with no events reads the same.
  EXPECT_EQ(clock.now(w.state), 14.0625f);
  EXPECT_EQ(clock.now(w.state), 14.0625f);
  const SharedText pawn_name = w.at(5).class_name;
  replaced(5, EntityEventKind::Created, [&] {
    w.at(5).class_name = std::make_shared<const std::string>("CCitadelPlayerPawnX");
  });
  // With slot 5 renamed to a different class, neither handle names a pawn.
  EXPECT_EQ(clock.now(w.state), std::nullopt);
  replaced(5, EntityEventKind::Created, [&] { w.at(5).class_name = pawn_name; });
  replaced(7, EntityEventKind::Created, [&] {
    w.set(w.rules(7), "m_pGameRules.m_nTotalPausedTicks", int32_t{0});
  });
  EXPECT_EQ(clock.now(w.state), 15.625f);
  replaced(7, EntityEventKind::Deleted, [&] { w.empty(7); });
  // Slot 9 keeps its game rules name under class id -1 and is still read once slot 7 is gone,
  // giving 14.0625 again.
  replaced(9, EntityEventKind::Created, [&] { w.at(9).class_id = -1; });
  EXPECT_EQ(clock.now(w.state), 14.0625f);
  replaced(9, EntityEventKind::Deleted, [&] { w.empty(9); });
  // Deleting the only remaining game rules entity leaves no time.
  EXPECT_EQ(clock.now(w.state), std::nullopt);
}

// The replays' pawned controllers have no tick base, so the clock is also read with the hero id
// standing in for it, which every pawned controller has.
TEST(SimulationClock, ReadsLikeTheWalkByNameAtEveryTickOfTheReplays) {
  // Every bundled replay is played to its end, and each tick's state is checked.
  for (const char* name : testing::kDemoNames) {
    const std::vector<uint8_t> file = testing::read_file(testing::demo_path(name));
    PreparedPlaybackCache cache;
    const ParserState& signon = cache.get(file).value()->parser_state;
    const SimulationClockKeys keys = resolve_simulation_clock_keys(signon);
    SimulationClockKeys stand_in = keys;
    // The hero id key stands in for the missing tick base, so that readings exist to compare.
    stand_in.tick_base = resolve_field_key(*signon.serializers.at("CCitadelPlayerController"),
                                           "m_PlayerDataGlobal.m_nHeroID");
    SimulationClock clock(keys);
    SimulationClock stand_in_clock(stand_in);
    size_t visits = 0;
    size_t readings = 0;
    size_t differences = 0;
    auto replayed = replay_to_stop_tick(ReplaySource{cache, file}, kNoStopTick,
                                        [&](const PlaybackSession& session) -> Status<CoreError> {
      const ParserState& state = session.parser_state;
      const std::optional<float> expected = simulation_time(stand_in, state);
      ++visits;
      readings += expected.has_value();
      // Each disagreement between a clock and the walk by name adds one.
      differences += clock.now(state) != simulation_time(keys, state);
      differences += stand_in_clock.now(state) != expected;
      return {};
    });
    ASSERT_TRUE(replayed.ok()) << name;
    // More than half of the ticks must give a reading, so the comparison is not made only over
    // empty values.
    EXPECT_GT(readings, visits / 2) << name;
    EXPECT_EQ(differences, 0u) << name;
  }
}

// The slot argument reads the entity one above it, so slot 0 reads controller 1's value. Integer
// values are returned as 64-bit, with an unsigned 64-bit value taken as its bit pattern, and every
// failed lookup returns 0.
TEST(ControllerFieldInt, TableOfCases) {
  PlayerWorld w;
  const auto key = resolve_field_key(*w.state.serializers.at("CCitadelPlayerController"),
                                     "m_PlayerDataGlobal.m_nHeroID");
  w.set(w.controller(1), "m_PlayerDataGlobal.m_nHeroID", int32_t{-1});
  w.set(w.controller(2), "m_PlayerDataGlobal.m_nHeroID", uint32_t{4294967295u});
  w.set(w.controller(3), "m_PlayerDataGlobal.m_nHeroID", uint64_t{~0ull});
  w.set(w.controller(4), "m_PlayerDataGlobal.m_nHeroID", 2.5f);
  w.set(w.pawn(5), "m_steamID", uint32_t{3});
  w.controller(6);
  struct Case {
    std::optional<int32_t> slot;
    std::optional<FieldKey> key;
    int64_t expected;
  };
  const Case cases[] = {
      {0, key, -1},
      {1, key, 4294967295},
      {2, key, -1},  // U64 as its bit pattern
      {3, key, 0},   // not an integer
      {4, key, 0},   // not a controller
      {5, key, 0},   // field missing
      {6, key, 0},   // past the slots
      {std::nullopt, key, 0},
      {-1, key, 0},
      {INT32_MAX, key, 0},
      {0, std::nullopt, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(controller_field_int(w.state.entities, c.slot, c.key), c.expected)
        << c.slot.value_or(-99);
}

// Only a nonzero unsigned 64-bit value counts, and the key is resolved in the entity's own class
// serializer, so erasing the pawn serializer loses the pawn's id.
TEST(EntitySteamId, OnlyNonzeroU64) {
  PlayerWorld w;
  Entity& a = w.controller(1);
  EXPECT_EQ(entity_steam_id(w.state, a), std::nullopt);  // no values at all
  w.set(a, "m_steamID", uint64_t{76561198000000000ull});
  EXPECT_EQ(entity_steam_id(w.state, a), 76561198000000000ull);
  w.set(a, "m_steamID", uint64_t{0});
  EXPECT_EQ(entity_steam_id(w.state, a), std::nullopt);
  w.set(a, "m_steamID", uint32_t{5});
  EXPECT_EQ(entity_steam_id(w.state, a), std::nullopt);

  Entity& p = w.pawn(2);  // resolved in the entity's own class serializer
  w.set(p, "m_steamID", uint64_t{42});
  EXPECT_EQ(entity_steam_id(w.state, p), 42u);
  w.state.serializers.erase("CCitadelPlayerPawn");
  EXPECT_EQ(entity_steam_id(w.state, p), std::nullopt);
}

}  // namespace
}  // namespace quarn
