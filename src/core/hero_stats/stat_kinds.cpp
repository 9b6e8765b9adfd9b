/*
 * Holds the hero and ability rulesets in constant arrays and answers lookups by enum, through a
 * direct index, and by name, through a linear scan. Each row's order number is meant to equal both
 * its position in the array and its enum value. ruleset_for relies on this to index directly, and
 * the parse functions rely on it to cast the stored number back to the enum. Nothing checks that
 * the three agree.
 */
#include "core/hero_stats/stat_kinds.h"

#include <string>

namespace quarn {

namespace {

// A hero ruleset together with the unit it is reported in; ability stats have no unit and are
// stored as bare Ruleset values.
struct HeroStatRow {
  Ruleset ruleset;
  std::string_view unit;
};

// Builds the id by string-literal concatenation of the name and ".v1", so name must be a literal.
// The version is always 1, and the last argument fills documented_on.
#define QUARN_HERO_STAT(order, name, unit, date) \
  HeroStatRow{Ruleset{order, name, name ".v1", 1, date}, unit}

// The order numbers run 0 to 27 in array order, matching the HeroStat enumerators.
constexpr std::array<HeroStatRow, kHeroStatCount> kHeroStats = {
    QUARN_HERO_STAT(0, "clip_size", "rounds", "2026-09-27"),
    QUARN_HERO_STAT(1, "bullet_velocity", "m/s", "2026-09-27"),
    QUARN_HERO_STAT(2, "melee_distance", "%", "2026-09-27"),
    QUARN_HERO_STAT(3, "reload_time", "s", "2026-09-27"),
    QUARN_HERO_STAT(4, "fire_rate", "%", "2026-09-27"),
    QUARN_HERO_STAT(5, "falloff_start", "m", "2026-09-27"),
    QUARN_HERO_STAT(6, "falloff_end", "m", "2026-09-27"),
    QUARN_HERO_STAT(7, "light_melee_damage", "damage", "2026-09-27"),
    QUARN_HERO_STAT(8, "heavy_melee_damage", "damage", "2026-09-27"),
    QUARN_HERO_STAT(9, "slide_distance", "%", "2026-09-27"),
    QUARN_HERO_STAT(10, "bullet_evasion", "%", "2026-09-27"),
    QUARN_HERO_STAT(11, "debuff_resist", "%", "2026-09-28"),
    QUARN_HERO_STAT(12, "weapon_damage", "%", "2026-09-28"),
    QUARN_HERO_STAT(13, "bullet_resist", "%", "2026-09-28"),
    QUARN_HERO_STAT(14, "spirit_resist", "%", "2026-09-28"),
    QUARN_HERO_STAT(15, "melee_resist", "%", "2026-09-28"),
    QUARN_HERO_STAT(16, "bullet_lifesteal", "%", "2026-09-28"),
    QUARN_HERO_STAT(17, "spirit_lifesteal", "%", "2026-09-28"),
    QUARN_HERO_STAT(18, "melee_lifesteal", "%", "2026-09-28"),
    QUARN_HERO_STAT(19, "gravity_scale", "multiplier", "2026-09-27"),
    QUARN_HERO_STAT(20, "stamina", "points", "2026-09-28"),
    QUARN_HERO_STAT(21, "stamina_cooldown", "s", "2026-09-28"),
    QUARN_HERO_STAT(22, "dash_speed", "m/s", "2026-09-28"),
    QUARN_HERO_STAT(23, "dash_duration", "s", "2026-09-28"),
    QUARN_HERO_STAT(24, "air_dash_speed", "m/s", "2026-09-28"),
    QUARN_HERO_STAT(25, "air_dash_duration", "s", "2026-09-28"),
    QUARN_HERO_STAT(26, "move_speed", "m/s", "2026-10-02"),
    QUARN_HERO_STAT(27, "sprint_speed", "m/s", "2026-09-28"),
};
#undef QUARN_HERO_STAT

// Every ability ruleset shares one documented_on text, so only order and name are passed.
#define QUARN_ABILITY_STAT(order, name) Ruleset{order, name, name ".v1", 1, "2026-09-28"}

constexpr std::array<Ruleset, kAbilityStatCount> kAbilityStats = {
    QUARN_ABILITY_STAT(0, "cooldown_reduction"),
    QUARN_ABILITY_STAT(1, "item_cooldown_reduction"),
    QUARN_ABILITY_STAT(2, "duration_bonus"),
    QUARN_ABILITY_STAT(3, "range_bonus"),
    QUARN_ABILITY_STAT(4, "radius_bonus"),
};
#undef QUARN_ABILITY_STAT

}  // namespace

CoreResult<HeroStat> parse_hero_stat(std::string_view text) {
  // Scans all 28 names; the cast is right only because each row's stat number equals its enum
  // value.
  for (const HeroStatRow& row : kHeroStats)
    if (row.ruleset.name == text) return static_cast<HeroStat>(row.ruleset.stat);
  return make_err(CoreError::message("unsupported hero stat " + std::string(text)));
}

CoreResult<AbilityStat> parse_ability_stat(std::string_view text) {
  for (const Ruleset& ruleset : kAbilityStats)
    if (ruleset.name == text) return static_cast<AbilityStat>(ruleset.stat);
  return make_err(CoreError::message("unsupported ability stat " + std::string(text)));
}

// Indexes with no bounds check, so stat must be one of the declared enumerators.
const Ruleset& ruleset_for(HeroStat stat) { return kHeroStats[static_cast<size_t>(stat)].ruleset; }

const Ruleset& ability_ruleset_for(AbilityStat stat) {
  return kAbilityStats[static_cast<size_t>(stat)];
}

std::string_view stat_name(HeroStat stat) { return ruleset_for(stat).name; }

std::string_view stat_name(AbilityStat stat) { return ability_ruleset_for(stat).name; }

// Reads the same row as ruleset_for, so the unit always belongs to that stat's ruleset.
std::string_view stat_unit(HeroStat stat) { return kHeroStats[static_cast<size_t>(stat)].unit; }

}  // namespace quarn
