// The percentages that stack instead of adding: bullet evasion, debuff resistance, the three
// damage resistances (less their reductions) and the three lifesteals.
#include "core/stat_replay/resistance_inputs.h"

#include <cmath>
#include <string>

#include "core/hero_stats/catalog_json.h"
#include "core/hero_stats/catalog_lookups.h"
#include "core/hero_stats/contribution_scaling.h"
#include "core/hero_stats/hero_stat_error.h"
#include "core/hero_stats/level_bonuses.h"
#include "core/hero_stats/resistances.h"
#include "core/hero_stats/spirit_power.h"
#include "core/hero_stats/stat_changes.h"
#include "core/hero_stats/stat_formulas.h"
#include "core/stat_replay/source_scan.h"
#include "core/stat_replay/stat_inputs.h"

namespace quarn {

namespace {

// Per-stat catalog keys. An empty key or reduction disables that part.
struct StackedStat {
  std::string_view key;        // starting-stat key, empty when none
  std::string_view kind;       // modifier value kind
  std::string_view reduction;  // reduction kind, empty when none
};

// The default arm covers the tech lifesteal and any stat not listed. BulletEvasion has no
// starting-stat key.
StackedStat parameters(HeroStat stat) {
  switch (stat) {
    case HeroStat::BulletEvasion: return {"", "MODIFIER_VALUE_BULLET_EVASION", ""};
    case HeroStat::DebuffResist: return {"EDebuffResist", "MODIFIER_VALUE_STATUS_RESISTANCE", ""};
    case HeroStat::BulletResist:
      return {"EBulletArmorDamageReduction", "MODIFIER_VALUE_BULLET_ARMOR_DAMAGE_RESIST",
              "MODIFIER_VALUE_BULLET_AND_MELEE_RESIST_REDUCTION"};
    case HeroStat::SpiritResist:
      return {"ETechArmorDamageReduction", "MODIFIER_VALUE_TECH_RESIST",
              "MODIFIER_VALUE_TECH_RESIST_REDUCTION"};
    case HeroStat::MeleeResist:
      return {"EMeleeResist", "MODIFIER_VALUE_MELEE_RESIST",
              "MODIFIER_VALUE_MELEE_RESIST_REDUCTION"};
    case HeroStat::BulletLifesteal:
      return {"EBulletLifesteal", "MODIFIER_VALUE_BULLET_LIFESTEAL", ""};
    default: return {"ETechLifesteal", "MODIFIER_VALUE_TECH_LIFESTEAL", ""};
  }
}

// (a / -100 + 1) * x + a
double stacked(double accumulated, double value) {
  // Each new percentage applies only to what the accumulated value leaves. For example, a = 30 and
  // x = 20 give 0.7*20+30 = 44. An accumulated value of 100 ignores any further x.
  return (accumulated / -100.0 + 1.0) * value + accumulated;
}

CoreResult<const JsonValue*> starting_stats(const PlayerStatInputs& inputs) {
  const JsonValue* starting = definition_member(&inputs.hero->definition, "m_mapStartingStats");
  // Fails when the starting stats are missing or are not an object.
  if (!starting || !starting->is_object()) return fail("hero has no starting stats");
  return starting;
}

std::string starting_path(const CatalogRecord& hero, std::string_view key) {
  return hero.definition_path + "/m_mapStartingStats/" + std::string(key);
}

// True only when the hero's level-up upgrades map contains the kind.
bool has_level_upgrade(const PlayerStatInputs& inputs, std::string_view kind) {
  const JsonValue* upgrades =
      definition_member(&inputs.hero->definition, "m_mapStandardLevelUpUpgrades");
  return upgrades && upgrades->is_object() && upgrades->find(kind);
}

// Passes each owned item and ability for the kind, with no modifier entry.
Status<CoreError> note_owned_bindings(PlayerStatContext& context, const PlayerStatInputs& inputs,
                                      std::string_view kind) {
  for (const CatalogRecord* record : inputs.items)
    QUARN_TRY(note_unmapped_stat_changes(context, *record, kind, nullptr));
  for (const CatalogRecord* record : inputs.abilities)
    QUARN_TRY(note_unmapped_stat_changes(context, *record, kind, nullptr));
  return {};
}

// The bonuses of the active modifiers' owners that no modifier binding carries.
Status<CoreError> note_owner_bindings(PlayerStatContext& context, const PlayerStatInputs& inputs,
                                      std::string_view kind, std::string_view reduction) {
  // Modifiers without a subclass, without a resolved record, or without an owning ability in the
  // catalog are skipped silently. The owner is passed with the entry for the kind. It is passed
  // for the reduction too, unless the reduction is empty or the modifier path counts as
  // auto-intrinsic for that owner.
  for (const CModifierTableEntry* entry : inputs.state_modifiers) {
    if (!entry->modifier_subclass) continue;
    std::optional<uint32_t> owner_id;
    if (entry->ability_subclass) owner_id = static_cast<uint32_t>(*entry->ability_subclass);
    const CatalogRecord* record = resolve_modifier_record(
        context, static_cast<uint32_t>(*entry->modifier_subclass), owner_id);
    if (!record || !record->ability_id) continue;
    const CatalogRecord* owner = find_catalog_record(context.catalog, *record->ability_id);
    if (!owner) continue;
    QUARN_TRY(note_unmapped_stat_changes(context, *owner, kind, entry));
    if (!reduction.empty() &&
        !is_auto_intrinsic_modifier_path(record->definition_path, owner->definition_path))
      QUARN_TRY(note_unmapped_stat_changes(context, *owner, reduction, entry));
  }
  return {};
}

// Bullet evasion sums its values instead of stacking them. Each value must lie within 0 to 100.
// Only non-zero values are counted, so zeros never trigger the refusal of two or more.
CoreResult<double> bullet_evasion(PlayerStatContext& context, const PlayerStatInputs& inputs) {
  double sum = 0;
  uint64_t count = 0;
  const auto invalid = [] { return fail("invalid bullet_evasion inputs"); };
  const SourceScan scan{"MODIFIER_VALUE_BULLET_EVASION", "bullet_evasion", "percent", false};
  QUARN_TRY(stat_change_source_scan(context, inputs, scan, [&](double x) -> Status<CoreError> {
    if (!std::isfinite(x) || x < 0.0 || x > 100.0) return invalid();
    sum += x;
    if (x != 0.0) ++count;
    return {};
  }));
  if (count >= 2)
    return fail("combining bullet-evasion chances is not supported by bullet_evasion.v1");
  if (!std::isfinite(sum) || sum < 0.0 || sum > 100.0) return invalid();
  return sum;
}

CoreResult<double> debuff_resist(PlayerStatContext& context, const PlayerStatInputs& inputs) {
  const JsonValue* starting = QUARN_TRY(starting_stats(inputs));
  double a = 0;
  if (const JsonValue* node = starting->find("EDebuffResist")) {
    const std::optional<double> base = read_definition_number(node);
    if (!base) return fail("invalid base EDebuffResist");
    // Only the upper bound is checked here, so a negative base is allowed. Adding 0.0 turns -0.0
    // into +0.0.
    if (*base > 100.0) return fail("invalid debuff resistance");
    a = 0.0 + *base;
    push_contribution(context, "debuff_resist", "base", a, inputs.hero->record_key,
                      starting_path(*inputs.hero, "EDebuffResist"), std::nullopt);
  }
  const SourceScan scan{"MODIFIER_VALUE_STATUS_RESISTANCE", "debuff_resist", "percent", true};
  // Each value may be at most 100 and is stacked. For example, base 10 and x = 50 give 0.9*50+10 =
  // 55.
  QUARN_TRY(stat_change_source_scan(context, inputs, scan, [&](double x) -> Status<CoreError> {
    if (!std::isfinite(x) || x > 100.0) return fail("invalid debuff resistance");
    a = stacked(a, x);
    if (!std::isfinite(a)) return fail("debuff-resistance overflow");
    return {};
  }));
  return a;
}

// Builds the resistance from the base, spirit scaling and level bonus, capped at 100. It then
// stacks modifier values, collects reductions into the pair, and finally subtracts the reduction
// from the resistance.
CoreResult<double> resistance(HeroStat stat, PlayerStatContext& context,
                              const PlayerStatInputs& inputs) {
  const StackedStat p = parameters(stat);
  const std::string_view input = stat_name(stat);
  const JsonValue* starting = QUARN_TRY(starting_stats(inputs));
  ResistancePair pair;
  // a aliases pair.resistance, so every change to a is what resistance_contributions and
  // subtract_resistance read.
  double& a = pair.resistance;
  if (const JsonValue* node = starting->find(p.key)) {
    const std::optional<double> base = read_definition_number(node);
    if (!base) return fail("invalid base " + std::string(p.key));
    a = *base;
    push_contribution(context, input, "base", a, inputs.hero->record_key,
                      starting_path(*inputs.hero, p.key), std::nullopt);
  }
  // Scaling is added with p.key even when the hero has no base for it.
  a += QUARN_TRY(scaling_stat_value(context, inputs, p.key, input, "spirit_flat"));
  if (has_level_upgrade(inputs, p.kind))
    a += QUARN_TRY(level_bonus_contributions(context, inputs, p.kind, input, "quarn_flat"));
  if (!std::isfinite(a) || a > 100.0) return fail("invalid resistance percentage");
  // Adding 0.0 normalizes -0.0 to +0.0 before stacking.
  a = a + 0.0;
  const SourceScan scan{p.kind, input, "percent", true};
  QUARN_TRY(stat_change_source_scan(context, inputs, scan, [&](double x) -> Status<CoreError> {
    return stack_resistance(a, x);
  }));
  // The unmapped-binding notes run after the scan. They do not change a.
  QUARN_TRY(note_owned_bindings(context, inputs, p.kind));
  QUARN_TRY(resistance_contributions(context, p.reduction, input, inputs, pair));
  QUARN_TRY(note_owner_bindings(context, inputs, p.kind, p.reduction));
  return subtract_resistance(pair.resistance, pair.reduction);
}

CoreResult<double> lifesteal(HeroStat stat, PlayerStatContext& context,
                             const PlayerStatInputs& inputs) {
  const StackedStat p = parameters(stat);
  const std::string_view input = stat_name(stat);
  const JsonValue* starting = QUARN_TRY(starting_stats(inputs));
  const auto invalid = [] { return fail("invalid lifesteal percentage"); };
  double a = 0;
  // The base is read only when the key exists. It must lie within 0 to 100, and -0.0 is
  // normalized.
  if (starting->find(p.key)) {
    a = QUARN_TRY(hero_base_stat(context, inputs, p.key, input, "base"));
    if (!std::isfinite(a) || a < 0.0 || a > 100.0) return invalid();
    a = a + 0.0;
  }
  // Each modifier value must lie within 0 to 100 and is stacked onto the total.
  const SourceScan scan{p.kind, input, "percent", true};
  QUARN_TRY(stat_change_source_scan(context, inputs, scan, [&](double x) -> Status<CoreError> {
    if (!std::isfinite(x) || x < 0.0 || x > 100.0) return invalid();
    a = stacked(a, x);
    return {};
  }));
  QUARN_TRY(note_owned_bindings(context, inputs, p.kind));
  // The empty reduction means only the lifesteal kind is noted for owners.
  QUARN_TRY(note_owner_bindings(context, inputs, p.kind, ""));
  return a;
}

bool is_passive(const CatalogRecord& record) {
  const std::string* activation = member_text(&record.definition, "m_eAbilityActivation");
  return activation && *activation == "CITADEL_ABILITY_ACTIVATION_PASSIVE";
}

// Resolves each active state modifier's record and discards the result. This loop matters only
// through what resolve_modifier_record does with the context.
CoreResult<double> melee_lifesteal(PlayerStatContext& context, const PlayerStatInputs& inputs) {
  for (const CModifierTableEntry* entry : inputs.state_modifiers) {
    if (!entry->modifier_subclass) continue;
    std::optional<uint32_t> owner;
    if (entry->ability_subclass) owner = static_cast<uint32_t>(*entry->ability_subclass);
    (void)resolve_modifier_record(context, static_cast<uint32_t>(*entry->modifier_subclass), owner);
  }
  double total = 0;
  // Checks two ability properties per record. In baseline, TargetLifesteal and any non-passive
  // record are skipped. A stat change is built from each property's value and scale function, so
  // scale_contribution treats it like a catalog change. A missing value becomes null.
  const auto visit = [&](const CatalogRecord& record) -> Status<CoreError> {
    for (std::string_view property : {"MeleeLifesteal", "TargetLifesteal"}) {
      const bool target = property == "TargetLifesteal";
      if (context.baseline && (target || !is_passive(record))) continue;
      const JsonValue* node =
          definition_member(definition_member(&record.definition, "m_mapAbilityProperties"),
                            property);
      if (!node) continue;
      const std::string path =
          record.definition_path + "/m_mapAbilityProperties/" + std::string(property);
      const std::optional<double> raw =
          read_definition_number(definition_member(node, "m_strValue"));
      const JsonValue* scaling = definition_member(node, "m_subclassScaleFunction");
      const JsonValue change = JsonValue::object({
          {"stat", JsonValue::string("melee_lifesteal")},
          {"property_name", JsonValue::string(std::string(property))},
          {"definition_path", JsonValue::string(path)},
          {"value", raw ? JsonValue::number(*raw) : JsonValue()},
          {"scaling", scaling ? *scaling : JsonValue()},
      });
      const double v = QUARN_TRY(scale_contribution(context, change, record, nullptr));
      // Zeros are skipped before the checks, so a zero TargetLifesteal or non-passive property is
      // harmless.
      if (v == 0.0) continue;
      // A non-zero TargetLifesteal fails the whole stat.
      if (target)
        return fail("TargetLifesteal in " + record.record_key +
                    " requires target and damage-type context");
      // A non-zero MeleeLifesteal on a non-passive record is noted as unmapped and left out of the
      // total.
      if (!is_passive(record)) {
        context.unmapped_inputs.insert("MeleeLifesteal in " + record.record_key +
                                       " has no passive activation binding");
        continue;
      }
      context.inferred_activations.insert("MeleeLifesteal in " + record.record_key +
                                          " -> owned passive ability (property rule)");
      if (!std::isfinite(v) || v < 0.0 || v > 100.0) return fail("invalid lifesteal percentage");
      push_contribution(context, "melee_lifesteal", "property", v, record.record_key, path,
                        std::nullopt);
      // Stacks onto the total. For example, 20 then 25 give 0.8*25+20 = 40.
      total = stacked(total, v);
    }
    return {};
  };
  for (const CatalogRecord* record : inputs.items) QUARN_TRY(visit(*record));
  for (const CatalogRecord* record : inputs.abilities) QUARN_TRY(visit(*record));
  return total;
}

}  // namespace

CoreResult<double> resistance_stat_input(HeroStat stat, PlayerStatContext& context,
                                         const PlayerStatInputs& inputs) {
  // The default arm covers the remaining lifesteal stats, whose keys come from parameters().
  switch (stat) {
    case HeroStat::BulletEvasion: return bullet_evasion(context, inputs);
    case HeroStat::DebuffResist: return debuff_resist(context, inputs);
    case HeroStat::BulletResist:
    case HeroStat::SpiritResist:
    case HeroStat::MeleeResist: return resistance(stat, context, inputs);
    case HeroStat::MeleeLifesteal: return melee_lifesteal(context, inputs);
    default: return lifesteal(stat, context, inputs);
  }
}

}  // namespace quarn
