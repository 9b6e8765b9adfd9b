/*
 * Exercises the readers that pull typed values out of replay entities: numbers, 32-bit IDs, vector
 * lengths, a controller's pawn, the gravity-scale input and ability upgrade state. Most tests
 * build a HeroStatWorld, write raw FieldValues by name and compare the readers' results through
 * shown, which prints the value or the error text. One test opens a recorded demo at its last tick
 * to use its real serializers. Another installs a second layout to show that field keys are
 * resolved per serializer.
 */
#include "core/hero_stats/replay_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/hero_stats/hero_stat_error.h"
#include "core/hero_stats/upgrade_state.h"
#include "core/playback/playback_session.h"
#include "hero_stat_fixtures.h"
#include "test_paths.h"

namespace quarn {
namespace {

using testing::ContextHolder;
using testing::HeroStatCatalogBuilder;
using testing::HeroStatWorld;
using testing::make_serializer;
using testing::node;

// std::to_string prints a double with six decimals, which is why numeric expectations read like
// 1.500000.
template <class T>
std::string shown(const CoreResult<T>& r) {
  return r.ok() ? std::to_string(r.value()) : core_error_to_string(r.error());
}

// The number reader takes any finite float or integer kind, while booleans, strings, NaN and
// infinity read as a missing field. The ID reader also needs a whole value from 0 to 4294967295,
// so 7.0 passes while 1.5, -1, -3 and 4294967296 are invalid IDs.
TEST(ReplayFieldReaders, NumbersIdsAndTheirFailures) {
  HeroStatWorld world;
  Entity& pawn = world.put(3, "CCitadelPlayerPawn");
  const char* field = "m_flGravityScale";
  const struct {
    FieldValue value;
    const char* number;
    const char* id;
  } cases[] = {
      {1.5f, "1.500000", "invalid ID in m_flGravityScale"},
      {7.0f, "7.000000", "7"},
      {-1.0f, "-1.000000", "invalid ID in m_flGravityScale"},
      {int32_t{-3}, "-3.000000", "invalid ID in m_flGravityScale"},
      {uint64_t{4294967295u}, "4294967295.000000", "4294967295"},
      {uint64_t{4294967296u}, "4294967296.000000", "invalid ID in m_flGravityScale"},
      {int64_t{12}, "12.000000", "12"},
      {true, "missing replay field m_flGravityScale", "missing replay field m_flGravityScale"},
      {std::numeric_limits<float>::quiet_NaN(), "missing replay field m_flGravityScale",
       "missing replay field m_flGravityScale"},
      {std::numeric_limits<float>::infinity(), "missing replay field m_flGravityScale",
       "missing replay field m_flGravityScale"},
      {std::string("7"), "missing replay field m_flGravityScale", "missing replay field m_flGravityScale"},
  };
  for (const auto& c : cases) {
    world.set(pawn, field, c.value);
    EXPECT_EQ(shown(read_entity_number(world.state, pawn, field)), c.number) << c.number;
    EXPECT_EQ(shown(read_entity_u32(world.state, pawn, field)), c.id) << c.number;
    // entity_number has a value exactly when the number read succeeds, and every failure text here
    // begins with m.
    EXPECT_EQ(entity_number(world.state, pawn, field).has_value(), c.number[0] != 'm');
  }
  EXPECT_EQ(shown(read_entity_number(world.state, pawn, "m_flNoSuchField")),
            "missing replay field m_flNoSuchField");
  // Reading the same field name on an entity of another class gives the missing-field error.
  Entity& stranger = world.put(4, "CUnknownClass");
  EXPECT_EQ(shown(read_entity_number(world.state, stranger, field)),
            "missing replay field m_flGravityScale");
}

TEST(ReplayFieldReaders, AnElementPast255IsMissingNotElementZero) {
  // The real replay's controller at its last tick, given 257 items: a key holds an element index
  // in one byte, so element 256 is missing rather than read as element 0.
  const std::vector<uint8_t> file = testing::read_file(testing::demo_path("deadlock_hltv_10524.dem"));
  PreparedPlaybackCache cache;
  PlaybackSession at = open_playback_at(cache, file, INT32_MAX).value();
  ParserState& state = at.parser_state;
  Entity* controller = nullptr;
  // Takes the first occupied slot whose class is the player controller.
  for (Entity& e : state.entities.slots)
    if (e.state != EntitySlotState::Empty && e.class_name && *e.class_name == "CCitadelPlayerController") {
      controller = &e;
      break;
    }
  ASSERT_NE(controller, nullptr);
  const Serializer& s = **find_serializer(state.serializers, "CCitadelPlayerController");
  const std::string upgrades = "m_PlayerDataGlobal.m_vecUpgrades";
  // The length and element 0 are written straight into the entity's field map under resolved keys.
  controller->fields[*resolve_field_key(s, upgrades)] = uint32_t{257};
  controller->fields[*resolve_field_key(s, upgrades + ".0")] = uint32_t{700};
  // 257 lies inside the accepted length range, and element 0 reads back as written.
  EXPECT_EQ(shown(read_vector_length(state, *controller, upgrades)), "257");
  EXPECT_EQ(shown(read_entity_u32(state, *controller, upgrades + ".0")), "700");
  for (const char* element : {".256", ".300", ".65535"})
    EXPECT_EQ(shown(read_entity_u32(state, *controller, upgrades + element)),
              "missing replay field " + upgrades + element);
}

TEST(ReplayFieldReaders, AKeyRememberedForOneLayoutIsNotReadOnAnother) {
  // Keys are remembered per serializer: a class laid out anew, by another replay or by
  // serializers replaced in place, is read by its own keys. The field moves onto the key the old
  // layout gave it, and the old key now holds another field.
  const auto relaid = make_serializer(
      "CCitadelPlayerPawn", {node("m_bAlive"), node("m_iHealth"), node("m_flGravityScale")});
  const char* field = "m_flGravityScale";
  HeroStatWorld first;
  Entity& a = first.put(3, "CCitadelPlayerPawn");
  first.set(a, field, 1.5f);
  EXPECT_EQ(shown(read_entity_number(first.state, a, field)), "1.500000");

  HeroStatWorld second;
  second.install(relaid);
  Entity& b = second.put(3, "CCitadelPlayerPawn");
  second.set(b, "m_iHealth", 7.0f);
  second.set(b, field, 2.5f);
  EXPECT_EQ(shown(read_entity_number(second.state, b, field)), "2.500000");
  // Reading the first world again after the second layout was used still gives its own value, so a
  // key remembered for one state does not carry over to another.
  EXPECT_EQ(shown(read_entity_number(first.state, a, field)), "1.500000");

  first.install(relaid);  // same state, new serializer
  Entity& c = first.put(4, "CCitadelPlayerPawn");
  first.set(c, "m_iHealth", 7.0f);
  first.set(c, field, 3.5f);
  // After the new serializer is installed in the same state, the reader gives 3.5 rather than the
  // 7.0 stored under the old key.
  EXPECT_EQ(shown(read_entity_number(first.state, c, field)), "3.500000");
}

// Lengths up to 65536 are accepted, while 65537, fractional and negative values are invalid.
// entity_u32_id reads the m_eValType field of the given element, so its error names that full
// path.
TEST(ReplayFieldReaders, VectorLengthsAndStatViewerIds) {
  HeroStatWorld world;
  Entity& c = world.player(1, 2);
  const std::string viewer = std::string(kStatViewerField);
  const struct {
    FieldValue length;
    const char* expected;
  } cases[] = {
      {uint64_t{0}, "0"},
      {uint64_t{65536}, "65536"},
      {uint64_t{65537}, "invalid vector length for m_PlayerDataGlobal.m_vecStatViewerModifierValues"},
      {2.5f, "invalid vector length for m_PlayerDataGlobal.m_vecStatViewerModifierValues"},
      {int32_t{-1}, "invalid vector length for m_PlayerDataGlobal.m_vecStatViewerModifierValues"},
  };
  for (const auto& k : cases) {
    world.set(c, viewer, k.length);
    EXPECT_EQ(shown(entity_vector_length(world.state, c)), k.expected);
  }
  world.set(c, viewer + ".1.m_eValType", 2.5f);
  EXPECT_EQ(shown(entity_u32_id(world.state, c, viewer + ".1")),
            "invalid ID in m_PlayerDataGlobal.m_vecStatViewerModifierValues.1.m_eValType");
  world.set(c, viewer + ".1.m_eValType", uint32_t{12});
  EXPECT_EQ(shown(entity_u32_id(world.state, c, viewer + ".1")), "12");
}

TEST(ReplayFieldReaders, PawnOfAController) {
  HeroStatWorld world;
  Entity& c = world.put(1, "CCitadelPlayerController");
  world.put(5, "CCitadelPlayerPawn");
  world.put(6, "CSomethingElse");
  // With neither handle set there is no pawn. A handle's low 14 bits give the slot: m_hHeroPawn
  // wins when it names an occupied slot inside the table, and otherwise m_hPawn is used.
  EXPECT_EQ(player_pawn_entity(world.state, c), nullptr);

  world.set(c, "m_hPawn", uint32_t{81925});  // 81925 & 0x3FFF = 5
  EXPECT_EQ(player_pawn_entity(world.state, c), &world.at(5));
  world.empty(7);
  world.set(c, "m_hHeroPawn", uint32_t{7});  // an empty slot: m_hPawn decides
  EXPECT_EQ(player_pawn_entity(world.state, c), &world.at(5));
  world.set(c, "m_hHeroPawn", 6.0f);  // not an integer kind
  EXPECT_EQ(player_pawn_entity(world.state, c), &world.at(5));
  world.set(c, "m_hHeroPawn", uint64_t{(uint64_t{1} << 40) | 6});  // low 32 bits only
  EXPECT_EQ(player_pawn_entity(world.state, c), &world.at(6));  // the class plays no part
  world.set(c, "m_hHeroPawn", uint32_t{40000});  // index 7232, beyond the table
  EXPECT_EQ(player_pawn_entity(world.state, c), &world.at(5));
}

// Only the pawn's recorded value is used. A missing field records nothing, 0 and -0 are accepted,
// and -0.1 fails yet still leaves its contribution. Baseline mode fails with no contribution.
TEST(ReplayFieldReaders, GravityScaleIsThePawnsValue) {
  const StatCatalog catalog = HeroStatCatalogBuilder().build();
  HeroStatWorld world;
  Entity& c = world.player(1, 2);
  const auto gravity = [&](std::optional<float> g, bool baseline) {
    if (g) world.set(world.at(2), "m_flGravityScale", *g);
    ContextHolder holder(world, catalog, c, baseline);
    auto r = gravity_scale_input(holder.context);
    return std::make_pair(shown(r), holder.contributions.size());
  };
  EXPECT_EQ(gravity(std::nullopt, false),
            std::make_pair(std::string("missing replay field m_flGravityScale"), size_t{0}));
  EXPECT_EQ(gravity(0.0f, false), std::make_pair(std::string("0.000000"), size_t{1}));
  EXPECT_EQ(gravity(-0.0f, false), std::make_pair(std::string("-0.000000"), size_t{1}));
  EXPECT_EQ(gravity(-0.1f, false),
            std::make_pair(std::string("invalid recorded gravity scale"), size_t{1}));
  EXPECT_EQ(gravity(0.8f, true),
            std::make_pair(std::string("baseline gravity scale is unavailable: the replay records "
                                       "only the current pawn value"),
                           size_t{0}));

  // The context is built before the value is written, so the reader fetches the field at call
  // time.
  ContextHolder holder(world, catalog, c);
  world.set(world.at(2), "m_flGravityScale", 0.75f);
  ASSERT_EQ(gravity_scale_input(holder.context).value(), 0.75);
  const StatContribution& recorded = holder.contributions.at(0);
  EXPECT_EQ(recorded.input, "gravity_scale");
  EXPECT_EQ(recorded.kind, "base");
  EXPECT_EQ(recorded.source, "replay/player_pawn");
  EXPECT_EQ(recorded.definition_path, "m_flGravityScale");
  EXPECT_EQ(recorded.mode, StatMode::Current);
  EXPECT_FALSE(recorded.modifier_serial);

  // Emptying slot 2 leaves the controller's pawn handle pointing at nothing.
  world.empty(2);
  ContextHolder no_pawn(world, catalog, c);
  EXPECT_EQ(shown(gravity_scale_input(no_pawn.context)), "player has no current pawn");
}

// Upgrade-state elements (item ID, upgrade info) on the controller.
void set_upgrades(HeroStatWorld& world, Entity& controller,
                  const std::vector<std::pair<FieldValue, FieldValue>>& elements) {
  // Writes the vector length first, then each element's item ID and upgrade info under its index.
  const std::string field = "m_PlayerDataGlobal.m_vecAbilityUpgradeState";
  world.set(controller, field, static_cast<uint64_t>(elements.size()));
  for (size_t i = 0; i < elements.size(); ++i) {
    world.set(controller, field + "." + std::to_string(i) + ".m_ItemID", elements[i].first);
    world.set(controller, field + "." + std::to_string(i) + ".m_nUpgradeInfo", elements[i].second);
  }
}

// The expected values equal the upgrade info shifted right by 17 bits: 0x20000 gives 1, 0x60000
// gives 3 and 0x1C0000 gives 14. Item 1234 appears twice, and the first element decides, giving 3
// rather than 7. An absent item or no item ID matches nothing and gives 0.
TEST(AbilityUpgradeState, MasksOfThePlayerOrTheCaster) {
  HeroStatWorld world;
  Entity& c = world.player(1, 2);
  set_upgrades(world, c, {{uint32_t{99}, uint32_t{0x20000}}, {uint32_t{1234}, uint32_t{0x60000}},
                          {uint32_t{1234}, uint32_t{0xE0000}}});
  EXPECT_EQ(shown(read_ability_upgrade_state(world.state, c, nullptr, 1234u)), "3");
  EXPECT_EQ(shown(read_ability_upgrade_state(world.state, c, nullptr, 99u)), "1");
  EXPECT_EQ(shown(read_ability_upgrade_state(world.state, c, nullptr, 5u)), "0");
  EXPECT_EQ(shown(read_ability_upgrade_state(world.state, c, nullptr, std::nullopt)), "0");

  // A caster's upgrades: the controller whose pawn is the caster.
  Entity& other = world.player(10, 11);
  set_upgrades(world, other, {{uint32_t{1234}, uint32_t{0x1C0000}}});
  CModifierTableEntry modifier;
  // Caster index 11 is the pawn of the controller in slot 10, so that controller's element,
  // 0x1C0000, is read.
  modifier.caster = static_cast<int32_t>((3u << 14) | 11);
  EXPECT_EQ(shown(read_ability_upgrade_state(world.state, c, &modifier, 1234u)), "14");
  modifier.caster = 20;  // an empty slot: the given controller
  EXPECT_EQ(shown(read_ability_upgrade_state(world.state, c, &modifier, 1234u)), "3");
  world.put(21, "CSomethingElse");
  modifier.caster = 21;  // live but nobody's pawn
  EXPECT_EQ(shown(read_ability_upgrade_state(world.state, c, &modifier, 1234u)),
            "cannot resolve modifier caster upgrades");
}

// Elements are checked in order only until a match. Item 7 at element 0 stops the scan before the
// float ID at element 1, while with no item ID the whole vector is scanned and the bad element
// fails it.
TEST(AbilityUpgradeState, EveryElementBeforeTheMatchIsChecked) {
  HeroStatWorld world;
  Entity& c = world.player(1, 2);
  set_upgrades(world, c, {{uint32_t{7}, uint32_t{0}}, {1.5f, uint32_t{0}}});
  EXPECT_EQ(shown(read_ability_upgrade_state(world.state, c, nullptr, 7u)), "0");
  EXPECT_EQ(shown(read_ability_upgrade_state(world.state, c, nullptr, std::nullopt)),
            "invalid ID in m_PlayerDataGlobal.m_vecAbilityUpgradeState.1.m_ItemID");
  world.set(c, "m_PlayerDataGlobal.m_vecAbilityUpgradeState", uint64_t{65537});
  EXPECT_EQ(shown(read_ability_upgrade_state(world.state, c, nullptr, 7u)),
            "invalid vector length for m_PlayerDataGlobal.m_vecAbilityUpgradeState");
  Entity& bare = world.player(5, 6);
  EXPECT_EQ(shown(read_ability_upgrade_state(world.state, bare, nullptr, 7u)),
            "missing replay field m_PlayerDataGlobal.m_vecAbilityUpgradeState");
}

}  // namespace
}  // namespace quarn
