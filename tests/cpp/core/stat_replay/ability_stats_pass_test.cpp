// The ability-stat and imbue visitors on a hand-built replay state: the abilities reported per
// player (signature slots, items, requested ones), the unresolved rows of players whose inputs
// fail, the imbuement bindings and their imbue-only effects, and the failures that end a request.
#include "core/stat_replay/ability_stats_pass.h"

#include <gtest/gtest.h>

#include "core/ability_stats/bound_abilities.h"
#include "core/stat_replay/imbues_pass.h"
#include "core/stat_replay/lifetime_updates.h"
#include "hero_stat_fixtures.h"

namespace quarn {
namespace {

using testing::HeroStatCatalogBuilder;
using testing::HeroStatWorld;

// Both appear in decimal in the strict error texts below.
constexpr uint64_t kSteamId = 76561198000000001ull;
constexpr int32_t kTick = 5000;

// Hero 1's slots: 11, 12 (not owned), 14 (the ultimate) and a name the catalog lacks; the pawn
// owns 11, 13 and 14, the controller holds item 20 (twice) and imbues 11 and 13 with item 20 and
// 13 with the unknown item 99.
StatCatalog pass_catalog() {
  // Item 20 has a cooldown reduction of 5 with no filter, and four OnlyIfImbued entries: a range
  // of 25 with property and path, a fire rate of 3 without them, a radius with no value, and a
  // value with no stat. It also has a range of 9 with the None filter. The imbue tests expect
  // exactly the four OnlyIfImbued entries as effects.
  return HeroStatCatalogBuilder()
      .hero(1, "hero_one",
            R"({"m_mapBoundAbilities":{"ESlot_Weapon_Primary":"weapon_one",
                "ESlot_Signature_1":"ability_eleven","ESlot_Signature_2":"ability_twelve",
                "ESlot_Signature_3":"ability_gone","ESlot_Signature_4":"ability_fourteen",
                "ESlot_Signature_40":"ability_thirteen"}})")
      .hero(2, "hero_two", R"({"m_mapBoundAbilities":{"ESlot_Signature_1":"ability_twelve"}})")
      .ability(10, "weapon_one", "{}")
      .ability(11, "ability_eleven", "{}")
      .ability(12, "ability_twelve", "{}")
      .ability(13, "ability_thirteen", "{}")
      .ability(14, "ability_fourteen", "{}")
      .ability(20, "item_twenty", R"({"m_eAbilityType":"EAbilityType_Item"})",
               R"([{"stat":"MODIFIER_VALUE_COOLDOWN_REDUCTION_PERCENTAGE","value":5,
                    "usage_flags":"IntrinsicallyProvidedInAbility"},
                   {"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":25,"property_name":"Range",
                    "apply_filter":"EApplyFilter_OnlyIfImbued","usage_flags":"IntrinsicallyProvidedInAbility",
                    "definition_path":"abilities/item_twenty/m_mapAbilityProperties/Range"},
                   {"stat":"MODIFIER_VALUE_FIRE_RATE","value":3,"apply_filter":"EApplyFilter_OnlyIfImbued"},
                   {"stat":"MODIFIER_VALUE_TECH_RADIUS_PERCENT","apply_filter":"EApplyFilter_OnlyIfImbued"},
                   {"value":1,"apply_filter":"EApplyFilter_OnlyIfImbued"},
                   {"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":9,"apply_filter":"EApplyFilter_None"}])")
      .build();
}

// Members initialise in declaration order, so world must stay first: controller refers into it and
// the constructor writes through both.
struct PassWorld {
  HeroStatWorld world;
  StatCatalog catalog = pass_catalog();
  Entity& controller = world.player(1, 2);

  // Item 20 is upgraded twice to check that duplicates give one row. Ability entities 5, 6 and 7
  // carry ids 11, 13 and 14 and entity 2's ability vector lists them, so 12 is the signature slot
  // not owned.
  PassWorld() {
    world.set(controller, "m_steamID", kSteamId);
    world.set(controller, "m_PlayerDataGlobal.m_nHeroID", 1u);
    world.set_vector(controller, "m_PlayerDataGlobal.m_vecUpgrades", {uint32_t{20}, uint32_t{20}});
    // The stat-viewer and dynamic-ability vectors are given length zero.
    world.set(controller, "m_PlayerDataGlobal.m_vecStatViewerModifierValues", uint64_t{0});
    world.set(controller, "m_PlayerDataGlobal.m_vecDynamicAbilityValues", uint64_t{0});
    imbue({{20, {11, 13}}, {99, {13}}});
    world.ability(5, 11);
    world.ability(6, 13);
    world.ability(7, 14);
    world.set_vector(world.at(2), "m_CCitadelAbilityComponent.m_vecAbilities",
                     {uint32_t{5}, uint32_t{6}, uint32_t{7}});
  }

