/*
 * Computes the amount one catalog stat change contributes. scale_contribution first checks that
 * the change's source ability matches the applying modifier, then refuses any scaling descriptor
 * that would alter the value. It then takes a base value (plain, raw movement value, or powerup
 * interpolation over match time), adds the bought ability upgrades of the change's property, and
 * rescales movement stats. Each step returns a CoreResult, and QUARN_TRY stops at the first error,
 * so later steps see only a valid value. The context is only read, and nothing is pushed.
 */
#include "core/hero_stats/contribution_scaling.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/hero_stats/catalog_json.h"
#include "core/hero_stats/catalog_lookups.h"
#include "core/hero_stats/hero_stat_error.h"
#include "core/hero_stats/replay_fields.h"
#include "core/hero_stats/stat_changes.h"
#include "core/hero_stats/upgrade_state.h"

namespace quarn {

namespace {

bool is_movement_stat(std::string_view stat) {
  return stat == "MODIFIER_VALUE_MOVEMENT_SPEED_MAX" || stat == "MODIFIER_VALUE_SPRINT_SPEED_BONUS";
}

bool is_lifesteal_stat(std::string_view stat) {
  return stat == "melee_lifesteal" || stat == "MODIFIER_VALUE_TECH_LIFESTEAL" ||
         stat == "MODIFIER_VALUE_BULLET_LIFESTEAL";
}

std::string_view text_or_empty(const std::string* text) {
  return text ? *text : std::string_view();
}

// A descriptor's field: the descriptor itself, then its class's defaults, then the base class's.
struct Descriptor {
  const JsonValue* own;
  const JsonValue* class_defaults;
  const JsonValue* base_defaults;

