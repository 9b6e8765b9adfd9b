/*
 * Tests spirit power, spirit scaling of hero base stats, and fire rate. Each is computed from a
 * small catalog built by spirit_builder and a fresh Spirit fixture. Spirit ties one catalog, a
 * world with player 1 and pawn 2, the player's inputs at level 2, and a context that records
 * contributions, so each test case works on its own state. The assertions check both the numeric
 * result and the ordered kind:value list in context.contributions. That list shows the stage where
 * each value entered and the order in which the computations call one another.
 */
#include "core/hero_stats/fire_rate.h"
#include "core/hero_stats/spirit_power.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/hero_stats/hero_stat_error.h"
#include "hero_stat_fixtures.h"

namespace quarn {
namespace {

using testing::active_modifier;
using testing::ContextHolder;
using testing::HeroStatCatalogBuilder;
using testing::HeroStatWorld;
using testing::InputsHolder;

// Value types: 1 flat spirit, 2 percent spirit, 3 fire rate, 4 fire-rate slow.
HeroStatCatalogBuilder spirit_builder() {
  // Hero 1 gives spirit base 20, a level-up bonus of 2 per standard level (4 at level 2), and a
  // tech purchase bonus of 6, so its spirit is 30 with no other inputs. Its EFireRate starting
  // value is a string, and its scaling table holds one valid entry plus entries with an
  // unsupported stat, no coefficient, and a zero coefficient. Hero 2 has a non-numeric spirit base
  // and a string stamina. Hero 3 scales fire rate by -1 per spirit point.
  return HeroStatCatalogBuilder()
      .hero(1, "hero_spirit",
            R"({"m_mapStartingStats":{"ETechPower":20,"EStamina":3,"EFireRate":"x"},
                "m_mapLevelInfo":{"1":{"m_bUseStandardUpgrade":true},"2":{"m_bUseStandardUpgrade":true}},
                "m_mapStandardLevelUpUpgrades":{"MODIFIER_VALUE_TECH_POWER":2},
                "m_MapModCostBonuses":{"EItemSlotType_Tech":[{"nGoldThreshold":0,"flBonus":6}]},
                "m_mapScalingStats":{"EStamina":{"eScalingStat":"ETechPower","flScale":0.02},
                  "EFireRate":{"eScalingStat":"ETechPower","flScale":0.5},
                  "EBad":{"eScalingStat":"EWeaponPower","flScale":1},
                  "ENoScale":{"eScalingStat":"ETechPower"},
                  "EZero":{"eScalingStat":"ETechPower","flScale":0}}})")
      .hero(2, "hero_plain", R"({"m_mapStartingStats":{"ETechPower":true,"EStamina":"3.5"},
                                 "m_mapLevelInfo":{}})")
      .hero(3, "hero_slow", R"({"m_mapLevelInfo":{},
                                "m_mapScalingStats":{"EFireRate":{"eScalingStat":"ETechPower","flScale":-1}},
                                "m_mapStartingStats":{"ETechPower":10}})")
      .ability(20, "ability_focus", "{}",
               R"([{"stat":"MODIFIER_VALUE_TECH_POWER","value":5,"usage_flags":"IntrinsicallyProvidedInAbility"},
                   {"stat":"MODIFIER_VALUE_FIRE_RATE_SLOW","value":0,"usage_flags":"IntrinsicallyProvidedInAbility"}])")
      .modifier("modifier_percent", "modifiers/percent", 90, std::nullopt, "{}",
                R"([{"stat":"MODIFIER_VALUE_TECH_POWER_PERCENT","value":20}])")
      .modifier("modifier_post", "modifiers/post", 91, std::nullopt, "{}",
                R"([{"stat":"MODIFIER_VALUE_TECH_POWER","value":3,"calculation_stage":"post_multiplier"}])")
      .modifier("modifier_final", "modifiers/final", 92, std::nullopt, "{}",
                R"([{"stat":"MODIFIER_VALUE_TECH_POWER","value":3,"calculation_stage":"final"}])")
      .modifier("modifier_stage_number", "modifiers/stage", 93, std::nullopt, "{}",
                R"([{"stat":"MODIFIER_VALUE_TECH_POWER","value":3,"calculation_stage":2}])")
      .modifier("modifier_crush", "modifiers/crush", 94, std::nullopt, "{}",
                R"([{"stat":"MODIFIER_VALUE_TECH_POWER_PERCENT","value":-100.5}])")
      .value_type(1, "MODIFIER_VALUE_TECH_POWER")
      .value_type(2, "MODIFIER_VALUE_TECH_POWER_PERCENT")
      .value_type(3, "MODIFIER_VALUE_FIRE_RATE")
      .value_type(4, "MODIFIER_VALUE_FIRE_RATE_SLOW");
}