  // The length is written first, then each element's source item and imbued abilities under
  // "field.i". A later call with fewer entries leaves older elements beyond the new length in
  // place. AMissingAbilityStillListsTheItemsEffects expects only the new length to count.
  void imbue(const std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& imbuements) {
    const std::string field = "m_PlayerDataGlobal.m_vecImbuements";
    world.set(controller, field, static_cast<uint64_t>(imbuements.size()));
    for (size_t i = 0; i < imbuements.size(); ++i) {
      const std::string element = field + "." + std::to_string(i);
      world.set(controller, element + ".m_SourceItemID", imbuements[i].first);
      std::vector<FieldValue> abilities(imbuements[i].second.begin(), imbuements[i].second.end());
      world.set_vector(controller, element + ".m_vecImbuedAbilities", abilities);
    }
  }

  // Each call builds a fresh modifier table, clock keys and lifetimes from the world, with kTick
  // as the only requested tick. done is shared across visits, so a second visit at that tick adds
  // nothing, which the once-per-tick checks rely on. Visits must return ok; a failure reaches the
  // caller only through error.
  template <class Calculator, class Visit>
  std::optional<CoreError> replay(Calculator& calculator, Visit visit, int visits) {
    std::optional<CoreError> error;
    ActiveModifierTable table;
    const SimulationClockKeys keys = resolve_simulation_clock_keys(world.state);
    ModifierLifetimes lifetimes = build_modifier_lifetimes(world.state, catalog, table);
    const std::vector<int32_t> requested = {kTick};
    DoneTicks done(requested);
    ReplayContext<Calculator> context{table, keys, lifetimes, catalog, error, requested, done,
                                      calculator};
    for (int i = 0; i < visits; ++i) EXPECT_TRUE(visit(context, world.session).ok());
    return error;
  }

  struct AbilityRun {
    AbilityStatReport report;
    std::optional<CoreError> error;
    // No error gives an empty string, so comparing with an empty string also checks success.
    std::string error_text() const { return error ? error->display() : ""; }
    // (ability id, stat, status) of each row.
    std::vector<std::tuple<std::optional<uint32_t>, AbilityStat, std::string_view>> rows() const {
      std::vector<std::tuple<std::optional<uint32_t>, AbilityStat, std::string_view>> out;
      for (const auto& row : report.rows) out.emplace_back(row.ability_id, row.stat, row.status);
      return out;
    }
  };
  // The report's rows as the calculator hands them on: the unresolved players' made in their
  // places.
  AbilityRun abilities(const AbilityStatRequest& request, int visits = 1) {
    AbilityRun run;
    // The calculator writes into run.report directly.
    AbilityStatCalculator calculator{request, catalog, run.report};
    run.error = replay(calculator, ability_stats_visitor, visits);
    std::vector<AbilityStatRow> rows;
    // The callback returns true every time, so every chunk is collected, including those past a
    // stretch's end.
    for_each_row_chunk(run.report, catalog, request, [&](std::span<const AbilityStatRow> chunk) {
      rows.insert(rows.end(), chunk.begin(), chunk.end());
      return true;
    });
    run.report.rows = std::move(rows);
    // unresolved is cleared so that only the merged rows remain for the checks.
    run.report.unresolved.clear();
    return run;
  }

  struct ImbueRun {
    ImbueReport report;
    std::optional<CoreError> error;
  };
  ImbueRun imbues(const ImbueRequest& request, int visits = 1) {
    ImbueRun run;
    ImbueCalculator calculator{request, catalog, run.report};
    // Imbue reports are read as the calculator left them, with no chunk merging.
    run.error = replay(calculator, imbues_visitor, visits);
    return run;
  }
};

// Non-strict by default, so a player whose inputs fail gives unresolved rows instead of ending the
// request.
AbilityStatRequest request(std::vector<AbilityStat> stats = {AbilityStat::CooldownReduction}) {
  AbilityStatRequest r;
  r.ticks = {kTick};
  r.stats = std::move(stats);
  r.strict = false;
  return r;
}

