/*
 * Builds the list of ability-value sources for one player at one tick, and stacks ability
 * percentages. Recorded dynamic values are read from the controller's replay fields and matched to
 * a catalog record. Where possible each is also matched to one of that record's stat-change
 * properties, which gives its property name, its scope and, in baseline mode, whether it belongs
 * to the hero's own kit. Stat-viewer values are appended next, then the catalog sources, which are
 * passed the count of recorded entries. Overlapping recorded values for one source ability and
 * stat are all marked Unresolved instead of being dropped.
 */
#include "core/ability_stats/dynamic_ability_values.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/catalog/catalog_placement.h"
#include "core/hero_stats/catalog_json.h"
#include "core/hero_stats/catalog_lookups.h"
#include "core/hero_stats/hero_stat_error.h"
#include "core/hero_stats/replay_fields.h"
#include "core/hero_stats/stat_changes.h"

namespace quarn {

namespace {

// Elements are addressed as this path plus "." and the index, with the member appended, e.g.
// "m_PlayerDataGlobal.m_vecDynamicAbilityValues.3.m_flValue".
constexpr std::string_view kDynamicValuesField = "m_PlayerDataGlobal.m_vecDynamicAbilityValues";
constexpr std::string_view kBaselineNote =
    "baseline excludes this dynamic value; its passive or active role is unknown";

// A null text counts as not containing the part, so a property without usage_flags carries no
// flag.
bool contains(const std::string* text, std::string_view part) {
  return text && text->find(part) != std::string::npos;
}

// The record with that key, looked for in catalog order (heroes, abilities, modifiers, misc).
const CatalogRecord* record_named(const StatCatalog& catalog, std::string_view key) {
  // The first match wins in the order searched, so a key shared by a hero and a modifier resolves
  // to the hero.
  for (const auto& [id, record] : catalog.heroes_by_id)
    if (record.record_key == key) return &record;
  for (const auto& [id, record] : catalog.abilities_by_id)
    if (record.record_key == key) return &record;
  for (const CatalogRecord& record : catalog.modifier_records)
    if (record.record_key == key) return &record;
  for (const auto& [id, record] : catalog.misc_by_id)
    if (record.record_key == key) return &record;
  // No category holds the key; baseline_role then answers Unknown.
  return nullptr;
}

// The one property of the source record that the recorded value belongs to: the only match, or
// among several the only conditional one (not in baseline). `several` tells that there were more
// matches than one.
const JsonValue* chosen_property(const CatalogRecord& record, std::string_view type,
                                 bool baseline, bool& several) {
  std::vector<const JsonValue*> matches;
  for (const JsonValue& change : record.stat_changes) {
    const std::string* stat = member_text(&change, "stat");
    // Entries that are not objects or have no "stat" text are never candidates.
    if (change.is_object() && stat && *stat == type) matches.push_back(&change);
  }
  several = matches.size() > 1;
  if (matches.size() == 1) return matches[0];
  // In baseline mode several matches yield no choice, so baseline_role receives null and answers
  // Unknown.
  if (matches.empty() || baseline) return nullptr;
  const JsonValue* conditional = nullptr;
  // Exactly one conditional match is chosen: three matches with one ConditionallyApplied return
  // that one, while zero or two conditional ones return null.
  for (const JsonValue* change : matches) {
    if (!contains(member_text(change, "usage_flags"), "ConditionallyApplied")) continue;
    if (conditional) return nullptr;
    conditional = change;
  }
  return conditional;
}

// Keep counts the value in the baseline, Drop skips it, and Unknown keeps it but marks it
// Unresolved with kBaselineNote.
enum class BaselineRole : uint8_t { Keep, Drop, Unknown };

// Whether a recorded value belongs to the hero's own kit.
BaselineRole baseline_role(const PlayerStatContext& context, const CatalogRecord& source,
                           const JsonValue* property) {
  if (!property) return BaselineRole::Unknown;
  if (!stat_change_included(true, *property)) return BaselineRole::Drop;
  const JsonValue* keys = property->find("modifier_keys");
  // When modifier keys are listed, they alone decide, and every key must name a catalog record;
  // one unresolvable key makes the whole answer Unknown.
  if (keys && keys->is_array() && !keys->items().empty()) {
    size_t intrinsic = 0;
    for (const JsonValue& key : keys->items()) {
      const CatalogRecord* named =
          key.is_string() ? record_named(context.catalog, key.as_string()) : nullptr;
      if (!named) return BaselineRole::Unknown;
      if (is_auto_intrinsic_modifier_path(named->definition_path, source.definition_path))
        ++intrinsic;
    }
    // All intrinsic gives Keep, none gives Drop, and a mix gives Unknown, e.g. two keys with one
    // intrinsic.
    if (intrinsic == keys->items().size()) return BaselineRole::Keep;
    return intrinsic == 0 ? BaselineRole::Drop : BaselineRole::Unknown;
  }
  // Without keys, the intrinsic usage flag gives Keep; otherwise a source that has next-cast
  // modifiers gives Drop.
  if (contains(member_text(property, "usage_flags"), "IntrinsicallyProvidedInAbility"))
    return BaselineRole::Keep;
  if (find_next_cast_modifiers(context.catalog, source)) return BaselineRole::Drop;
  return BaselineRole::Unknown;
}

// An empty imbued set overlaps everything; two non-empty sets overlap only when they share an id,
// so {5,7} and {7} overlap but {5} and {7} do not.
bool overlaps(const AbilityValueSource& earlier, const AbilityValueSource& value) {
  if (earlier.imbued_ability_ids.empty() || value.imbued_ability_ids.empty()) return true;
  return std::any_of(value.imbued_ability_ids.begin(), value.imbued_ability_ids.end(),
                     [&](uint32_t id) { return earlier.imbued_ability_ids.contains(id); });
}

// Overwrites any state and diagnostic an earlier inference set, and clears failed along with them.
void mark_overlap(AbilityValueSource& source) {
  source.diagnostic = "overlapping dynamic values for one source and stat";
  source.state = AbilityValueState::Unresolved;
  source.failed = false;
}

Status<CoreError> recorded_dynamic_values(PlayerStatContext& context,
                                          const PlayerStatInputs& inputs,
                                          std::vector<AbilityValueSource>& sources) {
  const ParserState& state = context.session.parser_state;
  const Entity& controller = context.controller;
  const StatCatalog& catalog = context.catalog;
  // Each QUARN_TRY returns the first read error at once, and sources already pushed stay in
  // `sources`.
  const uint32_t count = QUARN_TRY(read_vector_length(state, controller, kDynamicValuesField));
  for (uint32_t i = 0; i < count; ++i) {
    const std::string element = std::string(kDynamicValuesField) + "." + std::to_string(i);
    const uint32_t source_id =
        QUARN_TRY(read_entity_u32(state, controller, element + ".m_SourceAbilityID"));
    const uint32_t type_number =
        QUARN_TRY(read_entity_u32(state, controller, element + ".m_eValType"));
    const double value = QUARN_TRY(read_entity_number(state, controller, element + ".m_flValue"));
    const auto type = catalog.modifier_value_types.find(type_number);
    // An unknown type number fails the call, while a known type that maps to no ability stat is
    // skipped just below.
    if (type == catalog.modifier_value_types.end())
      return make_err(message_error(
          "catalog has no network stat type " + std::to_string(type_number) +
          "; install a catalog whose modifier_value_types name it: " +
          std::string(kCatalogPlacement)));
    const std::string& type_name = type->second;
    const std::optional<AbilityStat> stat = ability_stat_for_value_type(type_name);
    if (!stat) continue;
    // The record is looked up only after the stat check, so a missing record behind a non-ability
    // type is never reported.
    const CatalogRecord* record = find_catalog_record(catalog, source_id);
    if (!record)
      return make_err(
          message_error("missing dynamic ability source " + std::to_string(source_id)));

    AbilityValueSource source;
    const std::string imbued = element + ".m_vecImbuedAbilities";
    const uint32_t imbued_count = QUARN_TRY(read_vector_length(state, controller, imbued));
    // Imbued ids go into a set, so repeated ids collapse to one.
    for (uint32_t j = 0; j < imbued_count; ++j)
      source.imbued_ability_ids.insert(
          QUARN_TRY(read_entity_u32(state, controller, imbued + "." + std::to_string(j))));

    bool several = false;
    const JsonValue* property = chosen_property(*record, type_name, context.baseline, several);
    source.value = value;
    source.source = record->record_key;
    source.definition_path = element + ".m_flValue";
    if (const std::string* name = property ? member_text(property, "property_name") : nullptr)
      source.property_name = *name;
    source.source_ability_id = source_id;
    source.stat = *stat;
    // Scope precedence: imbued abilities win over the property's apply filter, the ultimate
    // cooldown type then overrides both, and the next-cast inference can override again outside
    // baseline.
    if (!source.imbued_ability_ids.empty())
      source.scope = AbilityValueScope::Imbued;
    else if (property)
      source.scope = static_cast<AbilityValueScope>(
          parse_apply_filter(stat_change_apply_filter(catalog, *record, *property)));
    if (type_name == kUltimateCooldownType) source.scope = AbilityValueScope::Ultimate;

    if (context.baseline) {
      // Values whose source ability is not among the player's owned records are left out of the
      // baseline entirely.
      const std::vector<const CatalogRecord*> owned = owned_records(inputs);
      if (std::none_of(owned.begin(), owned.end(), [&](const CatalogRecord* r) {
            return r->ability_id == source_id;
          }))
        continue;
      const BaselineRole role = baseline_role(context, *record, property);
      if (role == BaselineRole::Drop) continue;
      if (role == BaselineRole::Unknown) source.infer(AbilityValueState::Unresolved,
                                                      std::string(kBaselineNote));
    }
    // With several candidates and none chosen, the value cannot be tied to one property, so any
    // duplicate of it cannot be recognised.
    if (several && !property)
      source.infer(AbilityValueState::Unresolved,
                   "dynamic source has several matching properties; cannot deduplicate safely");
    // Next-cast inference applies only to nonzero, non-baseline values without imbued abilities;
    // it is Ready only while the surge-window modifier is active among the player's state
    // modifiers.
    if (value != 0.0 && !context.baseline && source.imbued_ability_ids.empty())
      if (const auto next_cast = find_next_cast_modifiers(catalog, *record)) {
        source.scope = AbilityValueScope::NextCast;
        source.infer(is_catalog_modifier_active(*next_cast->surge_window, inputs.state_modifiers)
                         ? AbilityValueState::Ready
                         : AbilityValueState::Unresolved,
                     "inferred next-cast window; no recorded target ability");
      }
    const auto same_source = [&](const AbilityValueSource& earlier) {
      return earlier.source_ability_id == source.source_ability_id && earlier.stat == source.stat;
    };
    // Once any earlier entry for the same ability and stat overlaps, every earlier such entry is
    // marked, including ones that do not overlap, and so is the new one.
    if (std::any_of(sources.begin(), sources.end(), [&](const AbilityValueSource& earlier) {
          return same_source(earlier) && overlaps(earlier, source);
        })) {
      for (AbilityValueSource& earlier : sources)
        if (same_source(earlier)) mark_overlap(earlier);
      mark_overlap(source);
    }
    sources.push_back(std::move(source));
  }
  return {};
}

Status<CoreError> stat_viewer_sources(PlayerStatContext& context, const PlayerStatInputs& inputs,
                                      std::vector<AbilityValueSource>& sources) {
  for (const StatViewerValue& value : inputs.stat_viewer_values) {
    // Values without a permanent stat type, or whose type maps to no ability stat, add no source.
    const std::optional<std::string> type = QUARN_TRY(permanent_stat_source(context, value));
    const std::optional<AbilityStat> stat =
        type ? ability_stat_for_value_type(*type) : std::nullopt;
    if (!stat) continue;
    AbilityValueSource source;
    auto modifier = find_catalog_modifier(context.catalog, value.source_modifier_id, std::nullopt);
    // A failed modifier lookup does not fail the call; the source is then named by its id, e.g.
    // "modifier:42".
    source.source = modifier.ok() ? (*modifier)->record_key
                                  : "modifier:" + std::to_string(value.source_modifier_id);
    source.value = value.value;
    source.definition_path = std::string(kStatViewerField);
    source.stat = *stat;
    sources.push_back(std::move(source));
  }
  return {};
}

}  // namespace

CoreResult<std::vector<AbilityValueSource>> dynamic_ability_values(PlayerStatContext& context,
                                                                   const PlayerStatInputs& inputs,
                                                                   const ImbuementSet& imbuements) {
  std::vector<AbilityValueSource> sources;
  QUARN_TRY(recorded_dynamic_values(context, inputs, sources));
  // The first recorded_count entries of `sources` are the recorded dynamic values; the stat-viewer
  // values follow them.
  const size_t recorded_count = sources.size();
  QUARN_TRY(stat_viewer_sources(context, inputs, sources));
  catalog_ability_sources(context, inputs, imbuements, sources, recorded_count);
  return sources;
}

CoreResult<double> stack_ability_percentages(const std::vector<double>& values) {
  double sum = 0;
  for (double x : values) {
    // The check is negated so that NaN fails too; only the upper bound is checked, so negative
    // values are accepted.
    if (!(x <= 100.0) || !std::isfinite(x)) return fail("invalid ability percentage");
    // Each value applies to what is left of 100: 20 then 50 gives 20, then 20 + 0.8 × 50 = 60;
    // once the sum reaches 100, later values add nothing.
    sum = sum + (sum / -100.0 + 1.0) * x;
    if (!std::isfinite(sum)) return fail("ability percentage overflow");
  }
  return sum;
}

}  // namespace quarn
