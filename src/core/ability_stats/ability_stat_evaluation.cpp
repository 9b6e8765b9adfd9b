/*
 * Computes one row of the ability stat report for a selected ability and stat. It first rules out
 * stats that cannot apply, then filters the player's value sources by stat, coverage and scope,
 * and stacks the amounts of the active ones. The row's status follows from whether a value came
 * out and whether any remark was gathered. Remarks from sources, baseline notes and ignored
 * modifiers are merged into a sorted set and joined into the diagnostic. A failure either aborts a
 * strict request or becomes one more remark.
 */
#include "core/ability_stats/ability_stat_evaluation.h"

#include <string_view>

#include "core/ability_stats/dynamic_ability_values.h"
#include "core/hero_stats/catalog_json.h"
#include "core/hero_stats/contribution_scaling.h"
#include "core/hero_stats/hero_stat_error.h"
#include "core/hero_stats/replay_fields.h"
#include "core/hero_stats/runtime_counts.h"

namespace quarn {

namespace {

// Cooldown reduction does not apply to items, and item cooldown reduction applies only to items.
// An item also loses it when the catalog flags its cooldown scale function as disabled. Every
// other stat is applicable, and a missing or non-boolean flag counts as enabled.
bool not_applicable(const SelectedAbility& ability, AbilityStat stat) {
  if (stat == AbilityStat::CooldownReduction) return ability.is_item;
  if (stat != AbilityStat::ItemCooldownReduction) return false;
  if (!ability.is_item) return true;
  const JsonValue* disabled = ability.record->definition.pointer(
      "/m_mapAbilityProperties/AbilityCooldown/m_subclassScaleFunction/$value/m_bFunctionDisabled");
  return disabled && disabled->kind() == JsonValue::Kind::Bool && disabled->as_bool();
}

// The catalog's AbilityCharges as a stat change that scaling can read.
JsonValue charge_count_change(const CatalogRecord& record) {
  JsonValue value;
  const JsonValue* text =
      record.definition.pointer("/m_mapAbilityProperties/AbilityCharges/m_strValue");
  // Only a finite number read from the catalog text is set; otherwise the change carries a
  // default-constructed value.
  if (const std::optional<double> number = finite_number(text)) value = JsonValue::number(*number);
  return JsonValue::object({{"stat", JsonValue::string("")},
                            {"property_name", JsonValue::string("AbilityCharges")},
                            {"value", std::move(value)},
                            {"definition_path", JsonValue::string(record.definition_path)}});
}

// Whether the ability has charges: the pawn's ability entity says so in current mode, else the
// catalog's charge count after scaling.
CoreResult<bool> has_charges(const PlayerStatContext& context, const CatalogRecord& record) {
  const ParserState& state = context.session.parser_state;
  // In baseline mode the replay's ability entity is skipped, so only the scaled catalog count
  // decides.
  if (!context.baseline) {
    auto entity = find_counter_ability_entity(state, context.controller, record.ability_id);
    // A missing entity or a missing charge field falls through to the catalog rather than failing.
    if (entity.ok())
      if (const auto charges = entity_number(state, **entity, "m_iMaxAbilityCharges"))
        return *charges > 0;
  }
  const double charges = QUARN_TRY(scale_contribution(context, charge_count_change(record),
                                                      record, nullptr));
  return charges > 0;
}

// Builds "<subject> ability <id> <stat name>: <failure>", the text a strict request fails with and
// otherwise a remark.
std::string failure_message(const PlayerStatContext& context, uint32_t id, AbilityStat stat,
                            const std::string& failure) {
  return failure_subject(context) + " ability " + std::to_string(id) + " " +
         std::string(stat_name(stat)) + ": " + failure;
}

// Remarks come out in the set's sorted order, separated by "; ". For {"a", "b"} the result is "a;
// b", and an empty set gives no diagnostic at all.
std::optional<std::string> joined(const std::set<std::string>& remarks) {
  if (remarks.empty()) return std::nullopt;
  std::string out;
  for (const std::string& remark : remarks) {
    if (!out.empty()) out += "; ";
    out += remark;
  }
  return out;
}

}  // namespace

std::optional<std::string> reported_name(const CatalogRecord* record) {
  if (!record) return std::nullopt;
  return record->display_name ? record->display_name : record->ability_name;
}

Status<CoreError> evaluate_ability_stat(const PlayerStatContext& context,
                                        const SelectedAbility& ability, AbilityStat stat,
                                        const AbilitySources& sources,
                                        const std::set<std::string>& baseline_notes,
                                        const AbilityStatRequest& request,
                                        AbilityStatReport& report) {
  // A record without an ability id is reported as id 0; the row starts as "not_applicable" with no
  // value.
  const uint32_t id = ability.record->ability_id.value_or(0);
  AbilityStatRow row{request.mode,
                     context.tick(),
                     context.steam_id,
                     context.hero_id,
                     id,
                     reported_name(ability.record),
                     stat,
                     std::nullopt,
                     "%",
                     ability_ruleset_for(stat).id,
                     "not_applicable",
                     std::nullopt};
  // An inapplicable stat is appended as is, with no contributions and no diagnostic.
  if (not_applicable(ability, stat)) {
    report.rows.push_back(std::move(row));
    return {};
  }

  std::set<std::string> remarks;
  std::vector<double> amounts;
  std::optional<std::string> failure;
  // A failed source sets the row's failure, and a later one overwrites an earlier. Its diagnostic
  // becomes a remark unless the source is inactive, and its value is stacked only when `included`.
  // With `explain`, every recorded source is appended as a contribution, excluded ones too.
  const auto record_source = [&](const AbilityValueSource& source, bool included) {
    if (source.failed) failure = source.diagnostic;
    if (source.diagnostic && source.state != AbilityValueState::Inactive)
      remarks.insert(source.source + ": " + *source.diagnostic);
    if (source.state == AbilityValueState::Unresolved)
      remarks.insert(source.source + ": unresolved contribution");
    if (included && source.value) amounts.push_back(*source.value);
    if (!request.explain) return;
    report.contributions.push_back(AbilityContribution{
        request.mode, context.tick(), context.steam_id, context.hero_id, id, stat, source.value,
        source.source, source.source_ability_id, source.property_name, source.definition_path,
        source.modifier_serial, source.scope, source.state, included, source.diagnostic});
  };

  // When the sources could not be read, no source is considered and the row carries that failure.
  if (!sources.ok()) {
    failure = core_error_to_string(sources.error());
  } else {
    for (const AbilityValueSource& source : *sources) {
      if (source.stat != stat) continue;
      // A source that covers this ability adds nothing here; only a next-cast one is still
      // recorded, as excluded.
      if (source.covered_ability_ids.contains(id)) {
        if (source.scope == AbilityValueScope::NextCast) record_source(source, false);
        continue;
      }
      bool applies = false;
      // Global applies to every ability, Imbued to the imbued ids, Ultimate to the ultimate and
      // Charged to abilities with charges. NextCast and Unknown are recorded but never stacked.
      switch (source.scope) {
        case AbilityValueScope::Global: applies = true; break;
        case AbilityValueScope::Imbued: applies = source.imbued_ability_ids.contains(id); break;
        case AbilityValueScope::Ultimate: applies = ability.is_ultimate; break;
        case AbilityValueScope::Charged: {
          // Charges are checked once for each charged source; a lookup failure sets the row's
          // failure and records the source as excluded.
          auto charged = has_charges(context, *ability.record);
          if (!charged.ok()) {
            failure = core_error_to_string(charged.error());
            record_source(source, false);
            continue;
          }
          applies = *charged;
          break;
        }
        case AbilityValueScope::NextCast: record_source(source, false); continue;
        case AbilityValueScope::Unknown:
          failure = "unsupported catalog apply filter";
          record_source(source, false);
          continue;
      }
      // An applying source is stacked only when active; inactive or unresolved ones are recorded
      // without an amount.
      if (applies) record_source(source, source.state == AbilityValueState::Active);
    }
  }

  // Baseline notes and ignored-modifier texts are remarks on every applicable row, so they turn a
  // computed row into a partial one.
  remarks.insert(baseline_notes.begin(), baseline_notes.end());
  for (const auto& [modifier, text] : context.ignored_modifiers) remarks.insert(text);
  // Stacking runs only when no failure was seen, so any failure leaves the value empty.
  if (!failure) {
    auto stacked = stack_ability_percentages(amounts);
    if (stacked.ok())
      row.value = *stacked;
    else
      failure = core_error_to_string(stacked.error());
  }
  if (failure) {
    std::string message = failure_message(context, id, stat, *failure);
    // A strict request returns before the row is appended; otherwise the message joins the
    // remarks.
    if (request.strict) return make_err(message_error(message));
    remarks.insert(std::move(message));
  }
  row.diagnostic = joined(remarks);
  // No value gives "unresolved". A value with no remarks gives "calculated", and a value with any
  // remark, even an informational one, gives "partial".
  row.status = !row.value ? "unresolved" : (remarks.empty() ? "calculated" : "partial");
  report.rows.push_back(std::move(row));
  return {};
}

}  // namespace quarn