  // The sources are tried in order and the first one holding the key wins. member returns null for
  // a null source, so missing class or base defaults are simply skipped.
  const JsonValue* field(std::string_view key) const {
    for (const JsonValue* source : {own, class_defaults, base_defaults})
      if (const JsonValue* found = member(source, key)) return found;
    return nullptr;
  }
};

// Accepts the change's scaling descriptor or says why not.
Status<CoreError> check_scaling(const StatCatalog& catalog, const JsonValue& change) {
  const JsonValue* sv = member(change.find("scaling"), "$value");
  // A change without a scaling descriptor, or with an empty one, needs no check.
  if (!sv || !sv->is_object() || sv->members().empty()) return {};
  const std::string_view stat = text_or_empty(member_text(&change, "stat"));
  const std::string_view scale_class = text_or_empty(member_text(sv, "_class"));
  const JsonValue& defaults = catalog.scaling_class_defaults;
  const Descriptor descriptor{sv, member(defaults.find(scale_class), "defaults"),
                              member(defaults.find("CScaleFunctionVData"), "defaults")};

  bool disabled = false;
  // The disabled flag may come from any level of the chain, but it must be a JSON bool.
  if (const JsonValue* flag = descriptor.field("m_bFunctionDisabled")) {
    if (flag->kind() != JsonValue::Kind::Bool) return fail("invalid scaling disabled flag");
    disabled = flag->as_bool();
  }
  const std::string* own_scale_type = member_text(sv, "m_eSpecificStatScaleType");
  // The scale type is read from the descriptor itself, not from the defaults: a single-stat
  // scaling on healing output leaves lifesteal unchanged.
  const bool healing_only = is_lifesteal_stat(stat) &&
                            scale_class == "scale_function_single_stat" && own_scale_type &&
                            *own_scale_type == "EHealingOutput";
  std::optional<double> coefficient;
  // A coefficient is read, through the defaults chain, only for these two classes. A coefficient
  // of 0 adds nothing, so such scaling is accepted.
  if (scale_class == "scale_function_single_stat" || scale_class == "scale_function_tech_damage")
    coefficient = finite_number(descriptor.field("m_flStatScale"));
  if (disabled || healing_only || (coefficient && *coefficient == 0)) return {};
  // Absent fields appear as null in the message, because json_text renders a null pointer that
  // way.
  return make_err(message_error(
      "unsupported property scaling at " + json_text(change.find("definition_path")) + " (class=" +
      std::string(scale_class) +
      ", stat=" + json_text(descriptor.field("m_eSpecificStatScaleType")) +
      ", coefficient=" + json_text(descriptor.field("m_flStatScale")) + ")"));
}

CoreResult<double> powerup_value(const PlayerStatContext& context, const JsonValue& change,
                                 const CatalogRecord& record, const CModifierTableEntry* instance) {
  const auto vmin = finite_number(change.find("value_min"));
  const auto vmax = finite_number(change.find("value_max"));
  const auto tmin = finite_number(record.definition.find("m_flTimeMin"));
  const auto tmax = finite_number(record.definition.find("m_flTimeMax"));
  if (!vmin || !vmax || !tmin || !tmax)
    return make_err(message_error("unresolved stat value in " + record.record_key));
  if (!instance || !instance->last_applied_time) return fail("powerup application time is missing");
  if (!context.match_start_time) return fail("match start time is missing");
  // This also rules out dividing by zero. The bounds are already finite here.
  if (!(*tmin < *tmax)) return fail("invalid powerup time range");
  const double t = static_cast<double>(*instance->last_applied_time);
  const double minutes = (t - *context.match_start_time) / 60;
  // The value runs linearly from value_min to value_max over the time window, clamped at both
  // ends. With times 5 to 15, values 2 to 12, start 0 and application at 600, minutes is 10,
  // fraction 0.5 and the result 7. Before minute 5 it is 2; after minute 15 it is 12.
  const double fraction = std::min(1.0, std::max(0.0, (minutes - *tmin) / (*tmax - *tmin)));
  return (*vmax - *vmin) * fraction + *vmin;
}

CoreResult<double> base_value(const PlayerStatContext& context, const JsonValue& change,
                              const CatalogRecord& record, const CModifierTableEntry* instance,
                              std::string_view stat) {
  // A plain value, given as a number or as numeric text, takes precedence over everything else.
  if (const auto value = finite_number(change.find("value"))) return *value;
  // Only movement stats fall back to raw_value. When that reading yields nothing, the powerup
  // range is used.
  if (is_movement_stat(stat))
    if (const auto raw = catalog_number(change.find("raw_value"), stat)) return *raw;
  return powerup_value(context, change, record, instance);
}

CoreResult<double> add_upgrades(const PlayerStatContext& context, const JsonValue& change,
                                const CatalogRecord& record, const CModifierTableEntry* instance,
                                std::string_view stat, double value) {
  const std::string* property = member_text(&change, "property_name");
  // A change without a property, an owning ability, an ability record or an upgrades array keeps
  // its value unchanged.
  if (!property) return value;
  std::optional<uint32_t> ability_id = record.ability_id;
  // The record's own owner comes first. Otherwise the applying modifier's ability_subclass names
  // the ability.
  if (!ability_id && instance && instance->ability_subclass)
    ability_id = static_cast<uint32_t>(*instance->ability_subclass);
  if (!ability_id) return value;
  const CatalogRecord* ability = find_catalog_record(context.catalog, *ability_id);
  if (!ability) return value;
  const JsonValue* upgrades = ability->definition.find("m_vecAbilityUpgrades");
  if (!upgrades || !upgrades->is_array()) return value;

  const std::string* count_source = member_text(change.find("runtime_count"), "source");
  // Modifier-counted properties with an upgrade need a caster that resolves to an entity.
  // Otherwise this fails rather than guessing the upgrade state.
  if (count_source && *count_source == "modifier" && instance &&
      has_property_upgrade(*ability, *property)) {
    const EntityTable& entities = context.session.parser_state.entities;
    if (!instance->caster || !handle_entity(entities, static_cast<uint32_t>(*instance->caster)))
      return fail("cannot resolve modifier counter caster upgrades");
  }
  const uint32_t mask = QUARN_TRY(read_ability_upgrade_state(
      context.session.parser_state, context.controller, instance, ability_id));
  const auto& tiers = upgrades->items();
  // Bit i of the 32-bit mask means tier i was bought, so at most 32 tiers are read. Mask 0b101
  // applies tiers 0 and 2.
  for (size_t i = 0; i < tiers.size() && i <= 31; ++i) {
    if (!(mask & (uint32_t{1} << i))) continue;
    const JsonValue* entries = tiers[i].find("m_vecPropertyUpgrades");
    if (!entries || !entries->is_array()) continue;
    for (const JsonValue& entry : entries->items()) {
      const std::string* name = member_text(&entry, "m_strPropertyName");
      if (!name || *name != *property) continue;
      const std::string* type = member_text(&entry, "m_eUpgradeType");
      // An entry without an upgrade type is treated as adding to the base.
      if (type && *type != "EAddToBase")
        return make_err(message_error("unsupported ability upgrade type at " +
                                      json_text(change.find("definition_path"))));
      const auto bonus = catalog_number(entry.find("m_strBonus"), stat);
      if (!bonus) return fail("unsupported ability upgrade expression");
      // Every matching entry in every bought tier adds its bonus, so a property can grow several
      // times.
      value = value + *bonus;
    }
  }
  return value;
}

}  // namespace

CoreResult<double> scale_contribution(const PlayerStatContext& context, const JsonValue& change,
                                      const CatalogRecord& record,
                                      const CModifierTableEntry* instance) {
  const JsonValue* source = change.find("source_ability_id");
  // Only an unsigned source_ability_id is enforced, and it must equal the instance's
  // ability_subclass. Any other kind of value is ignored.
  if (source && source->kind() == JsonValue::Kind::UInt) {
    if (!instance || !instance->ability_subclass ||
        static_cast<uint32_t>(*instance->ability_subclass) != source->as_uint())
      return fail("cannot resolve registered property's source ability");
  }
  QUARN_TRY(check_scaling(context.catalog, change));
  const std::string_view stat = text_or_empty(member_text(&change, "stat"));
  double value = QUARN_TRY(base_value(context, change, record, instance, stat));
  value = QUARN_TRY(add_upgrades(context, change, record, instance, stat, value));
  // Checked after the upgrades, because adding bonuses can overflow.
  if (!std::isfinite(value)) return fail("nonfinite stat contribution");
  // Movement values are multiplied by 0.0254 last, after the upgrades, e.g. 300 becomes 7.62.
  if (is_movement_stat(stat)) value = value * 0.0254;
  return value;
}

}  // namespace quarn
