/*
 * Computes spirit power from four parts: the hero's starting ETechPower, its level and purchase
 * bonuses, and the flat and percent tech-power changes gathered from the player's state. That
 * value feeds hero stats that scale with it. spirit_power_input pushes a contribution for each
 * part as it goes, so every call records them again. scaling_stat_value calls it only for a
 * non-zero coefficient, and hero_base_stat adds that scaling to a starting stat.
 */
#include "core/hero_stats/spirit_power.h"

#include <cmath>
#include <optional>
#include <string>

#include "core/hero_stats/catalog_json.h"
#include "core/hero_stats/hero_stat_error.h"
#include "core/hero_stats/level_bonuses.h"
#include "core/hero_stats/purchase_bonuses.h"
#include "core/hero_stats/stat_change_gathering.h"
#include "core/hero_stats/stat_formulas.h"

namespace quarn {

namespace {

constexpr std::string_view kTechPower = "MODIFIER_VALUE_TECH_POWER";
constexpr std::string_view kTechPowerPercent = "MODIFIER_VALUE_TECH_POWER_PERCENT";
constexpr std::string_view kInput = "spirit_power";

// multiplier starts at 1, so an empty percent pass leaves the flat total unscaled.
struct SpiritSums {
  double pre_flat = 0;
  double post_flat = 0;
  double multiplier = 1;
};

// A flat value's accumulator by its stat change's calculation stage.
Status<CoreError> add_flat(SpiritSums& sums, double value, const JsonValue* change) {
  // A change with no stage or a null stage counts before the multiplier, and so does a value with
  // no change at all, which the stat-viewer phase passes.
  const JsonValue* stage = change ? change->find("calculation_stage") : nullptr;
  const bool pre = !stage || stage->is_null() ||
                   (stage->is_string() && stage->as_string() == "pre_multiplier");
  if (pre) {
    sums.pre_flat = sums.pre_flat + value;
    return {};
  }
  if (stage->is_string() && stage->as_string() == "post_multiplier") {
    sums.post_flat = sums.post_flat + value;
    return {};
  }
  // Any other stage text, or a stage that is neither text nor null, fails and names the stage's
  // JSON text.
  return make_err(message_error("unsupported spirit-power stage " + json_text(stage)));
}

Status<CoreError> add_percent(SpiritSums& sums, double percent) {
  // -100 is the lowest accepted value and gives a factor of 0. Percentages multiply: +20 and +10
  // give 1.2 × 1.1 = 1.32, not 1.30.
  if (!std::isfinite(percent) || !(percent >= -100)) return fail("invalid spirit-power percentage");
  sums.multiplier = sums.multiplier * (percent / 100 + 1);
  if (!std::isfinite(sums.multiplier)) return fail("spirit-power multiplier overflow");
  return {};
}

}  // namespace

CoreResult<double> spirit_power_input(PlayerStatContext& context, const PlayerStatInputs& inputs) {
  const CatalogRecord& hero = *inputs.hero;
  // A missing or non-finite starting value counts as 0 here, whereas hero_base_stat fails on one.
  const double base =
      finite_number(hero.definition.pointer("/m_mapStartingStats/ETechPower")).value_or(0.0);
  push_contribution(context, kInput, "base", base, hero.record_key,
                    hero.definition_path + "/m_mapStartingStats/ETechPower", std::nullopt);
  const double level =
      QUARN_TRY(level_bonus_contributions(context, inputs, kTechPower, kInput, "flat"));
  const double purchase =
      QUARN_TRY(purchase_bonus_contributions(context, inputs, kTechPower, kInput, "flat"));
  const double base_sum = base + level + purchase;

  SpiritSums sums;
  const GatherOptions flat{.stat_type = kTechPower, .input = kInput, .default_kind = "flat"};
  // Both passes write into the same sums. The flat result is held rather than returned, so the
  // percent pass still runs and records its contributions.
  Status<CoreError> flat_pass = gather_stat_changes(
      context, inputs, flat,
      [&sums](double value, const JsonValue* change) { return add_flat(sums, value, change); });
  // The percent pass runs even after a failed flat pass; the flat failure wins.
  const GatherOptions percent{
      .stat_type = kTechPowerPercent, .input = kInput, .default_kind = "percent"};
  Status<CoreError> percent_pass = gather_stat_changes(
      context, inputs, percent,
      [&sums](double value, const JsonValue*) { return add_percent(sums, value); });
  // The flat error is returned ahead of the percent error when both fail.
  if (!flat_pass.ok()) return std::move(flat_pass).take_err();
  if (!percent_pass.ok()) return std::move(percent_pass).take_err();
  // By the formula in the header, base_sum 40, pre-multiplier flat 10, post-multiplier flat 5 and
  // multiplier 1.32 give 1.32 × 50 + 5 = 71.
  return spirit_power_total(sums.multiplier, base_sum + sums.pre_flat, sums.post_flat);
}

CoreResult<double> scaling_stat_value(PlayerStatContext& context, const PlayerStatInputs& inputs,
                                      std::string_view key, std::string_view input,
                                      std::string_view kind) {
  const CatalogRecord& hero = *inputs.hero;
  // A hero with no scaling map, or no entry for the key, gives 0 and pushes nothing.
  const JsonValue* entry = member(hero.definition.find("m_mapScalingStats"), key);
  if (!entry) return 0.0;
  const std::string* scaling_stat = member_text(entry, "eScalingStat");
  // An entry present for another scaling stat fails rather than being skipped.
  if (!scaling_stat || *scaling_stat != "ETechPower")
    return make_err(message_error("unsupported hero " + std::string(input) + " scaling stat"));
  const std::optional<double> coefficient = finite_number(entry->find("flScale"));
  if (!coefficient)
    return make_err(message_error("missing " + std::string(input) + " scaling coefficient"));
  double value = 0;
  // With a zero coefficient, spirit power is not computed and its contributions are not pushed. A
  // 0 contribution for the stat is still recorded below.
  if (*coefficient != 0) value = *coefficient * QUARN_TRY(spirit_power_input(context, inputs));
  push_contribution(context, input, kind, value, hero.record_key,
                    hero.definition_path + "/m_mapScalingStats/" + std::string(key), std::nullopt);
  return value;
}

CoreResult<double> hero_base_stat(PlayerStatContext& context, const PlayerStatInputs& inputs,
                                  std::string_view key, std::string_view input,
                                  std::string_view kind) {
  const CatalogRecord& hero = *inputs.hero;
  const std::optional<double> base =
      finite_number(member(hero.definition.find("m_mapStartingStats"), key));
  // Unlike spirit power's own base, a missing or non-finite starting value is an error here.
  if (!base) return make_err(message_error("hero has no valid base " + std::string(key)));
  push_contribution(context, input, kind, *base, hero.record_key,
                    hero.definition_path + "/m_mapStartingStats/" + std::string(key), std::nullopt);
  // The scaling is recorded under the kind "spirit_flat", whatever kind the base uses.
  const double scaling = QUARN_TRY(scaling_stat_value(context, inputs, key, input, "spirit_flat"));
  return *base + scaling;
}

}  // namespace quarn