// Members are initialised in declaration order: the catalog exists before holder and context take
// it, and controller refers into world.
struct Spirit {
  StatCatalog catalog = spirit_builder().build();
  HeroStatWorld world;
  Entity& controller = world.player(1, 2);
  InputsHolder holder;
  ContextHolder context{world, catalog, controller};

  // Level 2 is set on every fixture, so the level bonus applies twice unless a test resets it.
  explicit Spirit(int64_t hero = 1) : holder(catalog, hero) { holder.inputs.level = 2; }
  std::string failure(const CoreResult<double>& r) {
    return r.ok() ? "ok" : core_error_to_string(r.error());
  }
  // Joins recorded contributions as "kind:value" with %g, so whole numbers print without decimals
  // and the strings stay short.
  std::string kinds() const {
    std::string out;
    for (const auto& c : context.contributions) {
      char value[32];
      std::snprintf(value, sizeof value, "%g", c.value);
      out += (out.empty() ? "" : " ") + std::string(c.kind) + ":" + value;
    }
    return out;
  }
};

// Flat sources are summed before the percent multiplier and the post-multiplier flat is added
// after it: 1.2 × (20 + 4 + 6 + 10 + 5) + 3 = 57.
TEST(SpiritPower, EveryInputInItsStage) {
  Spirit s;
  s.holder.inputs.stat_viewer_values = {{1, 10, 0}};
  s.holder.inputs.abilities = {&s.catalog.abilities_by_id.at(20)};
  s.holder.set_modifiers({active_modifier(1, 90), active_modifier(2, 91)});
  auto r = spirit_power_input(s.context.context, s.holder.inputs);
  ASSERT_TRUE(r.ok()) << s.failure(r);
  // Exact equality holds because the expected value is written with the same operations in the
  // same order; the EXPECT_NEAR after it states the rounded figure.
  EXPECT_EQ(r.value(), 1.2 * (20 + 4 + 6 + 10 + 5.0) + 3);
  EXPECT_NEAR(r.value(), 57, 1e-12);
  // Percent contributions are recorded after every flat stage, even though they multiply the
  // pre-multiplier sum.
  EXPECT_EQ(s.kinds(), "base:20 flat:4 flat:6 flat:10 flat:5 post_multiplier_flat:3 percent:20");
  for (const auto& c : s.context.contributions) EXPECT_EQ(c.input, "spirit_power");
  EXPECT_EQ(s.context.contributions[0].definition_path,
            "heroes/hero_spirit/m_mapStartingStats/ETechPower");
}

