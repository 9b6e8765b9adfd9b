// Melee distance and the damage of one light or heavy melee hit. Damage multipliers are not
// supported: a non-zero one fails the stat.
#include "core/stat_replay/melee_inputs.h"

#include <cmath>
#include <string>

#include "core/hero_stats/hero_stat_error.h"
#include "core/hero_stats/level_bonuses.h"
#include "core/hero_stats/stat_change_gathering.h"
#include "core/hero_stats/spirit_power.h"
#include "core/hero_stats/stat_changes.h"
#include "core/hero_stats/stat_formulas.h"
#include "core/hero_stats/weapon_damage.h"
#include "core/stat_replay/source_scan.h"
#include "core/stat_replay/stat_inputs.h"

namespace quarn {

namespace {

// Starting-stat keys. The light key is read for heavy hits as well.
constexpr std::string_view kLightKey = "ELightMeleeDamage";
constexpr std::string_view kHeavyKey = "EHeavyMeleeDamage";

// Returns the summed percentage bonus from weapon modifier contributions, not a base distance. A
// non-finite total fails.
CoreResult<double> melee_distance(PlayerStatContext& context, const PlayerStatInputs& inputs) {
  const GathererTotal bonus = QUARN_TRY(weapon_modifier_contributions(
      context, "MODIFIER_VALUE_MELEE_TRAVEL_DISTANCE_PERCENTAGE", "melee_distance", "percent",
      inputs));
  if (!std::isfinite(bonus.total)) return fail("nonfinite melee-distance bonus");
  return bonus.total;
}

// Rows from index `from` onward are the ones weapon_damage_contributions added. Their input is
// renamed to the melee stat, and their three percent kinds become "weapon_percent", so they read
// as weapon bonuses inside melee damage. Other kinds keep their names.
void relabel_weapon_damage(PlayerStatContext& context, size_t from, std::string_view input) {
  for (size_t i = from; i < context.contributions.size(); ++i) {
    StatContribution& contribution = context.contributions[i];
    if (contribution.input != "weapon_damage") continue;
    contribution.input = std::string(input);
    if (contribution.kind == "percent" || contribution.kind == "quarn_percent" ||
        contribution.kind == "purchase_percent")
      contribution.kind = "weapon_percent";
  }
}

CoreResult<double> melee_damage(HeroStat stat, PlayerStatContext& context,
                                const PlayerStatInputs& inputs) {
  // Any stat other than LightMeleeDamage is read with the heavy key.
  const std::string_view key = stat == HeroStat::LightMeleeDamage ? kLightKey : kHeavyKey;
  const std::string_view input = stat_name(stat);
  const CatalogRecord& hero = *inputs.hero;
  const JsonValue* starting = definition_member(&hero.definition, "m_mapStartingStats");
  const std::optional<double> base = read_definition_number(definition_member(starting, key));
  // Both bases are required for either stat. A hero without the light key therefore fails heavy
  // melee damage too.
  if (!base) return fail("hero has no base melee damage");
  const std::optional<double> light =
      read_definition_number(definition_member(starting, kLightKey));
  if (!light) return fail("hero has no base light melee damage");
  const std::string starting_path = hero.definition_path + "/m_mapStartingStats/";
  push_contribution(context, input, "base", *base, hero.record_key,
                    starting_path + std::string(key), std::nullopt);
  // Only heavy hits record the light base as a contribution. The formula receives it for both
  // stats.
  if (stat == HeroStat::HeavyMeleeDamage)
    push_contribution(context, input, "base_light_reference", *light, hero.record_key,
                      starting_path + std::string(kLightKey), std::nullopt);
  const double level = QUARN_TRY(level_bonus_contributions(
      context, inputs, "MODIFIER_VALUE_BASE_MELEE_DAMAGE_FROM_LEVEL", input, "quarn_flat"));
  const double scaling = QUARN_TRY(scaling_stat_value(context, inputs, key, input, "flat"));
  // The row count is taken before the weapon rows are pushed, so relabelling touches only those
  // rows. It runs only with explain.
  const size_t before_weapon = context.contributions.size();
  const double weapon = QUARN_TRY(weapon_damage_contributions(context, inputs));
  if (context.explain) relabel_weapon_damage(context, before_weapon, input);
  const GathererTotal melee = QUARN_TRY(hero_modifier_contributions(
      context, inputs, "MODIFIER_VALUE_MELEE_DAMAGE_INCREASE", input, "percent"));
  // Each owned item and ability is passed to note_unmapped_stat_changes for the melee-increase
  // kind, with no modifier entry.
  for (const CatalogRecord* record : inputs.items)
    QUARN_TRY(note_unmapped_stat_changes(context, *record, "MODIFIER_VALUE_MELEE_DAMAGE_INCREASE",
                                         nullptr));
  for (const CatalogRecord* record : inputs.abilities)
    QUARN_TRY(note_unmapped_stat_changes(context, *record, "MODIFIER_VALUE_MELEE_DAMAGE_INCREASE",
                                         nullptr));
  for (std::string_view kind :
       {"MODIFIER_VALUE_MELEE_DAMAGE_MULTIPLIER", "MODIFIER_VALUE_ALL_DAMAGE_MULTIPLIER"}) {
    // Both multiplier kinds are scanned. The refuse callback fails on the first non-zero value and
    // lets zeros pass.
    const SourceScan scan{kind, input, "unsupported", false, true};
    const auto refuse = [kind](double value) -> Status<CoreError> {
      if (value != 0.0) return fail(std::string(kind) + " is not supported by melee damage v1");
      return {};
    };
    QUARN_TRY(stat_change_source_scan(context, inputs, scan, refuse));
  }
  // The base, light base, level, scaling, weapon and melee-percent parts all go to the formula.
  return melee_damage_formula(*base, *light, level, scaling, weapon, melee.total);
}

}  // namespace

CoreResult<double> melee_stat_input(HeroStat stat, PlayerStatContext& context,
                                    const PlayerStatInputs& inputs) {
  // Only MeleeDistance branches off here. Every other stat is handled as melee damage.
  if (stat == HeroStat::MeleeDistance) return melee_distance(context, inputs);
  return melee_damage(stat, context, inputs);
}

}  // namespace quarn