using Row = std::tuple<std::optional<uint32_t>, AbilityStat, std::string_view>;
constexpr AbilityStat kCooldown = AbilityStat::CooldownReduction;
constexpr AbilityStat kItemCooldown = AbilityStat::ItemCooldownReduction;

TEST(BoundAbilities, SignatureSlots) {
  const StatCatalog catalog = pass_catalog();
  const JsonValue* slots = catalog.heroes_by_id.at(1).definition.find("m_mapBoundAbilities");
  // Slots come in slot-number order (1, 2, 4, then 40). ability_gone is dropped because the
  // catalog lacks it, and the weapon slot is left out.
  EXPECT_EQ(signature_abilities(catalog, slots), (std::vector<uint32_t>{11, 12, 14, 13}));
  const BoundAbilityMap expected = {{11, false}, {12, false}, {13, false}, {14, true}};
  EXPECT_EQ(bound_ability_map(catalog, slots), expected) << "only ESlot_Signature_4 is the ultimate";
  // No slot object yields no abilities.
  EXPECT_TRUE(signature_abilities(catalog, nullptr).empty());
}

TEST(BoundAbilities, ReportedAbilitiesOfAPlayer) {
  struct Case {
    bool include_items;
    std::optional<std::vector<uint32_t>> abilities;
    std::vector<uint32_t> reported;
  };
  // Without a list, the owned signature abilities come out (12 is not owned), plus held items when
  // asked. A list is sorted and deduplicated and keeps only what the player holds, so {20, 13, 12,
  // 20} gives {13, 20} even without include_items. An empty list gives no rows.
  const std::vector<Case> cases = {
      {false, std::nullopt, {11, 13, 14}},
      {true, std::nullopt, {11, 13, 14, 20}},
      {false, std::vector<uint32_t>{20, 13, 12, 20}, {13, 20}},
      {true, std::vector<uint32_t>{}, {}},
  };
  for (const Case& c : cases) {
    PassWorld w;
    AbilityStatRequest r = request();
    r.include_items = c.include_items;
    r.abilities = c.abilities;
    // Two visits at the one tick must still give one row per ability.
    const auto run = w.abilities(r, 2);
    ASSERT_FALSE(run.error) << run.error_text();
    std::vector<uint32_t> reported;
    for (const auto& row : run.report.rows) reported.push_back(row.ability_id.value());
    EXPECT_EQ(reported, c.reported) << "one row per ability, computed once per tick";
  }
}

TEST(BoundAbilities, ImbuedAndUltimateBonuses) {
  PassWorld w;
  AbilityStatRequest r = request({kCooldown, kItemCooldown, AbilityStat::RangeBonus});
  r.include_items = true;
  const auto run = w.abilities(r);
  ASSERT_FALSE(run.error) << run.error_text();
  const std::vector<Row> rows = run.rows();
  // Rows run by ability id, then by stat in request order. Cooldown reduction does not apply to
  // the item, and item cooldown reduction applies only to it. Every range row is partial because
  // of item 20's unresolved contributions.
  const std::vector<Row> expected = {
      {11, kCooldown, "calculated"}, {11, kItemCooldown, "not_applicable"},
      {11, AbilityStat::RangeBonus, "partial"},
      {13, kCooldown, "calculated"}, {13, kItemCooldown, "not_applicable"},
      {13, AbilityStat::RangeBonus, "partial"},
      {14, kCooldown, "calculated"}, {14, kItemCooldown, "not_applicable"},
      {14, AbilityStat::RangeBonus, "partial"},
      {20, kCooldown, "not_applicable"}, {20, kItemCooldown, "calculated"},
      {20, AbilityStat::RangeBonus, "partial"}};
  EXPECT_EQ(rows, expected);
  std::vector<double> range;
  for (const auto& row : run.report.rows)
    if (row.stat == AbilityStat::RangeBonus) range.push_back(*row.value);
  // Only 11 and 13, imbued by item 20, get its range of 25; the unfiltered range of 9 adds to none
  // of the rows.
  EXPECT_EQ(range, (std::vector<double>{25, 25, 0, 0})) << "the item imbues 11 and 13";
  EXPECT_EQ(run.report.rows[2].diagnostic,
            "item_twenty: stat property has no modifier binding; item_twenty: unresolved "
            "contribution");
  // 5 matches item 20's unfiltered cooldown reduction, the catalog's only cooldown entry.
  EXPECT_EQ(run.report.rows[0].value, 5.0);
  EXPECT_EQ(run.report.rows[0].steam_id, kSteamId);
  EXPECT_EQ(run.report.rows[0].hero_id, 1);
  EXPECT_EQ(run.report.rows[0].tick, kTick);
}

