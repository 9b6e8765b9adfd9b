// Slide distance, stamina and its recovery, the dash pairs, and move and sprint speed.
#include "core/stat_replay/movement_inputs.h"

#include <cmath>
#include <string>

#include "core/hero_stats/catalog_json.h"
#include "core/hero_stats/hero_stat_error.h"
#include "core/hero_stats/level_bonuses.h"
#include "core/hero_stats/stat_change_gathering.h"
#include "core/hero_stats/purchase_bonuses.h"
#include "core/hero_stats/spirit_power.h"
#include "core/hero_stats/stat_changes.h"
#include "core/hero_stats/stat_formulas.h"
#include "core/stat_replay/source_scan.h"
#include "core/stat_replay/stat_inputs.h"

namespace quarn {

namespace {

// Rejects NaN, infinities and negatives. Negative zero passes, since -0.0 >= 0.0.
bool nonnegative_finite(double x) { return std::isfinite(x) && x >= 0.0; }

// Compounds the percentage scales multiplicatively: a = a + x + a*x/100, which is
// (1+a/100)(1+x/100)-1 in percent. For example, 20 then 10 gives 10/100*20+10+20 = 32, that is
// 1.2*1.1 = 1.32. There is no base, so the result is a percentage starting at 0. Values below -100
// fail.
CoreResult<double> slide_distance(PlayerStatContext& context, const PlayerStatInputs& inputs) {
  double a = 0;
  const SourceScan scan{"MODIFIER_VALUE_MOVEMENT_SLIDE_DISTANCE_SCALE", "slide_distance",
                        "percent", false};
  QUARN_TRY(stat_change_source_scan(context, inputs, scan, [&](double x) -> Status<CoreError> {
    if (!std::isfinite(x) || x < -100.0) return fail("invalid slide-distance bonus");
    a = x / 100.0 * a + x + a;
    return {};
  }));
  // Compounding can overflow even when every input is finite, so the result is checked again.
  if (!std::isfinite(a)) return fail("slide-distance overflow");
  return a;
}

// Adds the base, flat modifiers, level bonus and purchase bonus. The total and base must be finite
// and non-negative, and the bonus only finite. For example, base 3 with a bonus of 1 gives 4,
// while base 3 with a bonus of -4 fails.
CoreResult<double> stamina(PlayerStatContext& context, const PlayerStatInputs& inputs) {
  constexpr std::string_view kind = "MODIFIER_VALUE_STAMINA";
  const double base = QUARN_TRY(hero_base_stat(context, inputs, "EStamina", "stamina", "base"));
  double bonus =
      QUARN_TRY(hero_modifier_contributions(context, inputs, kind, "stamina", "flat")).total;
  const JsonValue* upgrades =
      definition_member(&inputs.hero->definition, "m_mapStandardLevelUpUpgrades");
  // The level bonus is read only when the hero's level-up upgrades list MODIFIER_VALUE_STAMINA.
  // Other heroes get no level contribution.
  if (upgrades && upgrades->is_object() && upgrades->find(kind))
    bonus += QUARN_TRY(level_bonus_contributions(context, inputs, kind, "stamina", "quarn_flat"));
  bonus +=
      QUARN_TRY(purchase_bonus_contributions(context, inputs, kind, "stamina", "purchase_flat"));
  const double total = bonus + base;
  if (!nonnegative_finite(total) || !nonnegative_finite(base) || !std::isfinite(bonus))
    return fail("invalid stamina capacity");
  return total;
}

// Splits the enabled-state mask text on '|', trims whitespace from each piece, and looks for an
// exact match. For example, " A | MODIFIER_STATE_STAMINA_REGEN_PAUSED" gives true. A record with
// no mask text gives false.
bool pauses_stamina_recovery(const CatalogRecord& record) {
  const std::string* mask = member_text(&record.definition, "m_nEnabledStateMask");
  if (!mask) return false;
  std::string_view rest = *mask;
  while (true) {
    const size_t bar = rest.find('|');
    std::string_view piece = rest.substr(0, bar);
    while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.front())))
      piece.remove_prefix(1);
    while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.back())))
      piece.remove_suffix(1);
    if (piece == "MODIFIER_STATE_STAMINA_REGEN_PAUSED") return true;
    // The last piece has been checked without a match.
    if (bar == std::string_view::npos) return false;
    rest.remove_prefix(bar + 1);
  }
}