TEST(SpiritPower, BasesPercentagesAndFailures) {
  // Hero 2's boolean spirit base gives 0 and its empty level table adds nothing.
  Spirit plain(2);
  EXPECT_EQ(spirit_power_input(plain.context.context, plain.holder.inputs).value(), 0);
  EXPECT_EQ(plain.kinds(), "base:0 flat:0");  // the level bonus is recorded, no purchase table

  Spirit twice;
  twice.holder.inputs.stat_viewer_values = {{2, 20, 0}, {2, 50, 0}};
  // Two percent values multiply one after another rather than adding: 1.2 × 1.5 × 30 = 54.
  EXPECT_EQ(spirit_power_input(twice.context.context, twice.holder.inputs).value(),
            (1 * (20.0 / 100 + 1)) * (50.0 / 100 + 1) * (20 + 4 + 6));

  Spirit erased;
  // A -100 percent brings the pre-multiplier sum to zero, so only the post-multiplier 3 from
  // modifier 91 remains.
  erased.holder.inputs.stat_viewer_values = {{2, -100, 0}};
  erased.holder.set_modifiers({active_modifier(1, 91)});
  EXPECT_EQ(spirit_power_input(erased.context.context, erased.holder.inputs).value(), 3);

  // Each row starts a new Spirit, and modifiers get serials 1, 2 and so on in list order. A
  // percent below -100, a stage given as an unknown string or as a number, a NaN flat, and
  // percents whose product overflows each fail with their own message.
  const struct {
    std::vector<StatViewerValue> values;
    std::vector<int32_t> modifiers;
    const char* expected;
  } failures[] = {
      {{{2, -100.5, 0}}, {}, "invalid spirit-power percentage"},
      {{}, {92}, "unsupported spirit-power stage \"final\""},
      {{}, {93}, "unsupported spirit-power stage 2"},
      {{{1, NAN, 0}}, {}, "invalid spirit-power total"},
      {{{2, 1e308, 0}, {2, 1e308, 0}}, {}, "spirit-power multiplier overflow"},
      {{}, {92, 94}, "unsupported spirit-power stage \"final\""},  // the flat failure wins
  };
  for (const auto& f : failures) {
    Spirit s;
    s.holder.inputs.stat_viewer_values = f.values;
    std::vector<CModifierTableEntry> entries;
    for (size_t i = 0; i < f.modifiers.size(); ++i)
      entries.push_back(active_modifier(static_cast<int32_t>(i + 1), f.modifiers[i]));
    s.holder.set_modifiers(entries);
    EXPECT_EQ(s.failure(spirit_power_input(s.context.context, s.holder.inputs)), f.expected);
  }
  // The percent pass still ran after the flat failure.
  Spirit both;
  both.holder.set_modifiers({active_modifier(1, 92), active_modifier(2, 90)});
  (void)spirit_power_input(both.context.context, both.holder.inputs);
  EXPECT_EQ(both.kinds(), "base:20 flat:4 flat:6 percent:20");
}

// hero_base_stat records the starting value, then computes spirit power, whose own contributions
// land next, and last the scaling term 0.02 × 30 = 0.6.
TEST(ScalingAndBaseStats, SpiritScalingOfHeroStats) {
  Spirit s;
  auto stamina = hero_base_stat(s.context.context, s.holder.inputs, "EStamina", "stamina", "base");
  ASSERT_TRUE(stamina.ok()) << s.failure(stamina);
  const double spirit = 20 + 4 + 6.0;
  EXPECT_EQ(stamina.value(), 3 + 0.02 * spirit);
  EXPECT_EQ(s.kinds(), "base:3 base:20 flat:4 flat:6 spirit_flat:0.6");
  EXPECT_EQ(s.context.contributions.back().definition_path,
            "heroes/hero_spirit/m_mapScalingStats/EStamina");
  EXPECT_EQ(s.context.contributions.front().definition_path,
            "heroes/hero_spirit/m_mapStartingStats/EStamina");

  // The string "3.5" is read as a number. Hero 2 has no scaling table, so only the base is
  // recorded.
  Spirit plain(2);
  EXPECT_EQ(hero_base_stat(plain.context.context, plain.holder.inputs, "EStamina", "stamina", "base").value(),
            3.5);
  EXPECT_EQ(plain.kinds(), "base:3.5");
  // A key missing from the starting stats is an error, not zero.
  EXPECT_EQ(plain.failure(hero_base_stat(plain.context.context, plain.holder.inputs, "EDash", "dash",
                                         "base")),
            "hero has no valid base EDash");

  // An unsupported scaling stat or a missing coefficient fails. A zero coefficient or a key absent
  // from the scaling table succeeds.
  const struct {
    const char* key;
    const char* expected;
  } cases[] = {
      {"EBad", "unsupported hero stamina scaling stat"},
      {"ENoScale", "missing stamina scaling coefficient"},
      {"EZero", "ok"},
      {"EMissing", "ok"},
  };
  for (const auto& c : cases) {
    Spirit t;
    EXPECT_EQ(t.failure(scaling_stat_value(t.context.context, t.holder.inputs, c.key, "stamina",
                                           "spirit_flat")),
              c.expected);
  }
  Spirit zero;
  // With the level reset, spirit power would fail. The zero coefficient still yields 0 and only
  // its own "x:0" entry, so spirit power is skipped when the coefficient is zero.
  zero.holder.inputs.level.reset();  // spirit power would fail: it is not computed
  EXPECT_EQ(scaling_stat_value(zero.context.context, zero.holder.inputs, "EZero", "stamina", "x").value(), 0);
  EXPECT_EQ(zero.kinds(), "x:0");
}