TEST(BoundAbilities, PlayersWhoseInputsFail) {
  {
    PassWorld w;
    // This handle leaves the player with no current pawn, as the diagnostic below shows.
    w.world.set(w.controller, "m_hPawn", uint32_t{0x3fff});
    AbilityStatRequest r = request({kCooldown, AbilityStat::DurationBonus});
    const auto run = w.abilities(r);
    ASSERT_FALSE(run.error) << run.error_text();
    // Without a pawn, each signature slot the catalog resolves gets unresolved rows, 12 included
    // and ability_gone left out, and names still come from the catalog.
    const std::vector<Row> expected = {
        {11, kCooldown, "unresolved"}, {11, AbilityStat::DurationBonus, "unresolved"},
        {12, kCooldown, "unresolved"}, {12, AbilityStat::DurationBonus, "unresolved"},
        {13, kCooldown, "unresolved"}, {13, AbilityStat::DurationBonus, "unresolved"},
        {14, kCooldown, "unresolved"}, {14, AbilityStat::DurationBonus, "unresolved"}};
    EXPECT_EQ(run.rows(), expected) << "every signature slot, owned or not";
    EXPECT_EQ(run.report.rows[0].diagnostic, "player has no current pawn");
    EXPECT_EQ(run.report.rows[2].ability_name, "ability_twelve");

    // Every requested ability once, in id order, whether the replay shows him holding it (item
    // 20), his hero's record names it (11) or the catalog does not know it (77).
    r.abilities = std::vector<uint32_t>{77, 20, 11, 77};
    const auto listed = w.abilities(r);
    EXPECT_EQ(listed.rows(), (std::vector<Row>{{11, kCooldown, "unresolved"},
                                               {11, AbilityStat::DurationBonus, "unresolved"},
                                               {20, kCooldown, "unresolved"},
                                               {20, AbilityStat::DurationBonus, "unresolved"},
                                               {77, kCooldown, "unresolved"},
                                               {77, AbilityStat::DurationBonus, "unresolved"}}));
    EXPECT_EQ(listed.report.rows[0].ability_name, "ability_eleven");
    EXPECT_EQ(listed.report.rows[2].ability_name, "item_twenty");
    EXPECT_EQ(listed.report.rows[4].ability_name, std::nullopt);

    r.abilities.reset();
    // Held items come from the controller's upgrades, so item 20 is listed even without a pawn.
    r.include_items = true;
    std::vector<std::optional<uint32_t>> with_items;
    for (const auto& row : w.abilities(r).report.rows)
      if (row.stat == kCooldown) with_items.push_back(row.ability_id);
    EXPECT_EQ(with_items, (std::vector<std::optional<uint32_t>>{11, 12, 13, 14, 20}))
        << "the items he holds when asked for";
    r.include_items = false;

    // Strict mode turns the player's first failure into the request's error, prefixed with tick,
    // Steam ID and hero.
    r.strict = true;
    EXPECT_EQ(w.abilities(r).error_text(),
              "tick 5000 player 76561198000000001 hero 1: player has no current pawn");
  }
  {
    PassWorld w;
    // A float where the imbuement count belongs makes the length invalid, and the player's
    // cooldown rows turn unresolved though no range stat was asked for.
    w.world.set(w.controller, "m_PlayerDataGlobal.m_vecImbuements", 1.5f);
    AbilityStatRequest r = request();
    const auto run = w.abilities(r);
    ASSERT_FALSE(run.error) << run.error_text();
    EXPECT_EQ(run.rows(), (std::vector<Row>{{11, kCooldown, "unresolved"},
                                            {12, kCooldown, "unresolved"},
                                            {13, kCooldown, "unresolved"},
                                            {14, kCooldown, "unresolved"}}));
    EXPECT_EQ(run.report.rows[0].diagnostic,
              "invalid vector length for m_PlayerDataGlobal.m_vecImbuements");
    r.strict = true;
    EXPECT_EQ(w.abilities(r).error_text(),
              "tick 5000 player 76561198000000001 hero 1: invalid vector length for "
              "m_PlayerDataGlobal.m_vecImbuements");
  }
}