// Any active state modifier whose catalog record pauses recovery fails the stat, because the
// formula has no paused case. A modifier without a subclass also fails it. Modifiers whose record
// does not resolve are skipped.
CoreResult<double> stamina_cooldown(PlayerStatContext& context, const PlayerStatInputs& inputs) {
  const double base = QUARN_TRY(
      hero_base_stat(context, inputs, "EStaminaRegenPerSecond", "stamina_cooldown",
                     "base_per_second"));
  for (const CModifierTableEntry* entry : inputs.state_modifiers) {
    if (!entry->modifier_subclass) return fail("modifier has no ID");
    std::optional<uint32_t> owner;
    if (entry->ability_subclass) owner = static_cast<uint32_t>(*entry->ability_subclass);
    const CatalogRecord* record = resolve_modifier_record(
        context, static_cast<uint32_t>(*entry->modifier_subclass), owner);
    if (record && pauses_stamina_recovery(*record))
      return fail("stamina recovery is paused by " + record->record_key);
  }
  const GathererTotal flat = QUARN_TRY(hero_modifier_contributions(
      context, inputs, "MODIFIER_VALUE_STAMINA_REGEN_PER_SECOND_ADDITIVE", "stamina_cooldown",
      "flat_per_second"));
  const GathererTotal percent = QUARN_TRY(hero_modifier_contributions(
      context, inputs, "MODIFIER_VALUE_STAMINA_REGEN_PER_SECOND_PERCENTAGE", "stamina_cooldown",
      "percent"));
  // Two or more contributing percentages are refused. One or none goes to the formula.
  if (percent.count >= 2)
    return fail(
        "combining stamina recovery percentages is not supported by stamina_cooldown.v1");
  return stamina_cooldown_formula(base, flat.total, percent.total);
}

struct DashKeys {
  std::string_view duration;
  std::string_view distance;
};

// DashSpeed and DashDuration use the ground keys, and the air stats use the air keys. The duration
// stats return the base duration with no modifiers applied.
CoreResult<double> dash(HeroStat stat, PlayerStatContext& context, const PlayerStatInputs& inputs) {
  const bool ground = stat == HeroStat::DashSpeed || stat == HeroStat::DashDuration;
  const DashKeys keys = ground ? DashKeys{"EGroundDashDuration", "EGroundDashDistanceInMeters"}
                               : DashKeys{"EAirDashDuration", "EAirDashDistanceInMeters"};
  const std::string_view input = stat_name(stat);
  const double duration =
      QUARN_TRY(hero_base_stat(context, inputs, keys.duration, input, "duration_seconds"));
  if (stat == HeroStat::DashDuration || stat == HeroStat::AirDashDuration) {
    // !(duration > 0.0) also rejects NaN.
    if (!std::isfinite(duration) || !(duration > 0.0)) return fail("invalid dash duration");
    return duration;
  }
  const double distance =
      QUARN_TRY(hero_base_stat(context, inputs, keys.distance, input, "distance_metres"));
  const std::string_view increase = ground ? "MODIFIER_VALUE_MOVEMENT_GROUND_DASH_INCREASE_PERCENT"
                                           : "MODIFIER_VALUE_AIR_MOVE_DISTANCE_INCREASE_PERCENT";
  GathererTotal percent = QUARN_TRY(
      hero_modifier_contributions(context, inputs, increase, input, "distance_percent"));
  // Ground reductions are folded into the same total and count. One increase plus one reduction
  // therefore counts as two and is refused below.
  if (ground) {
    const GathererTotal reduction = QUARN_TRY(hero_modifier_contributions(
        context, inputs, "MODIFIER_VALUE_MOVEMENT_GROUND_DASH_REDUCTION_PERCENT", input,
        "distance_percent"));
    percent.total += reduction.total;
    percent.count += reduction.count;
  }
  if (percent.count >= 2)
    return fail("combining dash-distance percentages is not supported by dash speed v1");
  // The distance, duration and single percentage go to the formula.
  return dash_speed_formula(distance, duration, percent.total);
}

