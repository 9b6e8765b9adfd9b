// The primary weapon's stats: clip size, bullet velocity, reload time, the falloff ranges, and
// the two computed whole by their gatherers, fire rate and weapon damage.
#include "core/stat_replay/weapon_inputs.h"

#include <string>

#include "core/hero_stats/fire_rate.h"
#include "core/hero_stats/hero_stat_error.h"
#include "core/hero_stats/stat_change_gathering.h"
#include "core/hero_stats/spirit_power.h"
#include "core/hero_stats/stat_formulas.h"
#include "core/hero_stats/weapon_damage.h"
#include "core/stat_replay/stat_inputs.h"

namespace quarn {

namespace {

// The same two keys that weapon_info walks, joined as text for the contribution paths.
constexpr std::string_view kWeaponInfo = "m_mapWeaponInfos/primary";

// Dereferences inputs.weapon, so every stat of this group requires the weapon record to be set. A
// missing map or "primary" entry gives null, which weapon_base reports as its `missing` failure.
const JsonValue* weapon_info(const PlayerStatInputs& inputs) {
  return definition_member(definition_member(&inputs.weapon->definition, "m_mapWeaponInfos"),
                           "primary");
}

// A base field of the weapon info; `missing` is the stat's failure when it does not read.
CoreResult<double> weapon_base(const PlayerStatInputs& inputs, std::string_view field,
                               std::string_view missing) {
  // A missing weapon info, a missing field, a non-numeric field and a non-finite number all end in
  // the same `missing` failure text.
  const std::optional<double> value =
      read_definition_number(definition_member(weapon_info(inputs), field));
  if (!value) return fail(missing);
  return *value;
}

// Records the base under "m_mapWeaponInfos/primary/<field>" below the weapon record's definition
// path.
void push_weapon_base(PlayerStatContext& context, HeroStat stat, double value,
                      const PlayerStatInputs& inputs, std::string_view field) {
  push_base_contribution(context, stat, value, *inputs.weapon,
                         std::string(kWeaponInfo) + "/" + std::string(field));
}

// The stat's name is the input of every contribution the weapon gatherer records, and `label` is
// their kind.
CoreResult<GathererTotal> weapon_gather(PlayerStatContext& context, const PlayerStatInputs& inputs,
                                        HeroStat stat, std::string_view kind,
                                        std::string_view label) {
  return weapon_modifier_contributions(context, kind, stat_name(stat), label, inputs);
}

CoreResult<double> clip_size(PlayerStatContext& context, const PlayerStatInputs& inputs) {
  const HeroStat stat = HeroStat::ClipSize;
  // QUARN_TRY returns early, so a failed base read records no contribution and runs no gatherer.
  const double base = QUARN_TRY(weapon_base(inputs, "m_iClipSize", "weapon has no base clip size"));
  push_weapon_base(context, stat, base, inputs, "m_iClipSize");
  // The hero's scaling value is added to the gathered flat bonuses before the formula, while the
  // percent total is passed separately.
  const double scaling =
      QUARN_TRY(scaling_stat_value(context, inputs, "EClipSize", "clip_size", "flat"));
  const GathererTotal flat =
      QUARN_TRY(weapon_gather(context, inputs, stat, "MODIFIER_VALUE_AMMO_CLIP_SIZE", "flat"));
  const GathererTotal percent = QUARN_TRY(
      weapon_gather(context, inputs, stat, "MODIFIER_VALUE_AMMO_CLIP_SIZE_PERCENT", "percent"));
  // The formula yields a whole number of rounds; it is widened back to double only for the common
  // exit.
  const uint32_t rounds = QUARN_TRY(clip_size_formula(base, scaling + flat.total, percent.total));
  return static_cast<double>(rounds);
}

CoreResult<double> bullet_velocity(PlayerStatContext& context, const PlayerStatInputs& inputs) {
  const HeroStat stat = HeroStat::BulletVelocity;
  const double speed =
      QUARN_TRY(weapon_base(inputs, "m_flBulletSpeed", "weapon has no base bullet speed"));
  // The recorded base is the speed times 0.0254 (1000 gives 25.4), but the formula below receives
  // the unscaled speed.
  push_weapon_base(context, stat, speed * 0.0254, inputs, "m_flBulletSpeed");
  const GathererTotal overrides = QUARN_TRY(weapon_gather(
      context, inputs, stat, "MODIFIER_VALUE_BASE_BULLET_SPEED_OVERRIDE", "override"));
  // Written as a negated equality, so a NaN total fails too: only an exact zero lets the stat
  // continue.
  if (!(overrides.total == 0.0))
    return fail("base bullet-speed overrides are not supported by bullet_velocity.v1");
  const GathererTotal percent = QUARN_TRY(weapon_gather(
      context, inputs, stat, "MODIFIER_VALUE_BONUS_BULLET_SPEED_PERCENT", "percent"));
  return bullet_velocity_formula(speed, percent.total);
}

CoreResult<double> reload_time(PlayerStatContext& context, const PlayerStatInputs& inputs) {
  const HeroStat stat = HeroStat::ReloadTime;
  const JsonValue* dynamic =
      definition_member(weapon_info(inputs), "m_bReloadUseActiveWeaponInfoDuration");
  // Only a JSON boolean true refuses the stat; a missing key, false, or the text "true" all
  // continue.
  if (dynamic && dynamic->kind() == JsonValue::Kind::Bool && dynamic->as_bool())
    return fail("dynamic weapon reload duration is not supported by reload_time.v1");
  // Any value at that pointer refuses the stat, whatever its content.
  if (inputs.hero->definition.pointer("/m_mapScalingStats/EReloadSpeed"))
    return fail("hero reload scaling is not supported by reload_time.v1");
  const double duration =
      QUARN_TRY(weapon_base(inputs, "m_reloadDuration", "weapon has no base reload duration"));
  push_weapon_base(context, stat, duration, inputs, "m_reloadDuration");
  const GathererTotal percent =
      QUARN_TRY(weapon_gather(context, inputs, stat, "MODIFIER_VALUE_RELOAD_SPEED", "percent"));
  // Zero or one reload-speed adjustment is accepted; two or more refuse the stat regardless of
  // their values.
  if (percent.count >= 2)
    return fail("combining reload-time adjustments is not supported by reload_time.v1");
  return reload_time_formula(duration, percent.total);
}

CoreResult<double> falloff(HeroStat stat, PlayerStatContext& context,
                           const PlayerStatInputs& inputs) {
  // Both ends are read even when only one is requested, because the formula needs both. A missing
  // end therefore also fails FalloffStart.
  const double start = QUARN_TRY(
      weapon_base(inputs, "m_flDamageFalloffStartRange", "weapon has no base falloff start"));
  const double end = QUARN_TRY(
      weapon_base(inputs, "m_flDamageFalloffEndRange", "weapon has no base falloff end"));
  const bool wants_start = stat == HeroStat::FalloffStart;
  // Only the requested end is recorded as base, scaled by 0.0254, while the formula gets the raw
  // ranges.
  push_weapon_base(context, stat, (wants_start ? start : end) * 0.0254, inputs,
                   wants_start ? "m_flDamageFalloffStartRange" : "m_flDamageFalloffEndRange");
  const GathererTotal percent = QUARN_TRY(
      weapon_gather(context, inputs, stat, "MODIFIER_VALUE_BONUS_ATTACK_RANGE_PERCENT", "percent"));
  // As with reload time, at most one range bonus is supported.
  if (percent.count >= 2) return fail("combining falloff-range bonuses is not supported by v1");
  const FalloffRange range = QUARN_TRY(falloff_range_formula(start, end, percent.total));
  // Any stat other than FalloffStart takes the end of the range.
  return wants_start ? range.start : range.end;
}

}  // namespace

// Fire rate and weapon damage are computed entirely by their own gatherers. Every stat not listed,
// which from assemble_stat_inputs means FalloffStart and FalloffEnd, goes to falloff.
CoreResult<double> weapon_stat_input(HeroStat stat, PlayerStatContext& context,
                                     const PlayerStatInputs& inputs) {
  switch (stat) {
    case HeroStat::ClipSize: return clip_size(context, inputs);
    case HeroStat::BulletVelocity: return bullet_velocity(context, inputs);
    case HeroStat::ReloadTime: return reload_time(context, inputs);
    case HeroStat::FireRate: return fire_rate_contributions(context, inputs);
    case HeroStat::WeaponDamage: return weapon_damage_contributions(context, inputs);
    default: return falloff(stat, context, inputs);
  }
}

}  // namespace quarn
