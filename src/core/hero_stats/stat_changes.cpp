/*
 * Implements the stat-change readers that every gatherer shares. They decide which changes count,
 * such as excluding conditional changes in baseline or skipping empty property declarations. They
 * find a change's apply filter and calculation stage, and turn amounts into numbers, including
 * metre text for the movement stats. The two note writers add texts to the context's sets, so
 * repeated notes collapse into one.
 */
#include "core/hero_stats/stat_changes.h"

#include <cmath>

#include "core/hero_stats/catalog_json.h"
#include "core/hero_stats/contribution_scaling.h"
#include "core/hero_stats/hero_stat_error.h"
#include "demo_format/entity/serializer.h"

namespace quarn {

namespace {

// Matched as a whole trimmed part in stat_change_included, but as a substring anywhere in the
// flags by conditional_stat_change.
constexpr std::string_view kConditional = "ConditionallyApplied";

bool is_movement_stat(std::string_view stat) {
  // The only stats whose text amounts catalog_number accepts as metres.
  return stat == "MODIFIER_VALUE_MOVEMENT_SPEED_MAX" || stat == "MODIFIER_VALUE_SPRINT_SPEED_BONUS";
}

// Null or blank text: carries no amount.
bool no_amount(const JsonValue* value) {
  // A present number, zero included, counts as an amount; only a missing key, null or text that
  // trims to nothing does not.
  if (!value || value->is_null()) return true;
  return value->is_string() && trim_text(value->as_string()).empty();
}

bool present(const JsonValue* value) { return value && !value->is_null(); }

}  // namespace

bool has_flag(std::string_view flags, std::string_view flag) {
  // Checks the part before the next bar, then drops it with the bar. For example, "Foo |
  // ConditionallyApplied" fails on "Foo", then matches the trimmed " ConditionallyApplied". The
  // last part, having no bar after it, ends the loop either way.
  for (;;) {
    const size_t bar = flags.find('|');
    if (trim_text(flags.substr(0, bar)) == flag) return true;
    if (bar == std::string_view::npos) return false;
    flags.remove_prefix(bar + 1);
  }
}

bool stat_change_included(bool exclude_conditional, const JsonValue& change) {
  // Outside baseline every change counts, conditional or not.
  if (!exclude_conditional) return true;
  const std::string* flags = member_text(&change, "usage_flags");
  return !(flags && has_flag(*flags, kConditional));
}

bool has_property_upgrade(const CatalogRecord& record, std::string_view property_name) {
  const JsonValue* upgrades = record.definition.find("m_vecAbilityUpgrades");
  // A missing or non-array upgrade list, or an upgrade without a property list, means no upgrade.
  if (!upgrades || !upgrades->is_array()) return false;
  for (const JsonValue& upgrade : upgrades->items()) {
    const JsonValue* properties = upgrade.find("m_vecPropertyUpgrades");
    if (!properties || !properties->is_array()) continue;
    for (const JsonValue& property : properties->items()) {
      const std::string* name = member_text(&property, "m_strPropertyName");
      if (name && *name == property_name) return true;
    }
  }
  return false;
}

bool is_empty_property_change(const CatalogRecord& record, const JsonValue& change) {
  const std::string* kind = member_text(&change, "kind");
  // Any other kind is never treated as empty, whatever it carries.
  if (!kind || *kind != "ability_property") return false;
  if (nonempty_array(change.find("modifier_keys"))) return false;
  const std::string* flags = member_text(&change, "usage_flags");
  if (flags && !flags->empty()) return false;
  // A single non-blank amount, even 0, makes the declaration count.
  for (std::string_view key : {"value", "raw_value", "value_min", "value_max", "scaling"})
    if (!no_amount(change.find(key))) return false;
  const std::string* property = member_text(&change, "property_name");
  // Without a property name the change is kept; with one, it is empty only when no ability upgrade
  // names that property.
  return property && !has_property_upgrade(record, *property);
}

const JsonValue* conditional_stat_change(JsonWalk& walk) {
  // Resumes at walk.position and advances past every value it inspects, so repeated calls yield
  // each qualifying change once, in order; non-objects are skipped.
  while (walk.position < walk.values.size()) {
    const JsonValue& change = walk.values[walk.position++];
    if (!change.is_object()) continue;
    const std::string* flags = member_text(&change, "usage_flags");
    if (!flags || flags->find(kConditional) == std::string::npos) continue;
    if (nonempty_array(change.find("modifier_keys"))) continue;
    // Unlike is_empty_property_change, value_min and value_max are not looked at here.
    if (present(change.find("value")) || present(change.find("raw_value")) ||
        present(change.find("scaling")))
      return &change;
  }
  return nullptr;
}

const std::string* stat_change_apply_filter(const StatCatalog& catalog, const CatalogRecord& record,
                                            const JsonValue& change) {
  // An explicit filter on the change wins over the ability's property.
  if (const std::string* filter = member_text(&change, "apply_filter")) return filter;
  std::optional<uint32_t> owner = record.ability_id;
  if (!owner) {
    const JsonValue* source = change.find("source_ability_id");
    // Only an unsigned integer that fits in 32 bits is taken as the owner; any other kind or a
    // larger number leaves the search on the record itself.
    if (source && source->kind() == JsonValue::Kind::UInt && source->as_uint() <= 0xFFFFFFFFu)
      owner = static_cast<uint32_t>(source->as_uint());
  }
  const CatalogRecord* searched = &record;
  // An owner missing from the catalog also leaves the search on the record.
  if (owner)
    if (const CatalogRecord* ability = find_catalog_record(catalog, *owner)) searched = ability;
  const std::string* property = member_text(&change, "property_name");
  if (!property) return nullptr;
  const JsonValue* properties = searched->definition.find("m_mapAbilityProperties");
  // Null unless the property's entry in m_mapAbilityProperties has a text m_eApplyFilter.
  return member_text(member(properties, *property), "m_eApplyFilter");
}

ApplyFilter parse_apply_filter(const std::string* text) {
  // Any text not listed below maps to Unrecognised rather than failing.
  if (!text || text->empty() || *text == "EApplyFilter_None") return ApplyFilter::None;
  if (*text == "EApplyFilter_OnlyIfImbued") return ApplyFilter::OnlyIfImbued;
  if (*text == "EApplyFilter_OnlyIfHasCharges") return ApplyFilter::OnlyIfHasCharges;
  return ApplyFilter::Unrecognised;
}

std::string_view stat_change_calculation_stage(std::string_view default_kind,
                                               const JsonValue& change) {
  const std::string* stat = member_text(&change, "stat");
  const std::string* stage = member_text(&change, "calculation_stage");
  // Only MODIFIER_VALUE_TECH_POWER at post_multiplier changes kind; every other stat keeps the
  // caller's kind even when it names a stage.
  if (stat && *stat == "MODIFIER_VALUE_TECH_POWER" && stage && *stage == "post_multiplier")
    return "post_multiplier_flat";
  return default_kind;
}

std::optional<double> catalog_number(const JsonValue* value, std::string_view stat) {
  if (const std::optional<double> number = finite_number(value)) return number;
  // Values that finite_number rejects get a second try, as metre text, only for the two movement
  // stats.
  if (!value || !value->is_string() || !is_movement_stat(stat)) return std::nullopt;
  std::string_view text = trim_text(value->as_string());
  if (!text.ends_with('m')) return std::nullopt;
  text = trim_text(text.substr(0, text.size() - 1));
  const std::optional<double> metres = parse_float_text(text);
  if (!metres) return std::nullopt;
  // For example, "5m" trims to "5", giving 5 / 0.0254 ≈ 196.85 inches; a result that overflows to
  // infinity yields nothing.
  const double inches = *metres / 0.0254;
  if (!std::isfinite(inches)) return std::nullopt;
  return inches;
}

bool is_finite_number_value(const JsonValue* value) { return finite_number(value).has_value(); }

CoreResult<double> runtime_count_value(double count, std::string_view field) {
  // Rejects NaN, infinities, negatives and fractions: 3 passes, while 2.5 and -1 fail with the
  // field named in the message.
  if (!std::isfinite(count) || count < 0 || count != std::trunc(count))
    return make_err(message_error("invalid runtime count " + std::string(field)));
  return count;
}

Status<CoreError> note_unmapped_stat_changes(PlayerStatContext& context,
                                             const CatalogRecord& record, std::string_view stat,
                                             const CModifierTableEntry* modifier) {
  // Keeps only changes to `stat` that pass the same filters as gathering, name no modifier keys
  // and are not marked intrinsic; these are the bonuses no modifier delivers.
  for (const JsonValue& change : record.stat_changes) {
    if (is_empty_property_change(record, change)) continue;
    if (!stat_change_included(context.baseline, change)) continue;
    const std::string* change_stat = member_text(&change, "stat");
    if (!change_stat || *change_stat != stat) continue;
    if (nonempty_array(change.find("modifier_keys"))) continue;
    const std::string* flags = member_text(&change, "usage_flags");
    // A substring match, unlike has_flag.
    if (flags && flags->find("IntrinsicallyProvidedInAbility") != std::string::npos) continue;
    // A scaling failure ends the loop and is returned; notes already added stay.
    const double value = QUARN_TRY(scale_contribution(context, change, record, modifier));
    // A bonus that scales to zero needs no note.
    if (value == 0) continue;
    const std::string* property = member_text(&change, "property_name");
    // The set keeps one note per text; the stat name stands in when the change names no property.
    context.unmapped_inputs.insert((property ? *property : std::string(stat)) + " in " +
                                   record.record_key + " has no modifier binding");
  }
  return {};
}

void stat_change_property(PlayerStatContext& context, const JsonValue& change,
                          const CatalogRecord& owner, const CatalogRecord& record) {
  const std::string* property = member_text(&change, "property_name");
  // Recorded as "<property> in <owner key> -> <record key>", with "unknown property" when the
  // change names none.
  context.inferred_activations.insert((property ? *property : std::string("unknown property")) +
                                      " in " + owner.record_key + " -> " + record.record_key);
}

}  // namespace quarn
