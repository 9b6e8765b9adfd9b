// The closed sets of stats that the calculators compute and the ruleset (formula version) behind
// each stat. Static data: nothing here is read from a catalog.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/catalog/core_error.h"

namespace quarn {

// The numeric order is the canonical order of rows, requested stats and rulesets.
enum class HeroStat : uint8_t {
  ClipSize = 0,
  BulletVelocity,
  MeleeDistance,
  ReloadTime,
  FireRate,
  FalloffStart,
  FalloffEnd,
  LightMeleeDamage,
  HeavyMeleeDamage,
  SlideDistance,
  BulletEvasion,
  DebuffResist,
  WeaponDamage,
  BulletResist,
  SpiritResist,
  MeleeResist,
  BulletLifesteal,
  SpiritLifesteal,
  MeleeLifesteal,
  GravityScale,
  Stamina,
  StaminaCooldown,
  DashSpeed,
  DashDuration,
  AirDashSpeed,
  AirDashDuration,
  MoveSpeed,
  SprintSpeed,
};
inline constexpr size_t kHeroStatCount = 28;

enum class AbilityStat : uint8_t {
  CooldownReduction = 0,
  ItemCooldownReduction,
  DurationBonus,
  RangeBonus,
  RadiusBonus,
};
inline constexpr size_t kAbilityStatCount = 5;

// One formula version, alive for the whole process. `stat` is the HeroStat or AbilityStat value;
// `name` is that stat's name.
struct Ruleset {
  uint8_t stat;
  std::string_view name;
  std::string_view id;  // the name followed by ".v1"
  uint32_t version;
  std::string_view documented_on;  // YYYY-MM-DD
};

// Exact, case-sensitive matches of a whole name; anything else is "unsupported hero stat " /
// "unsupported ability stat " followed by the text unchanged.
CoreResult<HeroStat> parse_hero_stat(std::string_view text);
CoreResult<AbilityStat> parse_ability_stat(std::string_view text);

const Ruleset& ruleset_for(HeroStat stat);
const Ruleset& ability_ruleset_for(AbilityStat stat);

std::string_view stat_name(HeroStat stat);
std::string_view stat_name(AbilityStat stat);
// "rounds", "m/s", "%", "s", "m", "damage", "multiplier" or "points".
std::string_view stat_unit(HeroStat stat);

}  // namespace quarn