// The rows of a range of abilities, made a stretch at a time in their place, are those of its
// list: whichever way the range runs, at the top of the ids and across a stretch's end.
TEST(BoundAbilities, APlayerWhoseInputsFailAnswersARangeAsItsList) {
  PassWorld w;
  w.world.set(w.controller, "m_hPawn", uint32_t{0x3fff});
  AbilityStatRequest r = request({kCooldown, AbilityStat::DurationBonus, AbilityStat::RadiusBonus});
  using Whole = std::tuple<int32_t, std::optional<uint64_t>, int64_t, std::optional<uint32_t>,
                           std::optional<std::string>, AbilityStat, std::optional<double>,
                           std::string_view, std::string_view, std::optional<std::string>>;
  // Each call rewrites r.abilities and reruns the whole pass, collecting every row field so that
  // the range and list answers are compared in full.
  const auto rows_of = [&](IdList<uint32_t> abilities) {
    r.abilities = std::move(abilities);
    std::vector<Whole> rows;
    for (const AbilityStatRow& row : w.abilities(r).report.rows)
      rows.emplace_back(row.tick, row.steam_id, row.hero_id, row.ability_id, row.ability_name,
                        row.stat, row.value, row.ruleset, row.status, row.diagnostic);
    return rows;
  };
  // Expands a range into the explicit list of its items.
  const auto list_of = [](const IdList<uint32_t>& range) {
    return IdList<uint32_t>(range.items());
  };
  // Bounds are inclusive: (20, 26, 3) is 20, 23 and 26, and the fourth range counts down from the
  // largest uint32 value.
  const IdList<uint32_t> ranges[] = {
      IdList<uint32_t>::progression(9, 14, 1),   // 11 to 14 named, 9 and 10 unknown
      IdList<uint32_t>::progression(14, 9, 1),   // the same, counting down
      IdList<uint32_t>::progression(20, 26, 3),
      IdList<uint32_t>::progression(4294967295u, 4294967292u, 1),
      IdList<uint32_t>::progression(0, 1499, 1),  // 4500 rows: past a stretch's end
      IdList<uint32_t>(),  // an empty range
  };
  for (size_t i = 0; i < std::size(ranges); ++i) {
    const std::vector<Whole> rows = rows_of(ranges[i]);
    // Three stats give three rows per id.
    EXPECT_EQ(rows.size(), ranges[i].size() * 3) << "range " << i;
    EXPECT_EQ(rows, rows_of(list_of(ranges[i]))) << "range " << i;
  }
  // A descending range still yields rows in id order: row 0 is id 9, which the catalog lacks, and
  // row 6 is id 11, after three rows each for 9 and 10.
  EXPECT_EQ(std::get<4>(rows_of(IdList<uint32_t>::progression(14, 9, 1))[0]), std::nullopt);
  EXPECT_EQ(std::get<4>(rows_of(IdList<uint32_t>::progression(14, 9, 1))[6]), "ability_eleven");
}