// Display-token properties that show a speed bonus the catalog binds to no stat change.
void note_display_tokens(PlayerStatContext& context, const CatalogRecord& record,
                         std::string_view kind) {
  const JsonValue* properties = definition_member(&record.definition, "m_mapAbilityProperties");
  if (!properties || !properties->is_object()) return;
  for (const JsonMember& property : properties->members()) {
    const std::string* token = member_text(&property.value, "m_strLocTokenOverride");
    if (!token) continue;
    const std::string* provided =
        member_text(properties->find(*token), "m_eProvidedPropertyType");
    if (!provided || *provided != kind) continue;
    bool bound = false;
    for (const JsonValue& change : record.stat_changes) {
      const std::string* name = member_text(&change, "property_name");
      if (name && *name == property.key) bound = true;
    }
    if (bound) continue;
    const std::optional<double> value =
        catalog_number(property.value.find("m_strValue"), kind);
    // Only an explicit zero is skipped. A value that cannot be read as a number is still noted.
    if (value && *value == 0.0) continue;
    context.unmapped_inputs.insert(property.key + " in " + record.record_key + " uses the " +
                                   *token + " display token but has no stat binding");
  }
}

CoreResult<double> speed(HeroStat stat, PlayerStatContext& context,
                         const PlayerStatInputs& inputs) {
  // Any stat other than MoveSpeed takes the sprint branch.
  const bool move = stat == HeroStat::MoveSpeed;
  const std::string_view kind =
      move ? "MODIFIER_VALUE_MOVEMENT_SPEED_MAX" : "MODIFIER_VALUE_SPRINT_SPEED_BONUS";
  const std::string_view input = stat_name(stat);
  const double base = QUARN_TRY(
      hero_base_stat(context, inputs, move ? "EMaxMoveSpeed" : "ESprintSpeed", input, "base"));
  // Display tokens are noted for both stats before the value is computed.
  for (const CatalogRecord* record : inputs.items) note_display_tokens(context, *record, kind);
  for (const CatalogRecord* record : inputs.abilities) note_display_tokens(context, *record, kind);
  // Sprint speed is the base plus flat modifier bonuses, under the same validity rules as stamina.
  if (!move) {
    const double bonus =
        QUARN_TRY(hero_modifier_contributions(context, inputs, kind, input, "flat")).total;
    const double total = bonus + base;
    if (!nonnegative_finite(total) || !nonnegative_finite(base) || !std::isfinite(bonus))
      return fail("invalid sprint-speed inputs");
    return total;
  }
  // Move speed sums flat adjustments from the source scan. Each step must keep the running sum
  // finite.
  double flat = 0;
  const SourceScan scan{kind, input, "flat", true};
  QUARN_TRY(stat_change_source_scan(context, inputs, scan, [&](double x) -> Status<CoreError> {
    if (!std::isfinite(x) || !std::isfinite(flat + x)) return fail("invalid move-speed adjustment");
    flat += x;
    return {};
  }));
  const GathererTotal percent = QUARN_TRY(hero_modifier_contributions(
      context, inputs, "MODIFIER_VALUE_MOVEMENT_SPEED_MAX_PERCENT", input, "percent"));
  // Two or more contributing percentages are refused.
  if (percent.count >= 2)
    return fail("combining movement-speed percentages is not supported by move_speed.v1");
  return move_speed_formula(flat, base, percent.total);
}

}  // namespace

CoreResult<double> movement_stat_input(HeroStat stat, PlayerStatContext& context,
                                       const PlayerStatInputs& inputs) {
  // The default arm covers MoveSpeed and any stat not listed, which speed() then treats as sprint.
  switch (stat) {
    case HeroStat::SlideDistance: return slide_distance(context, inputs);
    case HeroStat::Stamina: return stamina(context, inputs);
    case HeroStat::StaminaCooldown: return stamina_cooldown(context, inputs);
    case HeroStat::DashSpeed:
    case HeroStat::DashDuration:
    case HeroStat::AirDashSpeed:
    case HeroStat::AirDashDuration: return dash(stat, context, inputs);
    default: return speed(stat, context, inputs);
  }
}

}  // namespace quarn
