/*
 * Implements each closing stat formula as its own function. Each one checks its inputs for
 * finiteness and range, applies a percentage as the factor p / 100 + 1, checks the result again,
 * and returns a fixed failure text when either check fails. The only state kept between calls
 * lives in the accumulators that stack_resistance and evasion_or_slide_formula take by reference;
 * a caller feeds them one input at a time from zero-initialised values. Range checks are written
 * as negated comparisons, so a NaN input fails them too.
 */
#include "core/hero_stats/stat_formulas.h"

#include <algorithm>
#include <cmath>

#include "core/hero_stats/hero_stat_error.h"

namespace quarn {

namespace {

bool finite(double x) { return std::isfinite(x); }

}  // namespace

CoreResult<double> move_speed_formula(double flat, double base, double percent) {
  constexpr std::string_view kInvalid = "invalid move-speed inputs";
  // -100 % is accepted and gives a factor of 0. flat is checked only through the result, so flat
  // -3 with base 2 gives v = -1 and fails at the second check.
  if (!finite(base) || !(base >= 0) || !finite(percent) || !(percent >= -100))
    return fail(kInvalid);
  // Example: flat 1, base 6, percent 25 gives 1.25 * 7 = 8.75.
  const double v = (percent / 100 + 1) * (flat + base);
  if (!finite(v) || !(v >= 0)) return fail(kInvalid);
  return v;
}

Status<CoreError> stack_resistance(double& accumulated, double percent) {
  if (!finite(percent) || !(percent <= 100)) return fail("invalid resistance percentage");
  // Each percentage applies to the part still unresisted: new = acc + p * (1 - acc / 100).
  // Example: 30 then 50 gives 30, then 30 + 50 * 0.7 = 65. A percentage of 100 always yields 100,
  // and negative percentages pass the check and lower the total.
  accumulated = percent * (accumulated / (-100) + 1) + accumulated;
  if (!finite(accumulated)) return fail("resistance overflow");
  return {};
}

CoreResult<double> subtract_resistance(double stacked, double reduction) {
  // The inputs are not checked; only the difference has to be finite, so a negative result is
  // returned as it is.
  const double v = stacked - reduction;
  if (!finite(v)) return fail("resistance overflow");
  return v;
}

CoreResult<uint32_t> clip_size_formula(double base, double flat, double percent) {
  if (!finite(base) || !finite(flat) || !finite(percent) || !(base >= 0) || !(base + flat >= 0) ||
      !(percent >= -100))
    return fail("invalid clip-size inputs");
  // The result is always rounded up. Example: base 10, flat 2, percent 25 gives ceil(12 * 125 /
  // 100) = 15, while 12 at +10 % gives ceil(13.2) = 14.
  const double v = std::ceil((base + flat) * (percent + 100) / 100);
  // The input checks keep v at zero or above, and this bound is the largest uint32_t, so the cast
  // below cannot overflow.
  if (!finite(v) || v > 4294967295.0) return fail("clip size exceeds u32");
  return static_cast<uint32_t>(std::clamp(v, 0.0, 4294967295.0));
}

CoreResult<double> bullet_velocity_formula(double speed, double percent) {
  if (!(percent >= -100) || !finite(percent) || !finite(speed) || !(speed >= 0))
    return fail("invalid bullet-velocity inputs");
  // 0.0254 turns inches into metres before the percentage applies. Example: 1000 at +50 % gives
  // 1.5 * 25.4 = 38.1 m/s.
  const double v = (percent / 100 + 1) * (speed * 0.0254);
  if (!finite(v)) return fail("bullet velocity overflow");
  return v;
}

CoreResult<double> reload_time_formula(double duration, double percent) {
  if (!(percent >= -100) || !finite(percent) || !finite(duration) || !(duration >= 0))
    return fail("invalid reload-time inputs");
  // A positive percent lengthens the time. Example: 2 s at -25 % gives 1.5 s.
  const double v = duration * (percent / 100 + 1);
  if (!finite(v)) return fail("reload time overflow");
  return v;
}

CoreResult<FalloffRange> falloff_range_formula(double start, double end, double percent) {
  // Both bounds share one factor, so start <= end still holds in the result; at -100 % both become
  // 0.
  if (!(percent >= -100) || !(start <= end) || !(start >= 0) || !finite(start) || !finite(end) ||
      !finite(percent))
    return fail("invalid or unsupported falloff-range inputs");
  const double m = (percent / 100 + 1) * 0.0254;
  const FalloffRange range{start * m, end * m};
  if (!finite(range.start) || !finite(range.end)) return fail("falloff range overflow");
  return range;
}

CoreResult<double> melee_damage_formula(double base, double light_base, double level_bonus,
                                        double flat, double weapon_percent, double melee_percent) {
  if (!finite(base) || !finite(light_base) || !finite(level_bonus) || !finite(flat) ||
      !finite(weapon_percent) || !finite(melee_percent) || !(base >= 0) || !(light_base > 0) ||
      !(level_bonus >= 0) || !(flat >= 0))
    return fail("invalid melee-damage inputs");
  // The weapon percent counts half. Example: weapon 40 and melee 10 give h = (20 + 10) / 100 + 1 =
  // 1.3.
  const double h = (weapon_percent * 0.5 + melee_percent) / 100 + 1;
  // Example: base 50, light_base 50, level_bonus 8, flat 2 gives (2 + 58) * 1.3 = 78. A heavy
  // attack with base 100 takes the level bonus twice: (2 + 16 + 100) * 1.3 = 153.4.
  const double v = (flat + (level_bonus * (base / light_base) + base)) * h;
  // The percentages have no range check of their own; only a negative factor is rejected, and only
  // after v has been computed.
  if (h < 0 || !finite(v)) return fail("invalid melee-damage result");
  return v;
}

Status<CoreError> evasion_or_slide_formula(std::string_view stat, EvasionOrSlide& accumulated,
                                           double value) {
  // Only the exact text slide_distance compounds; any other stat name takes the bullet_evasion
  // path.
  if (stat == "slide_distance") {
    if (!finite(value) || !(value >= -100)) return fail("invalid slide-distance bonus");
    // Compounds multiplicatively in percent: a + v + a * v / 100. Example: 20 then 10 gives 20,
    // then 20 + 10 + 2 = 32.
    accumulated.percent = (value / 100) * accumulated.percent + value + accumulated.percent;
    return {};
  }
  if (!finite(value) || !(value >= 0) || !(value <= 100))
    return fail("invalid bullet_evasion inputs");
  accumulated.sum += value;
  // A zero chance leaves the sum unchanged and is not counted.
  if (value != 0) ++accumulated.nonzero;
  return {};
}

CoreResult<double> stamina_cooldown_formula(double base, double additive, double percent) {
  // NaN compares unequal to 0, so it counts as an adjustment here.
  if (additive != 0 && percent != 0)
    return fail("mixed stamina recovery adjustments are not supported by stamina_cooldown.v1");
  // Only one adjustment can be nonzero here, so d is either base + additive or base scaled by the
  // percent. Example: base 4 with additive 1 gives d = 5 and a result of 0.2.
  const double d = (percent / 100 + 1) * (base + additive);
  // d is computed before the checks so they cover it too. Requiring d > 0 with a finite 1 / d
  // keeps the result positive and finite.
  if (!finite(base) || !(base >= 0) || !finite(additive) || !finite(percent) ||
      !(percent > -100) || !finite(d) || !(d > 0) || !finite(1 / d))
    return fail("invalid stamina recovery rate");
  return 1 / d;
}

CoreResult<double> dash_speed_formula(double distance, double duration, double percent) {
  // Duration is checked first, so a bad duration is what gets reported even when the distance is
  // bad too.
  if (!finite(duration) || !(duration > 0)) return fail("invalid dash duration");
  if (!(percent >= -100) || !finite(distance) || !(distance >= 0) || !finite(percent))
    return fail("invalid dash distance");
  // Example: distance 600 over 0.2 s at +50 % gives 600 * 1.5 / 0.2 = 4500.
  const double v = distance * (percent / 100 + 1) / duration;
  if (!finite(v)) return fail("dash speed overflow");
  return v;
}

CoreResult<double> fire_rate_total_percent(double bonus, double multiplier) {
  // Example: multiplier 1.2 with bonus 10 gives 20 + 10 = 30. Multiplier 0.3 with bonus 0 gives
  // -70, which is raised to the -50 floor. A non-finite input fails through t.
  const double t = (1 - multiplier) * (-100) + bonus;
  if (!finite(t)) return fail("fire rate overflow");
  return std::max(t, -50.0);
}

CoreResult<double> spirit_power_total(double multiplier, double sum, double flat) {
  // Any non-finite multiplier makes t non-finite (infinity times 0 is NaN), so it fails here too.
  // Example: 1.5 * 40 + 10 = 70.
  const double t = multiplier * sum + flat;
  if (!finite(sum) || !finite(flat) || !finite(t)) return fail("invalid spirit-power total");
  return t;
}

}  // namespace quarn