TEST(BoundAbilities, AHeroTheCatalogLacksFailsItsPlayerAloneUnlessStrict) {
  // A bot without a Steam ID, sorted before the player, plays a hero id the catalog lacks (and
  // a negative one, which the replay may hold). His pawn holds abilities 13 and 31 (which the
  // catalog lacks too) and item 20, or nothing the replay shows.
  using HeroRow = std::tuple<int64_t, std::optional<uint32_t>, std::string_view>;
  struct Case {
    bool bot_holds;
    std::optional<std::vector<uint32_t>> abilities;
    bool include_items;
    bool strict;
    std::vector<HeroRow> rows;
    std::string error;
  };
  const std::vector<HeroRow> player_rows = {
      {1, 11, "calculated"}, {1, 13, "calculated"}, {1, 14, "calculated"}};
  // The bot sorts first, so his rows precede the player's three calculated ones.
  auto with_player = [&](std::vector<HeroRow> bot) {
    bot.insert(bot.end(), player_rows.begin(), player_rows.end());
    return bot;
  };
  // Without include_items, the bot's held item 20 is left out, and his doubled entity 15 gives one
  // row for 13. With it, he gets 20 and the player's 20 is not_applicable for cooldown. Holding
  // nothing gives a single row with no ability id. A listed id gives the bot a row held or not,
  // while the player gets rows only for what he holds.
  const std::vector<Case> cases = {
      {true, std::nullopt, false, false,
       with_player({{-7, 13, "unresolved"}, {-7, 31, "unresolved"}}), ""},
      {true, std::nullopt, true, false,
       {{-7, 13, "unresolved"}, {-7, 20, "unresolved"}, {-7, 31, "unresolved"},
        {1, 11, "calculated"}, {1, 13, "calculated"}, {1, 14, "calculated"},
        {1, 20, "not_applicable"}},
       ""},
      {false, std::nullopt, false, false, with_player({{-7, std::nullopt, "unresolved"}}), ""},
      {true, std::vector<uint32_t>{13}, false, false,
       {{-7, 13, "unresolved"}, {1, 13, "calculated"}}, ""},
      // A listed ability gives the bot a row whether he holds it or not.
      {true, std::vector<uint32_t>{12}, false, false, {{-7, 12, "unresolved"}}, ""},
      {false, std::vector<uint32_t>{13}, false, false,
       {{-7, 13, "unresolved"}, {1, 13, "calculated"}}, ""},
      {true, std::vector<uint32_t>{77, 31, 13, 31}, false, false,
       {{-7, 13, "unresolved"}, {-7, 31, "unresolved"}, {-7, 77, "unresolved"},
        {1, 13, "calculated"}}, ""},
      {true, std::nullopt, false, true, {}, "tick 5000 player without a Steam ID hero -7: missing hero -7"},
  };
  for (const Case& c : cases) {
    PassWorld w;
    // Controller 8 with pawn 9, given a hero id the catalog lacks.
    Entity& bot = w.world.player(8, 9);
    w.world.set(bot, "m_PlayerDataGlobal.m_nHeroID", int32_t{-7});
    if (c.bot_holds) {
      w.world.ability(15, 13);
      w.world.ability(16, 31);
      w.world.ability(17, 20);
      w.world.set_vector(w.world.at(9), "m_CCitadelAbilityComponent.m_vecAbilities",
                         {uint32_t{15}, uint32_t{16}, uint32_t{17}, uint32_t{15}});
    }
    AbilityStatRequest r = request();
    r.abilities = c.abilities;
    r.include_items = c.include_items;
    r.strict = c.strict;
    const auto run = w.abilities(r);
    EXPECT_EQ(run.error_text(), c.error);
    std::vector<HeroRow> rows;
    for (const auto& row : run.report.rows) rows.emplace_back(row.hero_id, row.ability_id, row.status);
    // Strict runs are checked only by their error text.
    if (!c.strict) {
      EXPECT_EQ(rows, c.rows) << c.bot_holds << " " << c.include_items;
    }
    // Each bot row carries the missing-hero diagnostic, and an ability name exactly when the
    // catalog knows the id: 13 and 20 have one, 31 and 77 do not.
    for (const auto& row : run.report.rows) {
      if (row.hero_id == -7) {
        EXPECT_EQ(row.diagnostic, "missing hero -7");
        EXPECT_EQ(row.ability_name.has_value(),
                  row.ability_id && w.catalog.abilities_by_id.contains(*row.ability_id));
      }
    }
  }
}

// Steam ID 5 matches no player: the pass still replays, then fails and leaves no rows.
TEST(AbilityStatsPass, SteamIdFilterFailsAfterTheReplay) {
  PassWorld w;
  AbilityStatRequest r = request();
  r.steam_ids = std::vector<uint64_t>{kSteamId, 5};
  const auto run = w.abilities(r);
  EXPECT_EQ(run.error_text(), "Steam ID 5 has no hero at tick 5000");
  EXPECT_TRUE(run.report.rows.empty());
}

