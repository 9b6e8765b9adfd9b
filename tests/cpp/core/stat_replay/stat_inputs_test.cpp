/*
 * Checks assemble_stat_inputs against worked examples, one stat routine per case. A single catalog
 * holds hero 1, weapon ability 100 and a value-type table that maps each Kind number to a modifier
 * name. evaluate builds a fresh world for every case and pins the weapon to ability 100 and the
 * level to 2. It then feeds the case's adjustments in as stat-viewer values and returns either the
 * number printed with %.10g or the error text. That lets one table list successes and failures
 * side by side.
 */
#include "core/stat_replay/stat_inputs.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "hero_stat_fixtures.h"

namespace quarn {
namespace {

using testing::ContextHolder;
using testing::HeroStatCatalogBuilder;
using testing::HeroStatWorld;
using testing::InputsHolder;

// The adjustments of every case come in as stat-viewer values: each names its kind through the
// value-type table below, so one catalog serves every stat.
enum Kind : uint32_t {
  // Numbering starts at 1, and each value is registered as a value-type id in inputs_catalog, so
  // an adjustment's kind is how the routine learns which modifier it is.
  kClipFlat = 1,
  kClipPercent,
  kSpeedOverride,
  kReload,
  kDebuffResist,
  kBulletResist,
  kEvasion,
  kSlide,
  kMoveSpeedMax,
  kDashIncrease,
  kDashReduction,
  kStaminaFlat,
  kStaminaPercent,
};

// The base numbers the worked examples start from: 50 and "100" melee damage (one given as text),
// regen 10 per second, ground dash 10 m over 0.5 s, reload 2.5 and bullet speed 1000. Level 2
// takes the standard upgrade with a base melee value of 10. The falloff start "1e400" overflows to
// infinity.
StatCatalog inputs_catalog() {
  return HeroStatCatalogBuilder()
      .hero(1, "hero_one",
            R"({"m_mapBoundAbilities":{"ESlot_Weapon_Primary":"weapon_one"},
                "m_mapStartingStats":{"ELightMeleeDamage":50,"EHeavyMeleeDamage":"100",
                  "EStamina":0,"EStaminaRegenPerSecond":10,"EGroundDashDuration":0.5,
                  "EGroundDashDistanceInMeters":10,"EAirDashDuration":0.4,
                  "EAirDashDistanceInMeters":6,"EMaxMoveSpeed":7.5,"ESprintSpeed":2,
                  "EBulletArmorDamageReduction":20,"EDebuffResist":30},
                "m_mapLevelInfo":{"1":{},"2":{"m_bUseStandardUpgrade":true}},
                "m_mapStandardLevelUpUpgrades":{"MODIFIER_VALUE_BASE_MELEE_DAMAGE_FROM_LEVEL":10}})")
      .ability(100, "weapon_one",
               R"({"m_mapWeaponInfos":{"primary":{"m_iClipSize":10,"m_flBulletSpeed":1000,
                   "m_reloadDuration":2.5,"m_flDamageFalloffStartRange":"1e400",
                   "m_flDamageFalloffEndRange":1181.1}}})")
      .value_type(kClipFlat, "MODIFIER_VALUE_AMMO_CLIP_SIZE")
      .value_type(kClipPercent, "MODIFIER_VALUE_AMMO_CLIP_SIZE_PERCENT")
      .value_type(kSpeedOverride, "MODIFIER_VALUE_BASE_BULLET_SPEED_OVERRIDE")
      .value_type(kReload, "MODIFIER_VALUE_RELOAD_SPEED")
      .value_type(kDebuffResist, "MODIFIER_VALUE_STATUS_RESISTANCE")
      .value_type(kBulletResist, "MODIFIER_VALUE_BULLET_ARMOR_DAMAGE_RESIST")
      .value_type(kEvasion, "MODIFIER_VALUE_BULLET_EVASION")
      .value_type(kSlide, "MODIFIER_VALUE_MOVEMENT_SLIDE_DISTANCE_SCALE")
      .value_type(kMoveSpeedMax, "MODIFIER_VALUE_MOVEMENT_SPEED_MAX")
      .value_type(kDashIncrease, "MODIFIER_VALUE_MOVEMENT_GROUND_DASH_INCREASE_PERCENT")
      .value_type(kDashReduction, "MODIFIER_VALUE_MOVEMENT_GROUND_DASH_REDUCTION_PERCENT")
      .value_type(kStaminaFlat, "MODIFIER_VALUE_STAMINA_REGEN_PER_SECOND_ADDITIVE")
      .value_type(kStaminaPercent, "MODIFIER_VALUE_STAMINA_REGEN_PER_SECOND_PERCENTAGE")
      .build();
}

struct Adjustment {
  Kind kind;
  double value;
};