// Hero 2 has no fire-rate scaling, so only the stat viewer values count. Positive adjustments add;
// negative ones and slows multiply as factors and are turned back into a percent by (1 - product)
// × -100. For example, 10 + 15 and -20 give -20 + 25 = 5. The last two rows show the total never
// drops below -50.
TEST(FireRate, AdjustmentsAddSlowsMultiply) {
  const struct {
    std::vector<StatViewerValue> values;
    double expected;
    const char* error;
  } cases[] = {
      {{}, 0, ""},
      {{{3, 10, 0}, {3, 15, 0}, {3, -20, 0}}, (1 - 1 * (-20.0 / 100 + 1)) * -100 + 25, ""},
      {{{3, -20, 0}, {3, -20, 0}}, (1 - 0.8 * 0.8) * -100, ""},
      {{{3, 30, 0}, {4, 50, 0}}, (1 - 0.5) * -100 + 30, ""},
      {{{3, 40, 0}, {4, 100, 0}}, -50, ""},
      {{{3, -100, 0}}, -50, ""},
      {{{3, -100.5, 0}}, 0, "invalid fire-rate adjustment"},
      {{{4, 100.5, 0}}, 0, "fire-rate slow must be between 0 and 100 percent"},
      {{{4, -1, 0}}, 0, "fire-rate slow must be between 0 and 100 percent"},
      {{{4, NAN, 0}}, 0, "fire-rate slow must be between 0 and 100 percent"},
      {{{4, NAN, 0}, {3, NAN, 0}}, 0, "invalid fire-rate adjustment"},  // adjustments pass first
  };
  for (const auto& c : cases) {
    Spirit s(2);
    s.holder.inputs.stat_viewer_values = c.values;
    auto r = fire_rate_contributions(s.context.context, s.holder.inputs);
    // An empty error string in a row means success is expected.
    EXPECT_EQ(s.failure(r), c.error[0] ? c.error : "ok");
    if (r.ok()) {
      EXPECT_EQ(r.value(), c.expected);
    }
  }
  Spirit examples(2);
  examples.holder.inputs.stat_viewer_values = {{3, -20, 0}, {3, -20, 0}};
  // 0.8 × 0.8 is not exactly 0.64 in binary floating point, so the rounded -36 needs a tolerance.
  EXPECT_NEAR(fire_rate_contributions(examples.context.context, examples.holder.inputs).value(), -36,
              1e-12);
}

TEST(FireRate, SpiritScalingAndRecordedSlows) {
  // Hero 3 scales fire rate by -1 per spirit point: spirit 10 + 5 (the ability's) gives -15,
  // a multiplier of 0.85.
  Spirit s(3);
  s.holder.inputs.stat_viewer_values = {{3, 20, 0}, {4, 0, 0}};
  s.holder.inputs.abilities = {&s.catalog.abilities_by_id.at(20)};
  auto r = fire_rate_contributions(s.context.context, s.holder.inputs);
  ASSERT_TRUE(r.ok()) << s.failure(r);
  // The -15 scaling term is a factor of 0.85, giving -15, and the positive adjustment of 20 adds,
  // giving 5.
  EXPECT_EQ(r.value(), (1 - (-15.0 / 100 + 1)) * -100 + 20);
  // The spirit power's own contributions come first, then the scaling, the adjustment and the
  // intrinsic slow of 0; the stat viewer's slow of 0 is skipped.
  EXPECT_EQ(s.kinds(), "base:10 flat:0 flat:5 percent:-15 percent:20 slow:0");

  // Hero 1's string EFireRate starting value does not enter the result. The positive scaling term
  // of 15 simply adds.
  Spirit bad(1);  // scaling 0.5 of spirit 30 is 15
  bad.holder.inputs.level = 2;
  EXPECT_EQ(fire_rate_contributions(bad.context.context, bad.holder.inputs).value(), 15);

  Spirit quiet(3);
  // With explain off, the value is unchanged and nothing is recorded, including spirit power's own
  // entries.
  quiet.context.context.explain = false;
  EXPECT_EQ(fire_rate_contributions(quiet.context.context, quiet.holder.inputs).value(),
            (1 - (-10.0 / 100 + 1)) * -100);
  EXPECT_TRUE(quiet.context.contributions.empty());
}

}  // namespace
}  // namespace quarn