TEST(ImbuesPass, BindingsAndTheirImbueOnlyEffects) {
  PassWorld w;
  // Two visits with no Steam ID filter.
  const auto run = w.imbues(ImbueRequest{{kTick}, std::nullopt}, 2);
  ASSERT_FALSE(run.error) << run.error->display();
  const auto& bindings = run.report.bindings;
  // The bindings are item 20 on 11, item 20 on 13 and item 99 on 13, in the order written.
  ASSERT_EQ(bindings.size(), 3u) << "computed once per tick";
  EXPECT_EQ(std::make_tuple(bindings[0].item_id, bindings[0].ability_id, bindings[0].status),
            std::make_tuple(20u, 11u, std::string_view("recorded")));
  EXPECT_EQ(bindings[0].item_name, "item_twenty");
  EXPECT_EQ(bindings[0].ability_name, "ability_eleven");
  EXPECT_FALSE(bindings[0].diagnostic);
  EXPECT_EQ(bindings[0].steam_id, kSteamId);
  EXPECT_EQ(bindings[0].hero_id, 1);
  EXPECT_EQ(std::make_tuple(bindings[2].item_id, bindings[2].ability_id, bindings[2].status),
            std::make_tuple(99u, 13u, std::string_view("unresolved")));
  // The catalog lacks item 99, so that binding has no name and is unresolved.
  EXPECT_FALSE(bindings[2].item_name);
  EXPECT_EQ(bindings[2].diagnostic, "imbue is recorded; catalog source or target is missing");

  const auto& effects = run.report.effects;
  // The 99 binding contributes no effects, and the unfiltered range of 9 is not an effect.
  ASSERT_EQ(effects.size(), 8u) << "four imbue-only changes for each of the item's two bindings";
  EXPECT_EQ(effects[0].binding.ability_id, 11u);
  EXPECT_EQ(effects[0].stat, "MODIFIER_VALUE_TECH_RANGE_PERCENT");
  EXPECT_EQ(effects[0].property_name, "Range");
  EXPECT_EQ(effects[0].value, 25.0);
  EXPECT_EQ(effects[0].unit, "%");
  EXPECT_EQ(effects[0].source, "item_twenty");
  EXPECT_EQ(effects[0].definition_path, "abilities/item_twenty/m_mapAbilityProperties/Range");
  EXPECT_EQ(effects[0].binding.status, "recorded");
  EXPECT_EQ(effects[1].unit, std::nullopt) << "fire rate is no ability-stat percentage";
  // Without its own definition_path, an effect falls back to the item's path.
  EXPECT_EQ(effects[1].definition_path, "abilities/item_twenty");
  EXPECT_EQ(effects[2].binding.status, "unresolved") << "no value to scale";
  EXPECT_FALSE(effects[2].value);
  EXPECT_EQ(effects[2].binding.diagnostic, "unresolved stat value in item_twenty");
  EXPECT_EQ(effects[2].unit, "%");
  EXPECT_FALSE(effects[3].stat);
  EXPECT_EQ(effects[3].unit, std::nullopt);
  // Effects 4 to 7 repeat the same entries for ability 13.
  EXPECT_EQ(effects[4].binding.ability_id, 13u);
}

TEST(ImbuesPass, AMissingAbilityStillListsTheItemsEffects) {
  PassWorld w;
  // Rewrites the imbuement list to one binding of item 20 on ability 404, which the catalog lacks.
  w.imbue({{20, {404}}});
  const auto run = w.imbues(ImbueRequest{{kTick}, std::nullopt});
  ASSERT_EQ(run.report.bindings.size(), 1u);
  EXPECT_EQ(run.report.bindings[0].status, "unresolved");
  EXPECT_FALSE(run.report.bindings[0].ability_name);
  ASSERT_EQ(run.report.effects.size(), 4u);
  EXPECT_EQ(run.report.effects[0].binding.status, "unresolved");
  EXPECT_EQ(run.report.effects[0].binding.diagnostic,
            "imbue is recorded; catalog source or target is missing");
  // An unknown target still gets the item's effects with their values; only the binding's status
  // and diagnostic change.
  EXPECT_EQ(run.report.effects[0].value, 25.0);
}

TEST(ImbuesPass, FailuresEndTheRequest) {
  {
    PassWorld w;
    // A negative float as the source item id is rejected and ends the whole request, not just one
    // player's row.
    w.world.set(w.controller, "m_PlayerDataGlobal.m_vecImbuements.0.m_SourceItemID", -2.0f);
    const auto run = w.imbues(ImbueRequest{{kTick}, std::nullopt});
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.error->display(),
              "invalid ID in m_PlayerDataGlobal.m_vecImbuements.0.m_SourceItemID");
  }
  {
    PassWorld w;
    // An empty Steam ID filter selects no one: no error and no bindings.
    const auto run = w.imbues(ImbueRequest{{kTick}, std::vector<uint64_t>{}});
    EXPECT_FALSE(run.error);
    EXPECT_TRUE(run.report.bindings.empty());
  }
}

}  // namespace
}  // namespace quarn
