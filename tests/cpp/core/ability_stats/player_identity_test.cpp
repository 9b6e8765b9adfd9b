// The players an ability-stat or imbue request reports at a tick, the clocks of their stat
// context, and the imbuements recorded on their controllers, on hand-built replay states.
#include "core/ability_stats/player_identity.h"

#include <gtest/gtest.h>

#include "hero_stat_fixtures.h"

namespace quarn {
namespace {

using testing::HeroStatCatalogBuilder;
using testing::HeroStatWorld;

constexpr std::string_view kHero = "m_PlayerDataGlobal.m_nHeroID";

struct IdentityWorld {
  HeroStatWorld world;

  // A controller in `slot` with a hero and, when given, a Steam ID.
  Entity& controller(uint32_t slot, uint32_t hero, std::optional<uint64_t> steam_id) {
    Entity& c = world.put(slot, "CCitadelPlayerController");
    world.set(c, kHero, hero);
    // Left unset when absent, so such a controller has no m_steamID field at all.
    if (steam_id) world.set(c, "m_steamID", *steam_id);
    return c;
  }

  // (slot, hero id) of each listed player, in order.
  std::vector<std::pair<uint32_t, int64_t>> listed(
      const std::optional<std::vector<uint64_t>>& steam_ids = std::nullopt) {
    auto players = read_player_identity(world.session, steam_ids);
    EXPECT_TRUE(players.ok()) << (players.ok() ? "" : players.error().display());
    std::vector<std::pair<uint32_t, int64_t>> out;
    if (players.ok())
      for (const PlayerIdentity& p : *players) out.emplace_back(p.controller->index, p.hero_id);
    return out;
  }
};

TEST(PlayerIdentity, OrderedBySteamIdThenHeroWithoutSteamIdFirst) {
  IdentityWorld w;
  w.controller(1, 7, 1ull << 63);
  w.controller(2, 9, 5);
  w.controller(3, 3, std::nullopt);
  w.controller(4, 0, 4);  // no hero yet
  w.controller(5, 2, 5);
  w.controller(6, 2, 5);  // same pair: entity order
  w.controller(7, 4, 0);  // a Steam ID of 0 is none
  // Slot 4 is left out; slots 3 and 7 come first, ordered by hero, and 1 << 63 sorts after 5, so
  // Steam IDs compare as unsigned values.
  const std::vector<std::pair<uint32_t, int64_t>> expected = {
      {3, 3}, {7, 4}, {5, 2}, {6, 2}, {2, 9}, {1, 7}};
  EXPECT_EQ(w.listed(), expected);
}

TEST(PlayerIdentity, SteamIdFilter) {
  IdentityWorld w;
  w.controller(1, 7, 11);
  w.controller(2, 8, 12);
  w.controller(3, 9, std::nullopt);
  // The output keeps the usual order, not the filter's; the repeated 12 gives one player and slot
  // 3, with no Steam ID, cannot match. An empty filter lists nobody, unlike no filter.
  EXPECT_EQ(w.listed(std::vector<uint64_t>{12, 11, 12}),
            (std::vector<std::pair<uint32_t, int64_t>>{{1, 7}, {2, 8}}));
  EXPECT_TRUE(w.listed(std::vector<uint64_t>{}).empty());

  w.controller(4, 0, 13);
  struct Case {
    std::vector<uint64_t> steam_ids;
    std::string message;
  };
  // A requested Steam ID fails the call when its player has hero 0, when it is 0, or when no
  // controller has it; with 99 and 13 both failing, the message names 99.
  for (const Case& c : std::vector<Case>{{{11, 13}, "Steam ID 13 has no hero at tick 5000"},
                                         {{0}, "Steam ID 0 has no hero at tick 5000"},
                                         {{99, 13}, "Steam ID 99 has no hero at tick 5000"}}) {
    auto players = read_player_identity(w.world.session, c.steam_ids);
    ASSERT_FALSE(players.ok());
    EXPECT_EQ(players.error().display(), c.message);
  }
}

TEST(PlayerIdentity, ControllerWithoutHeroFieldFailsTheCall) {
  IdentityWorld w;
  w.controller(1, 7, 11);
  // One controller without the hero field fails the whole call, though slot 1 is complete.
  w.world.put(2, "CCitadelPlayerController");
  auto players = read_player_identity(w.world.session, std::nullopt);
  ASSERT_FALSE(players.ok());
  EXPECT_EQ(players.error().display(), "missing replay field m_PlayerDataGlobal.m_nHeroID");
}

TEST(GameStartTime, ReadsTheFirstGameRulesOnly) {
  IdentityWorld w;
  const StatCatalog catalog = HeroStatCatalogBuilder().build();
  Entity& c = w.controller(1, 7, 11);
  std::vector<StatContribution> contributions;
  EXPECT_FALSE(game_start_time(w.world.session, catalog, c, 7, contributions).match_start_time);

  // Only the first rules proxy counts: its integer 90 reads as 90.0 and the later proxy's 12.5 is
  // ignored. The context also takes the controller's Steam ID and the hero id passed in, with
  // baseline and explain off.
  Entity& rules = w.world.put(3, "CCitadelGameRulesProxy");
  w.world.set(rules, "m_pGameRules.m_flGameStartTime", int32_t{90});
  Entity& later = w.world.put(4, "CCitadelGameRulesProxy");
  w.world.set(later, "m_pGameRules.m_flGameStartTime", 12.5f);
  PlayerStatContext context = game_start_time(w.world.session, catalog, c, 7, contributions);
  EXPECT_EQ(context.match_start_time, 90.0);
  EXPECT_EQ(context.steam_id, 11u);
  EXPECT_EQ(context.hero_id, 7);
  EXPECT_FALSE(context.baseline);
  EXPECT_FALSE(context.explain);

  // A start time that is not finite leaves the context without one.
  w.world.set(rules, "m_pGameRules.m_flGameStartTime", std::numeric_limits<float>::infinity());
  EXPECT_FALSE(game_start_time(w.world.session, catalog, c, 7, contributions).match_start_time);
}

// FieldValue members let a test write IDs of any field type, floats and out-of-range integers
// included.
struct Imbuement {
  FieldValue item;
  std::vector<FieldValue> abilities;
};

// The controller's imbuement vector from the listed elements (the count given apart when set).
Entity& imbuing_controller(IdentityWorld& w, const std::vector<Imbuement>& imbuements,
                           std::optional<FieldValue> count = std::nullopt) {
  Entity& c = w.controller(1, 7, 11);
  const std::string field = "m_PlayerDataGlobal.m_vecImbuements";
  w.world.set(c, field, count.value_or(static_cast<uint64_t>(imbuements.size())));
  for (size_t i = 0; i < imbuements.size(); ++i) {
    const std::string element = field + "." + std::to_string(i);
    w.world.set(c, element + ".m_SourceItemID", imbuements[i].item);
    w.world.set_vector(c, element + ".m_vecImbuedAbilities", imbuements[i].abilities);
  }
  return c;
}

TEST(ReadImbuements, PairsAscendingEachOnce) {
  IdentityWorld w;
  // The second 20 → 3 pair and item 30, which lists no ability, add nothing; 4294967295 still
  // fits, and the floats -0.0 and 2.0 read as IDs 0 and 2, which sort first.
  const Entity& c = imbuing_controller(
      w, {{uint32_t{20}, {uint32_t{5}, uint32_t{3}}},
          {uint32_t{10}, {uint64_t{4294967295u}}},
          {uint32_t{20}, {uint32_t{3}}},
          {uint32_t{30}, {}},
          {-0.0f, {2.0f}}});
  auto pairs = read_imbuements(w.world.session, c);
  ASSERT_TRUE(pairs.ok()) << pairs.error().display();
  const ImbuementSet expected = {{0, 2}, {10, 4294967295u}, {20, 3}, {20, 5}};
  EXPECT_EQ(*pairs, expected);
}

TEST(ReadImbuements, TheFirstBadCountOrIdFails) {
  const std::string field = "m_PlayerDataGlobal.m_vecImbuements";
  struct Case {
    std::vector<Imbuement> imbuements;
    std::optional<FieldValue> count;
    std::string message;
  };
  // A length of 65536 passes the check and fails only at the missing first element, while 65537, a
  // negative length and 3.5 are rejected; 4294967296 is too large for an ID, 2.5 and -1.0 are not
  // valid IDs, and the bad item at index 1 is reported after index 0 reads fine.
  const std::vector<Case> cases = {
      {{}, uint64_t{65537}, "invalid vector length for " + field},
      {{}, int32_t{-1}, "invalid vector length for " + field},
      {{}, 3.5f, "invalid vector length for " + field},
      {{}, uint64_t{65536}, "missing replay field " + field + ".0.m_SourceItemID"},
      {{{uint64_t{4294967296ull}, {}}}, std::nullopt, "invalid ID in " + field + ".0.m_SourceItemID"},
      {{{uint32_t{1}, {2.5f}}}, std::nullopt,
       "invalid ID in " + field + ".0.m_vecImbuedAbilities.0"},
      {{{uint32_t{1}, {}}, {-1.0f, {}}}, std::nullopt, "invalid ID in " + field + ".1.m_SourceItemID"},
  };
  for (const Case& c : cases) {
    IdentityWorld w;
    const Entity& controller = imbuing_controller(w, c.imbuements, c.count);
    auto pairs = read_imbuements(w.world.session, controller);
    ASSERT_FALSE(pairs.ok()) << c.message;
    EXPECT_EQ(pairs.error().display(), c.message);
  }
  IdentityWorld w;
  // A controller with no imbuement vector at all reports the vector's own field as missing.
  auto missing = read_imbuements(w.world.session, w.controller(1, 7, 11));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "missing replay field " + field);
}

}  // namespace
}  // namespace quarn
