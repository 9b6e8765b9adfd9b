/*
 * Checks the hero and ability stat name tables. Every HeroStat name parses back to its enum value
 * and owns a version-1 ruleset whose id is the name plus ".v1". Parsing accepts only exact names,
 * and each listed stat's unit and documented_on text match a fixed table.
 */
#include "core/hero_stats/stat_kinds.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(StatKinds, HeroStatNamesParseToTheirOrder) {
  // Casting each index below kHeroStatCount to HeroStat assumes the values run densely from zero,
  // and each ruleset's stat field must equal that index.
  for (size_t i = 0; i < kHeroStatCount; ++i) {
    const HeroStat stat = static_cast<HeroStat>(i);
    auto parsed = parse_hero_stat(stat_name(stat));
    ASSERT_TRUE(parsed.ok()) << stat_name(stat);
    EXPECT_EQ(*parsed, stat);
    EXPECT_EQ(ruleset_for(stat).id, std::string(stat_name(stat)) + ".v1");
    EXPECT_EQ(ruleset_for(stat).version, 1u);
    EXPECT_EQ(ruleset_for(stat).stat, i);
  }
  EXPECT_EQ(*parse_hero_stat("clip_size"), HeroStat::ClipSize);
  EXPECT_EQ(*parse_hero_stat("sprint_speed"), HeroStat::SprintSpeed);
  EXPECT_EQ(*parse_hero_stat("move_speed"), HeroStat::MoveSpeed);
  EXPECT_EQ(*parse_hero_stat("dash_speed"), HeroStat::DashSpeed);
}

TEST(StatKinds, OnlyExactNamesAreSupported) {
  // Wrong case, a trailing space, a ruleset suffix, empty text, a digit and a prefix all fail, and
  // the error repeats the input after "unsupported hero stat ".
  for (const char* text : {"Clip_size", "clip_size ", "clip_size.v1", "", "0", "clip"}) {
    auto parsed = parse_hero_stat(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().display(), std::string("unsupported hero stat ") + text);
  }
  // Ability stats follow the same exact-name rule, with their own error prefix and ruleset ids.
  EXPECT_EQ(*parse_ability_stat("item_cooldown_reduction"), AbilityStat::ItemCooldownReduction);
  EXPECT_EQ(*parse_ability_stat("cooldown_reduction"), AbilityStat::CooldownReduction);
  EXPECT_EQ(parse_ability_stat("cooldown").error().display(), "unsupported ability stat cooldown");
  EXPECT_EQ(ability_ruleset_for(AbilityStat::RadiusBonus).id, "radius_bonus.v1");
  EXPECT_EQ(ability_ruleset_for(AbilityStat::RadiusBonus).documented_on, "2026-09-28");
}

// Each row checks a stat's unit together with its ruleset's documented_on text.
TEST(StatKinds, UnitsAndDatesFollowTheTable) {
  const struct {
    HeroStat stat;
    const char* unit;
    const char* date;
  } cases[] = {
      {HeroStat::ClipSize, "rounds", "2026-09-27"},
      {HeroStat::BulletVelocity, "m/s", "2026-09-27"},
      {HeroStat::FalloffStart, "m", "2026-09-27"},
      {HeroStat::FalloffEnd, "m", "2026-09-27"},
      {HeroStat::ReloadTime, "s", "2026-09-27"},
      {HeroStat::LightMeleeDamage, "damage", "2026-09-27"},
      {HeroStat::DebuffResist, "%", "2026-09-28"},
      {HeroStat::GravityScale, "multiplier", "2026-09-27"},
      {HeroStat::Stamina, "points", "2026-09-28"},
      {HeroStat::StaminaCooldown, "s", "2026-09-28"},
      {HeroStat::DashSpeed, "m/s", "2026-09-28"},
      {HeroStat::AirDashDuration, "s", "2026-09-28"},
      {HeroStat::MoveSpeed, "m/s", "2026-10-02"},
      {HeroStat::SprintSpeed, "m/s", "2026-09-28"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stat_unit(c.stat), c.unit) << stat_name(c.stat);
    EXPECT_EQ(ruleset_for(c.stat).documented_on, c.date) << stat_name(c.stat);
  }
}

}  // namespace
}  // namespace quarn
