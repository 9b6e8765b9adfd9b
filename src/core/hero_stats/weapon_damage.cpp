/*
 * Sums the weapon_damage bonus, in percent, into one running total. In order it adds purchase
 * bonuses, level-up bonuses when the hero's level-up map lists weapon damage, gathered
 * weapon-damage changes, and the runtime counters of owned items and then abilities. Every
 * addition goes through add_bonus, so the first non-finite value fails the whole sum. Earlier
 * contributions stay recorded, but no total is returned. Changes that mention weapon damage but
 * cannot be turned into a number, and weapon power on the player or hero, become text notes in
 * context.unmapped_inputs rather than failures.
 */
#include "core/hero_stats/weapon_damage.h"

#include <cmath>
#include <string>

#include "core/hero_stats/catalog_json.h"
#include "core/hero_stats/contribution_scaling.h"
#include "core/hero_stats/hero_stat_error.h"
#include "core/hero_stats/level_bonuses.h"
#include "core/hero_stats/purchase_bonuses.h"
#include "core/hero_stats/replay_fields.h"
#include "core/hero_stats/runtime_counts.h"
#include "core/hero_stats/stat_change_gathering.h"
#include "core/hero_stats/stat_changes.h"
#include "demo_format/entity/serializer.h"

namespace quarn {

namespace {

constexpr std::string_view kWeaponDamage = "MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE";
constexpr std::string_view kInput = "weapon_damage";

// Checks the value and the sum before writing, so a failure leaves total at its last good value.
Status<CoreError> add_bonus(double& total, double value) {
  const double sum = total + value;
  if (!std::isfinite(value) || !std::isfinite(sum)) return fail("invalid weapon-damage bonus");
  total = sum;
  return {};
}

// A change counts only when its stat text is exactly the weapon-damage value name and
// stat_change_included admits it under the context's baseline.
bool counts_for_weapon_damage(const PlayerStatContext& context, const JsonValue& change) {
  const std::string* stat = member_text(&change, "stat");
  return stat && *stat == kWeaponDamage && stat_change_included(context.baseline, change);
}

// The change's own definition_path takes precedence over the record's; it labels recorded
// contributions.
std::string_view change_path(const JsonValue& change, const CatalogRecord& record) {
  const std::string* path = member_text(&change, "definition_path");
  return path ? std::string_view(*path) : std::string_view(record.definition_path);
}

// An unbound change: carried by no modifier and by no counter, yet with an amount.
bool needs_binding(const CatalogRecord& ability, const JsonValue& change) {
  // Each early false excuses a change from the note. Counter-driven changes are summed by
  // add_owned_counters, and modifier-bound ones carry a binding.
  if (change.find("runtime_counts")) return false;
  if (nonempty_array(change.find("modifier_keys"))) return false;
  if (is_empty_property_change(ability, change)) return false;
  const std::string* property = member_text(&change, "property_name");
  if (property) {
    const JsonValue* properties = ability.definition.find("m_mapAbilityProperties");
    const std::string* token =
        member_text(member(properties, *property), "m_strConditionalLocTokenOverride");
    if (token && *token == "#EnemyAboveHealthThreshold_conditional") return false;
  }
  const std::optional<double> value = finite_number(change.find("value"));
  // A literal zero with no scaling and no upgrade on its property can add nothing, so it is
  // excused. A zero that has scaling or an upgrade still needs a binding.
  if (value && *value == 0 && !change.find("scaling") &&
      !(property && has_property_upgrade(ability, *property)))
    return false;
  return true;
}

void note_unbound_changes(PlayerStatContext& context, const CatalogRecord& ability) {
  for (const JsonValue& change : ability.stat_changes) {
    if (!counts_for_weapon_damage(context, change) || !needs_binding(ability, change)) continue;
    const std::string* property = member_text(&change, "property_name");
    // The note names the property when there is one, otherwise the stat text, followed by the
    // record key.
    context.unmapped_inputs.insert((property ? *property : std::string(kWeaponDamage)) + " in " +
                                   ability.record_key +
                                   " has no modifier binding or recorded total");
  }
}

void note_base_attack_mapping(PlayerStatContext& context, const CatalogRecord& ability) {
  constexpr std::string_view kProperty = "BaseAttackDamagePercent";
  const JsonValue* b = member(ability.definition.find("m_mapAbilityProperties"), kProperty);
  if (!b || !b->is_object()) return;
  const JsonValue* value = b->find("m_strValue");
  bool needs_mapping = false;
  if (value) {
    // A blank string or a numeric 0 means no base-attack damage; any other present value needs a
    // stat change that maps it.
    const bool blank = value->is_string() && trim_text(value->as_string()).empty();
    const std::optional<double> number = finite_number(value);
    needs_mapping = !blank && !(number && *number == 0);
  }
  // Even a blank or zero value needs a mapping when an upgrade touches the property.
  if (!needs_mapping) needs_mapping = has_property_upgrade(ability, kProperty);
  if (!needs_mapping) return;
  for (const JsonValue& change : ability.stat_changes) {
    const std::string* property = member_text(&change, "property_name");
    // One stat change naming this property, whatever its stat, is enough to skip the note.
    if (property && *property == kProperty) return;
  }
  context.unmapped_inputs.insert("BaseAttackDamagePercent in " + ability.record_key +
                                 " has no stat mapping");
}

Status<CoreError> add_owned_counters(PlayerStatContext& context, const CatalogRecord& ability,
                                     double& total) {
  const ParserState& state = context.session.parser_state;
  for (const JsonValue& change : ability.stat_changes) {
    if (!counts_for_weapon_damage(context, change)) continue;
    const JsonValue* counters = change.find("runtime_counts");
    if (!counters) continue;
    // A change is driven either by counters or by modifier keys; having both fails the whole sum.
    if (nonempty_array(change.find("modifier_keys")))
      return fail("owned counter effect also has a modifier binding");
    // The counter entity is looked up before the counts array is checked, so a lookup failure is
    // reported ahead of an empty array.
    const Entity* entity =
        QUARN_TRY(find_counter_ability_entity(state, context.controller, ability.ability_id));
    if (!nonempty_array(counters)) return fail("invalid catalog runtime counts");
    double counted = 0;
    for (const JsonValue& counter : counters->items()) {
      const std::string* field = member_text(&counter, "field");
      if (!field) return fail("invalid counter field");
      const double n = QUARN_TRY(read_entity_number(state, *entity, *field));
      QUARN_TRY(runtime_count_value(n, *field));
      push_contribution(context, kInput, "runtime_count", n, ability.record_key, *field,
                        std::nullopt);
      // The weight defaults to 100 percent, so a counter with no percent adds its count in full.
      double weight = 100;
      if (const JsonValue* percent = counter.find("percent")) {
        weight = QUARN_TRY(scale_contribution(context, *percent, ability, nullptr));
        if (weight < 0) return fail("negative runtime count weight");
        push_contribution(context, kInput, "runtime_count_percent", weight, ability.record_key,
                          change_path(*percent, ability), std::nullopt);
      }
      // Example: counts 3 at weight 100 and 4 at weight 50 give counted = 3 + 2 = 5.
      counted = counted + n * weight / 100;
    }
    if (!std::isfinite(counted)) return fail("nonfinite runtime count total");
    // The change's scaled value multiplies the counted total. Example: counted 5 with m = 2 adds
    // an effect of 10 to total.
    const double m = QUARN_TRY(scale_contribution(context, change, ability, nullptr));
    const double effect = counted * m;
    QUARN_TRY(add_bonus(total, effect));
    push_contribution(context, kInput, "percent", effect, ability.record_key,
                      change_path(change, ability), std::nullopt);
  }
  return {};
}

// A hero weapon-power stat that is not at its neutral value, in the base or the scaling.
void note_hero_weapon_power(PlayerStatContext& context, const CatalogRecord& hero,
                            std::string_view key, double neutral) {
  // The base counts when it is present and either not a finite number or different from neutral. A
  // scaling entry counts whenever it is present, even when the base is neutral.
  const JsonValue* start = member(hero.definition.find("m_mapStartingStats"), key);
  bool note = false;
  if (start) {
    const std::optional<double> value = finite_number(start);
    note = !value || *value != neutral;
  }
  if (!note) note = member(hero.definition.find("m_mapScalingStats"), key) != nullptr;
  if (note)
    context.unmapped_inputs.insert(std::string(key) +
                                   " has no verified weapon-damage percentage conversion");
}

}  // namespace

CoreResult<bool> weapon_power_input(PlayerStatContext& context, const PlayerStatInputs& inputs) {
  bool present = false;
  // Uses the same options as the weapon-damage gathering below apart from stat type and default
  // kind, and adds nothing to any total.
  const GatherOptions options{.stat_type = "MODIFIER_VALUE_WEAPON_POWER",
                              .input = kInput,
                              .default_kind = "unsupported_weapon_power",
                              .abilities = false,
                              .owner = OwnerRule::None};
  QUARN_TRY(gather_stat_changes(context, inputs, options,
                                [&present](double v, const JsonValue*) -> Status<CoreError> {
                                  present = present || v != 0;  // NaN counts as present
                                  return {};
                                }));
  return present;
}

CoreResult<double> weapon_damage_contributions(PlayerStatContext& context,
                                               const PlayerStatInputs& inputs) {
  double total = 0;
  // The purchase total goes in first; a failure here stops the sum before any level bonus is read.
  const double purchase = QUARN_TRY(
      purchase_bonus_contributions(context, inputs, kWeaponDamage, kInput, "purchase_percent"));
  QUARN_TRY(add_bonus(total, purchase));
  const JsonValue* level_ups = inputs.hero->definition.find("m_mapStandardLevelUpUpgrades");
  // Level bonuses are read only when the hero's level-up map is an object that lists the
  // weapon-damage key.
  if (level_ups && level_ups->is_object() && level_ups->find(kWeaponDamage)) {
    const double level = QUARN_TRY(
        level_bonus_contributions(context, inputs, kWeaponDamage, kInput, "quarn_percent"));
    QUARN_TRY(add_bonus(total, level));
  }
  const GatherOptions options{.stat_type = kWeaponDamage,
                              .input = kInput,
                              .default_kind = "percent",
                              .abilities = false,
                              .owner = OwnerRule::None};
  // Each gathered value is added as it arrives, and the add_bonus status is returned to the
  // gathering.
  QUARN_TRY(gather_stat_changes(
      context, inputs, options,
      [&total](double v, const JsonValue*) { return add_bonus(total, v); }));
  // Receives no total, so it can leave notes or fail but cannot change the sum.
  QUARN_TRY(note_inactive_intrinsic_bonuses(context, inputs, kWeaponDamage));
  // Owned abilities: the items as listed, then the pawn's abilities.
  for (const auto* owned : {&inputs.items, &inputs.abilities}) {
    for (const CatalogRecord* ability : *owned) {
      // Each record's notes are written before its counters are summed, so a counter failure still
      // leaves that record's notes.
      note_unbound_changes(context, *ability);
      note_base_attack_mapping(context, *ability);
      QUARN_TRY(add_owned_counters(context, *ability, total));
    }
  }
  // Weapon power found on the player is only noted and never converted into percent.
  if (QUARN_TRY(weapon_power_input(context, inputs)))
    context.unmapped_inputs.insert("weapon power has no verified percentage conversion");
  // The neutral value is 0 for the additive power and 1 for the scale.
  note_hero_weapon_power(context, *inputs.hero, "EWeaponPower", 0);
  note_hero_weapon_power(context, *inputs.hero, "EWeaponPowerScale", 1);
  return total;
}

}  // namespace quarn