struct Case {
  HeroStat stat;
  std::vector<Adjustment> adjustments;
  std::string expected;  // the value as %.10g, or the failure text
};

std::string evaluate(const StatCatalog& catalog, const Case& c) {
  HeroStatWorld world;
  Entity& controller = world.player(1, 2);
  InputsHolder holder(catalog, 1);
  holder.inputs.weapon = &catalog.abilities_by_id.at(100);
  holder.inputs.level = 2;
  for (const Adjustment& a : c.adjustments)
    holder.inputs.stat_viewer_values.push_back({a.kind, a.value, 7});
  ContextHolder context(world, catalog, controller);
  auto value = assemble_stat_inputs(c.stat, context.context, holder.inputs);
  if (!value.ok()) return value.error();
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", *value);
  return text;
}

TEST(StatInputs, WorkedExamplesOfTheStatRoutines) {
  const StatCatalog catalog = inputs_catalog();
  // The expected numbers follow from the catalog: clip 10 + 4 + 2 = 16, then × 1.5 = 24. Bullet
  // velocity is 1000 × 0.0254 = 25.4 and reload is 2.5 × 0.8 = 2. Melee is 50 × 1.2 = 60 and 100 ×
  // 1.2 = 120. Debuff resist is 1 − 0.7 × 0.5 = 65% and 1 − 0.7 × 1.2 = 16%. Slide is 1.1 × 1.2 =
  // 1.32 in either order. Dash speed is 10 / 0.5 = 20, × 0.9 = 18. Stamina cooldown is 1 / 10 =
  // 0.1, and a zero rate is invalid.
  const Case cases[] = {
      {HeroStat::ClipSize, {{kClipFlat, 4}, {kClipFlat, 2}}, "16"},
      {HeroStat::ClipSize, {{kClipFlat, 4}, {kClipFlat, 2}, {kClipPercent, 50}}, "24"},
      {HeroStat::BulletVelocity, {}, "25.4"},
      {HeroStat::BulletVelocity,
       {{kSpeedOverride, 100}},
       "base bullet-speed overrides are not supported by bullet_velocity.v1"},
      {HeroStat::ReloadTime, {{kReload, -20}}, "2"},
      {HeroStat::ReloadTime,
       {{kReload, -20}, {kReload, 20}},
       "combining reload-time adjustments is not supported by reload_time.v1"},
      // A base text that parses to infinity counts as missing.
      {HeroStat::FalloffEnd, {}, "weapon has no base falloff start"},
      {HeroStat::LightMeleeDamage, {}, "60"},
      {HeroStat::HeavyMeleeDamage, {}, "120"},
      {HeroStat::DebuffResist, {{kDebuffResist, 50}}, "65"},
      {HeroStat::DebuffResist, {{kDebuffResist, -20}}, "16"},
      {HeroStat::BulletResist, {{kBulletResist, 50}}, "60"},
      {HeroStat::BulletEvasion, {}, "0"},
      {HeroStat::BulletEvasion, {{kEvasion, 20}}, "20"},
      {HeroStat::BulletEvasion,
       {{kEvasion, 20}, {kEvasion, 30}},
       "combining bullet-evasion chances is not supported by bullet_evasion.v1"},
      {HeroStat::SlideDistance, {{kSlide, 10}, {kSlide, 20}}, "32"},
      {HeroStat::SlideDistance, {{kSlide, 20}, {kSlide, 10}}, "32"},
      {HeroStat::MoveSpeed, {{kMoveSpeedMax, 100}}, "10.04"},
      {HeroStat::Stamina, {}, "0"},
      {HeroStat::StaminaCooldown, {}, "0.1"},
      {HeroStat::StaminaCooldown, {{kStaminaFlat, -10}}, "invalid stamina recovery rate"},
      {HeroStat::StaminaCooldown, {{kStaminaPercent, -100}}, "invalid stamina recovery rate"},
      {HeroStat::StaminaCooldown,
       {{kStaminaFlat, 1}, {kStaminaPercent, 10}},
       "mixed stamina recovery adjustments are not supported by stamina_cooldown.v1"},
      {HeroStat::DashSpeed, {{kDashReduction, -10}}, "18"},
      {HeroStat::DashSpeed, {{kDashIncrease, -100}}, "0"},
      {HeroStat::DashSpeed, {{kDashIncrease, -100.5}}, "invalid dash distance"},
      {HeroStat::DashSpeed,
       {{kDashIncrease, 20}, {kDashReduction, -10}},
       "combining dash-distance percentages is not supported by dash speed v1"},
      {HeroStat::DashDuration, {{kDashIncrease, 20}}, "0.5"},
  };
  // The stat's name is attached to each failure, since the same stat appears in several cases.
  for (const Case& c : cases)
    EXPECT_EQ(evaluate(catalog, c), c.expected) << stat_name(c.stat);
}

}  // namespace
}  // namespace quarn
