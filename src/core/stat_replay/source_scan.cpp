#include "core/stat_replay/source_scan.h"

#include <cmath>
#include <string>

#include "core/hero_stats/catalog_json.h"
#include "core/hero_stats/catalog_lookups.h"
#include "core/hero_stats/contribution_scaling.h"
#include "core/hero_stats/corrupted_upgrades.h"
#include "core/hero_stats/hero_stat_error.h"
#include "core/hero_stats/runtime_counts.h"
#include "core/hero_stats/stat_changes.h"

namespace quarn {

namespace {

bool is_metre_kind(std::string_view kind) {
  return kind == "MODIFIER_VALUE_MOVEMENT_SPEED_MAX" || kind == "MODIFIER_VALUE_SPRINT_SPEED_BONUS";
}

bool has_kind(const JsonValue& change, std::string_view kind) {
  const std::string* stat = member_text(&change, "stat");
  return change.is_object() && stat && *stat == kind;
}

bool nonempty_array(const JsonValue* value) {
  return value && value->is_array() && !value->items().empty();
}

bool flags_contain(const JsonValue& change, std::string_view flag) {
  const std::string* flags = member_text(&change, "usage_flags");
  return flags && flags->find(flag) != std::string::npos;
}

bool is_null(const JsonValue* value) { return !value || value->is_null(); }

// P: the "property_name" text, else `fallback`.
std::string property_of(const JsonValue& change, std::string_view fallback) {
  const std::string* name = member_text(&change, "property_name");
  return name ? *name : std::string(fallback);
}

std::string_view path_of(const JsonValue& change, const CatalogRecord& record) {
  const std::string* path = member_text(&change, "definition_path");
  return path ? std::string_view(*path) : std::string_view(record.definition_path);
}

// False when the filter skips the change (an unknown filter leaves a note).
bool passes_apply_filter(PlayerStatContext& context, const CatalogRecord& record,
                         const JsonValue& change) {
  const std::string* filter = stat_change_apply_filter(context.catalog, record, change);
  switch (parse_apply_filter(filter)) {
    case ApplyFilter::None: return true;
    case ApplyFilter::OnlyIfImbued:
    case ApplyFilter::OnlyIfHasCharges: return false;
    default:
      context.unmapped_inputs.insert("unknown apply filter " + *filter + " in " + record.record_key);
      return false;
  }
}

// A "value" that reads as the number zero; absent, unparsable and other kinds are not zero.
bool value_is_zero(const JsonValue& change) {
  const JsonValue* value = change.find("value");
  if (!value) return false;
  if (value->is_number()) return value->number_value() == 0.0;
  if (value->is_string()) {
    const std::optional<double> number = parse_float_text(value->as_string());
    return number && *number == 0.0;
  }
  return false;
}

Status<CoreError> scan_viewer_values(PlayerStatContext& context, const PlayerStatInputs& inputs,
                                     const SourceScan& scan, const StatFold& fold) {
  for (size_t i = 0; i < inputs.stat_viewer_values.size(); ++i) {
    const StatViewerValue& entry = inputs.stat_viewer_values[i];
    if (entry.value == 0.0) continue;
    const std::optional<std::string> kind = QUARN_TRY(permanent_stat_source(context, entry));
    if (!kind || *kind != scan.kind) continue;
    double value = entry.value;
    if (is_metre_kind(scan.kind)) value *= 0.0254;
    QUARN_TRY(fold(value));
    if (!context.explain) continue;
    auto source = find_catalog_modifier(context.catalog, entry.source_modifier_id, std::nullopt);
    push_contribution(context, scan.input, scan.label, value,
                      source.ok() ? (*source)->record_key
                                  : "modifier:" + std::to_string(entry.source_modifier_id),
                      "m_PlayerDataGlobal.m_vecStatViewerModifierValues." + std::to_string(i) +
                          ".m_flValue",
                      std::nullopt);
  }
  return {};
}

Status<CoreError> scan_owned_record(PlayerStatContext& context, const CatalogRecord& record,
                                    const SourceScan& scan, const StatFold& fold) {
  for (const JsonValue& change : record.stat_changes) {
    if (!has_kind(change, scan.kind)) continue;
    if (!stat_change_included(context.baseline, change)) continue;
    if (!passes_apply_filter(context, record, change)) continue;
    if (nonempty_array(change.find("modifier_keys"))) continue;
    if (is_null(change.find("value")) && is_null(change.find("raw_value")) &&
        is_null(change.find("scaling")))
      continue;
    const bool intrinsic = flags_contain(change, "IntrinsicallyProvidedInAbility");
    const bool conditional = flags_contain(change, "ConditionallyApplied");
    if (!intrinsic && !conditional) continue;
    const double value = QUARN_TRY(scale_contribution(context, change, record, nullptr));
    if (intrinsic && conditional) {
      if (value == 0.0) continue;
      const CatalogRecord* bound =
          record.ability_id ? find_catalog_entry(context.catalog, *record.ability_id) : nullptr;
      if (!bound)
        return make_err(message_error("unresolved conditional property " +
                                      property_of(change, scan.kind) + " in " +
                                      record.record_key));
      context.inferred_activations.insert(property_of(change, "unknown property") + " in " +
                                          record.record_key + " -> " + bound->record_key);
      continue;
    }
    if (intrinsic) {
      auto note = QUARN_TRY(corrupted_item_upgrade(context, change, record.ability_id, nullptr));
      if (note) context.unmapped_inputs.insert(std::move(*note));
      QUARN_TRY(fold(value));
      push_contribution(context, scan.input, stat_change_calculation_stage(scan.label, change),
                        value, record.record_key, path_of(change, record), std::nullopt);
      continue;
    }
    if (value != 0.0)
      context.unmapped_inputs.insert(property_of(change, scan.kind) + " in " + record.record_key +
                                     " has no modifier binding");
  }
  return {};
}

// Notes of the owning ability's conditional bonuses that no modifier carries to the recipient.
void note_owner_bindings(PlayerStatContext& context, const CatalogRecord& owner,
                         const CatalogRecord& modifier, const SourceScan& scan) {
  for (const JsonValue& change : owner.stat_changes) {
    if (!has_kind(change, scan.kind)) continue;
    if (!passes_apply_filter(context, owner, change)) continue;
    if (nonempty_array(change.find("modifier_keys"))) continue;
    if (!flags_contain(change, "ConditionallyApplied")) continue;
    if (value_is_zero(change)) continue;
    context.unmapped_inputs.insert(property_of(change, scan.kind) + " in " + owner.record_key +
                                   " has no binding to recipient modifier " + modifier.record_key);
  }
}

bool is_permanent_pickup(const StatCatalog& catalog, const CatalogRecord& record) {
  if (!record.misc_id) return false;
  const auto misc = catalog.misc_by_id.find(*record.misc_id);
  if (misc == catalog.misc_by_id.end()) return false;
  const JsonValue* flag = misc->second.definition.find("m_bIsPermanentPickup");
  return flag && flag->kind() == JsonValue::Kind::Bool && flag->as_bool();
}

Status<CoreError> scan_active_modifier(PlayerStatContext& context,
                                       const CModifierTableEntry& entry, const SourceScan& scan,
                                       SourceKeySet& seen, const StatFold& fold) {
  if (!entry.modifier_subclass) return make_err(message_error("modifier has no ID"));
  std::optional<uint32_t> owner_id;
  if (entry.ability_subclass) owner_id = static_cast<uint32_t>(*entry.ability_subclass);
  const CatalogRecord* record = resolve_modifier_record(
      context, static_cast<uint32_t>(*entry.modifier_subclass), owner_id);
  if (!record) return {};
  if (is_permanent_pickup(context.catalog, *record)) return {};
  const CatalogRecord* owner =
      record->ability_id ? find_catalog_record(context.catalog, *record->ability_id) : nullptr;
  if (owner && !scan.viewer_and_modifiers_only) note_owner_bindings(context, *owner, *record, scan);

  std::optional<uint32_t> serial;
  if (entry.serial_number) serial = static_cast<uint32_t>(*entry.serial_number);
  for (const JsonValue& change : record->stat_changes) {
    if (!has_kind(change, scan.kind)) continue;
    const JsonValue* source_ability = change.find("source_ability_id");
    if (source_ability && (source_ability->kind() == JsonValue::Kind::UInt ||
                           (source_ability->kind() == JsonValue::Kind::Int &&
                            source_ability->as_int() >= 0))) {
      const uint64_t wanted = source_ability->kind() == JsonValue::Kind::UInt
                                  ? source_ability->as_uint()
                                  : static_cast<uint64_t>(source_ability->as_int());
      if (owner_id && *owner_id != wanted) continue;
    }
    if (!stat_change_included(context.baseline, change)) continue;
    if (!passes_apply_filter(context, *record, change)) continue;
    if (entry.duration && *entry.duration > 0.0f && (!context.clock_time || !entry.last_applied_time))
      return make_err(message_error("cannot determine timed modifier expiry"));
    const JsonValue* runtime_count = change.find("runtime_count");
    if (is_null(runtime_count) && entry.stack_count && *entry.stack_count >= 2)
      return make_err(message_error("unresolved stacking rule for " + record->record_key));
    double value = QUARN_TRY(scale_contribution(context, change, *record, &entry));
    if (!is_null(runtime_count)) {
      const std::string* field = runtime_count->is_string() ? &runtime_count->as_string()
                                                            : member_text(runtime_count, "field");
      if (!field || field->empty())
        return make_err(message_error("invalid catalog runtime count field"));
      const double count = QUARN_TRY(resolve_runtime_count(
          context.session.parser_state, record->ability_id, entry, *runtime_count));
      push_contribution(context, scan.input, "runtime_count", count, record->record_key, *field,
                        serial);
      value *= count;
      if (!std::isfinite(value)) return make_err(message_error("nonfinite counter contribution"));
    }
    const std::string_view path = path_of(change, *record);
    if (insert_source_key(seen, serial, path)) continue;
    const std::string* change_kind = member_text(&change, "kind");
    if (change_kind && *change_kind == "inferred_property" && owner)
      stat_change_property(context, change, *owner, *record);
    auto note = QUARN_TRY(corrupted_item_upgrade(context, change, record->ability_id, &entry));
    if (note) context.unmapped_inputs.insert(std::move(*note));
    QUARN_TRY(fold(value));
    push_contribution(context, scan.input, stat_change_calculation_stage(scan.label, change), value,
                      record->record_key, path, serial);
  }
  return {};
}

}  // namespace

Status<CoreError> stat_change_source_scan(PlayerStatContext& context,
                                          const PlayerStatInputs& inputs, const SourceScan& scan,
                                          const StatFold& fold) {
  QUARN_TRY(scan_viewer_values(context, inputs, scan, fold));
  if (!scan.viewer_and_modifiers_only) {
    for (const CatalogRecord* record : inputs.items)
      QUARN_TRY(scan_owned_record(context, *record, scan, fold));
    for (const CatalogRecord* record : inputs.abilities)
      QUARN_TRY(scan_owned_record(context, *record, scan, fold));
  }
  SourceKeySet seen;
  for (const CModifierTableEntry* entry : inputs.state_modifiers)
    QUARN_TRY(scan_active_modifier(context, *entry, scan, seen, fold));
  if (scan.tail) QUARN_TRY(note_inactive_intrinsic_bonuses(context, inputs, scan.kind));
  return {};
}

}  // namespace quarn
