/*
 * Totals the fire-rate percent from the scaling stat and from the catalog's fire-rate and slow
 * changes. Every source feeds one FireRate accumulator: non-negative percents add to the bonus,
 * while negative ones and slows scale the multiplier. fire_rate_total_percent combines the two at
 * the end.
 */
#include "core/hero_stats/fire_rate.h"

#include <cmath>

#include "core/hero_stats/hero_stat_error.h"
#include "core/hero_stats/spirit_power.h"
#include "core/hero_stats/stat_change_gathering.h"
#include "core/hero_stats/stat_formulas.h"

namespace quarn {

namespace {

constexpr std::string_view kInput = "fire_rate";

struct FireRate {
  double bonus = 0;
  double multiplier = 1;
};

Status<CoreError> add_adjustment(FireRate& rate, double a) {
  if (!std::isfinite(a) || !(a >= -100)) return fail("invalid fire-rate adjustment");
  // Negative adjustments compound: two adjustments of -20 give a multiplier of 0.8 × 0.8 = 0.64,
  // not 0.6. An adjustment of -100 gives 0.
  if (a < 0) rate.multiplier = rate.multiplier * (a / 100 + 1);
  else rate.bonus = rate.bonus + a;
  return {};
}

Status<CoreError> add_slow(FireRate& rate, double s) {
  if (!(s >= 0 && s <= 100)) return fail("fire-rate slow must be between 0 and 100 percent");
  // A slow of 25 scales the multiplier by 0.75. A slow of 0 leaves it as it is.
  if (s > 0) rate.multiplier = rate.multiplier * (s / (-100) + 1);
  return {};
}

}  // namespace

CoreResult<double> fire_rate_contributions(PlayerStatContext& context,
                                           const PlayerStatInputs& inputs) {
  const double s = QUARN_TRY(scaling_stat_value(context, inputs, "EFireRate", kInput, "percent"));
  // The scaling stat follows the same rule, but it sets the starting bonus or multiplier instead
  // of combining with them.
  if (!std::isfinite(s) || !(s >= -100)) return fail("invalid fire-rate adjustment");
  FireRate rate;
  if (s < 0) rate.multiplier = s / 100 + 1;
  else rate.bonus = s;

  const GatherOptions adjustments{
      .stat_type = "MODIFIER_VALUE_FIRE_RATE", .input = kInput, .default_kind = "percent"};
  QUARN_TRY(gather_stat_changes(
      context, inputs, adjustments,
      [&rate](double a, const JsonValue*) { return add_adjustment(rate, a); }));
  const GatherOptions slows{
      .stat_type = "MODIFIER_VALUE_FIRE_RATE_SLOW", .input = kInput, .default_kind = "slow"};
  QUARN_TRY(gather_stat_changes(context, inputs, slows,
                                [&rate](double s, const JsonValue*) { return add_slow(rate, s); }));
  return fire_rate_total_percent(rate.bonus, rate.multiplier);
}

}  // namespace quarn
