/*
 * Walks every source of one stat type's changes and hands each value to a caller-supplied step.
 * The sources are, in turn, the stat viewer's permanent values, the stat changes of owned items
 * and then of abilities, and the active modifiers. Values passed to the step are also recorded
 * through push_contribution. Changes that cannot be placed are noted in unmapped_inputs or
 * inferred_activations, while missing replay data or a failing step stops the gathering.
 * GatherOptions select the phases, the hero-stat rules and how owning abilities of modifiers are
 * treated. The two entry points at the end sum the values with a plain step.
 */
#include "core/hero_stats/stat_change_gathering.h"

#include <cmath>
#include <string>

#include "core/hero_stats/catalog_json.h"
#include "core/hero_stats/catalog_lookups.h"
#include "core/hero_stats/contribution_scaling.h"
#include "core/hero_stats/corrupted_upgrades.h"
#include "core/hero_stats/hero_stat_error.h"
#include "core/hero_stats/replay_fields.h"
#include "core/hero_stats/runtime_counts.h"
#include "core/hero_stats/stat_changes.h"
#include "core/players/active_modifiers.h"

namespace quarn {

namespace {

constexpr std::string_view kConditional = "ConditionallyApplied";
constexpr std::string_view kIntrinsic = "IntrinsicallyProvidedInAbility";

bool contains(const std::string* text, std::string_view part) {
  return text && text->find(part) != std::string::npos;
}

// An absent member counts as null.
bool is_null(const JsonValue* value) { return !value || value->is_null(); }

bool stat_is(const JsonValue& change, std::string_view stat_type) {
  const std::string* stat = member_text(&change, "stat");
  return stat && *stat == stat_type;
}

// The change's property name, or the fallback.
std::string property_or(const JsonValue& change, std::string_view fallback) {
  // The fallback is copied into a new string whenever the change has no property_name text.
  const std::string* property = member_text(&change, "property_name");
  return property ? *property : std::string(fallback);
}

// The view points into the change or the record, so it must not outlive either.
std::string_view change_path(const JsonValue& change, const CatalogRecord& record) {
  const std::string* path = member_text(&change, "definition_path");
  return path ? std::string_view(*path) : std::string_view(record.definition_path);
}

// Negative IDs are converted modulo 2^32: -1 becomes 4294967295.
std::optional<uint32_t> as_u32(std::optional<int32_t> value) {
  if (!value) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

// False when the change's apply filter keeps it out; an unknown filter is noted.
bool passes_apply_filter(PlayerStatContext& context, const CatalogRecord& record,
                         const JsonValue& change) {
  const std::string* filter = stat_change_apply_filter(context.catalog, record, change);
  // The imbued and charges filters drop the change outright, without consulting any state.
  switch (parse_apply_filter(filter)) {
    case ApplyFilter::None: return true;
    case ApplyFilter::OnlyIfImbued:
    case ApplyFilter::OnlyIfHasCharges: return false;
    case ApplyFilter::Unrecognised: break;
  }
  // Only the unrecognised case gets here. The change is left out, and a note names the filter and
  // the record.
  context.unmapped_inputs.insert("unknown apply filter " + *filter + " in " + record.record_key);
  return false;
}

Status<CoreError> note_corrupted_upgrade(PlayerStatContext& context, const JsonValue& change,
                                         std::optional<uint32_t> item_id,
                                         const CModifierTableEntry* modifier) {
  // The corrupted-upgrade check only ever adds a note, but an error from the check still fails the
  // gathering.
  auto note = QUARN_TRY(corrupted_item_upgrade(context, change, item_id, modifier));
  if (note) context.unmapped_inputs.insert(std::move(*note));
  return {};
}

Status<CoreError> stat_viewer_phase(PlayerStatContext& context, const PlayerStatInputs& inputs,
                                    const GatherOptions& options, const ValueStep& step) {
  const auto& values = inputs.stat_viewer_values;
  for (size_t i = 0; i < values.size(); ++i) {
    // Zero entries are skipped before their stat source is looked up, so an empty slot neither
    // costs a lookup nor fails.
    if (values[i].value == 0) continue;
    // A failing lookup stops the gathering, while an entry with no known stat, or another stat, is
    // skipped.
    const auto stat = QUARN_TRY(permanent_stat_source(context, values[i]));
    if (!stat || *stat != options.stat_type) continue;
    double value = values[i].value;
    // Only these two stat types are multiplied by 0.0254, and this happens before the step and the
    // contribution see the value.
    if (options.stat_type == "MODIFIER_VALUE_MOVEMENT_SPEED_MAX" ||
        options.stat_type == "MODIFIER_VALUE_SPRINT_SPEED_BONUS")
      value = value * 0.0254;
    QUARN_TRY(step(value, nullptr));
    // Without explain, the catalog lookup and the contribution are both skipped. The step has
    // already taken the value.
    if (!context.explain) continue;
    const uint32_t id = values[i].source_modifier_id;
    auto record = find_catalog_modifier(context.catalog, id, std::nullopt);
    // A source missing from the catalog is named by its ID instead, for example "modifier:123".
    const std::string source =
        record.ok() ? record.value()->record_key : "modifier:" + std::to_string(id);
    // The path names the viewer element, for example
    // "m_PlayerDataGlobal.m_vecStatViewerModifierValues.4.m_flValue".
    push_contribution(context, options.input, options.default_kind, value, source,
                      std::string(kStatViewerField) + "." + std::to_string(i) + ".m_flValue",
                      std::nullopt);
  }
  return {};
}

// A conditionally applied ability property: counted through the ability's unique modifier.
Status<CoreError> infer_conditional(PlayerStatContext& context, const GatherOptions& options,
                                    const CatalogRecord& ability, const JsonValue& change) {
  // A property that scales to 0 is dropped without looking for the modifier.
  const double v = QUARN_TRY(scale_contribution(context, change, ability, nullptr));
  if (v == 0) return {};
  // The ability's ID must give a catalog entry, or the gathering fails. When found, the pair is
  // noted as an inferred activation and the value is not passed to the step here.
  const CatalogRecord* unique =
      ability.ability_id ? find_catalog_entry(context.catalog, *ability.ability_id) : nullptr;
  if (!unique)
    return make_err(message_error("unresolved conditional property " +
                                  property_or(change, options.stat_type) + " in " +
                                  ability.record_key +
                                  ": catalog has no activation binding or unique non-intrinsic "
                                  "modifier"));
  context.inferred_activations.insert(property_or(change, "unknown property") + " in " +
                                      ability.record_key + " -> " + unique->record_key);
  return {};
}

Status<CoreError> ability_change(PlayerStatContext& context, const GatherOptions& options,
                                 const ValueStep& step, const CatalogRecord& ability,
                                 const JsonValue& change) {
  // The checks run in order: stat, baseline inclusion, apply filter. Changes bound to modifier
  // keys are skipped here, and so are changes with none of value, raw_value or scaling.
  if (!stat_is(change, options.stat_type)) return {};
  if (!stat_change_included(context.baseline, change)) return {};
  if (!passes_apply_filter(context, ability, change)) return {};
  if (nonempty_array(change.find("modifier_keys"))) return {};
  if (is_null(change.find("value")) && is_null(change.find("raw_value")) &&
      is_null(change.find("scaling")))
    return {};
  const std::string* flags = member_text(&change, "usage_flags");
  const bool conditional = contains(flags, kConditional);
  const bool intrinsic = contains(flags, kIntrinsic);
  // Under hero rules, a conditional property not flagged intrinsic never reaches the step. It is
  // noted only when it scales to a non-zero value.
  if (options.hero_rules && conditional && !intrinsic) {
    const double v = QUARN_TRY(scale_contribution(context, change, ability, nullptr));
    if (v != 0)
      context.unmapped_inputs.insert(property_or(change, options.stat_type) + " in " +
                                     ability.record_key + " has no modifier binding");
    return {};
  }
  // A property flagged both conditional and intrinsic ends up here under either rule, not in the
  // intrinsic branch below.
  if (conditional) return infer_conditional(context, options, ability, change);
  // Only intrinsic properties pass values to the step from owned records. A stage named by the
  // change replaces the default kind in the contribution.
  if (intrinsic) {
    const double v = QUARN_TRY(scale_contribution(context, change, ability, nullptr));
    QUARN_TRY(note_corrupted_upgrade(context, change, ability.ability_id, nullptr));
    const std::string_view kind = stat_change_calculation_stage(options.default_kind, change);
    QUARN_TRY(step(v, &change));
    push_contribution(context, options.input, kind, v, ability.record_key,
                      change_path(change, ability), std::nullopt);
    return {};
  }
  // Under hero rules, an unflagged property is dropped silently. Otherwise it is noted unless it
  // scales to exactly 0, and a scaling failure is noted like a non-zero value rather than
  // returned.
  if (options.hero_rules) return {};
  auto v = scale_contribution(context, change, ability, nullptr);
  if (v.ok() && v.value() == 0) return {};
  context.unmapped_inputs.insert(property_or(change, options.stat_type) + " in " +
                                 ability.record_key +
                                 " has no modifier binding or intrinsic usage flag");
  return {};
}

// The owning ability whose conditional properties count while the modifier is active.
const CatalogRecord* conditional_owner(const StatCatalog& catalog, const CatalogRecord& modifier) {
  // Walks the modifier's path below the owner's path segment by segment. For owner "a/b", the
  // modifier path "a/b/x/y" gives the owner, while "a/b/m_AutoIntrinsicModifiers/y" gives null.
  if (!modifier.ability_id) return nullptr;
  const CatalogRecord* owner = find_catalog_record(catalog, *modifier.ability_id);
  if (!owner) return nullptr;
  // The trailing slash keeps a sibling path such as "a/bc/..." from matching owner "a/b".
  const std::string prefix = owner->definition_path + "/";
  if (!modifier.definition_path.starts_with(prefix)) return nullptr;
  std::string_view rest = std::string_view(modifier.definition_path).substr(prefix.size());
  for (;;) {
    const size_t slash = rest.find('/');
    // The last segment is tested as well before the owner is returned.
    if (rest.substr(0, slash) == "m_AutoIntrinsicModifiers") return nullptr;
    if (slash == std::string_view::npos) return owner;
    rest.remove_prefix(slash + 1);
  }
}

// Not zero: an absent value, an unparsable text and any other kind count as not zero.
bool value_not_zero(const JsonValue* value) {
  // For example, 0 and "0" are zero, while "1", "abc", a missing value and an object all count as
  // not zero.
  if (value && value->is_number()) return value->number_value() != 0;
  if (value && value->is_string()) {
    const auto number = parse_float_text(value->as_string());
    return !number || *number != 0;
  }
  return true;
}

void note_recipient_bindings(PlayerStatContext& context, const GatherOptions& options,
                             const CatalogRecord& modifier) {
  // For each conditional property of the owning ability that has no modifier keys and whose value
  // is not known to be zero, a note says the recipient modifier has no binding. No value reaches
  // the step.
  if (!modifier.ability_id) return;
  const CatalogRecord* owner = find_catalog_record(context.catalog, *modifier.ability_id);
  if (!owner) return;
  // Under RecipientNotesUnlessIntrinsic, the owner's auto-intrinsic modifiers raise no notes.
  if (options.owner == OwnerRule::RecipientNotesUnlessIntrinsic &&
      is_auto_intrinsic_modifier_path(modifier.definition_path, owner->definition_path))
    return;
  for (const JsonValue& change : owner->stat_changes) {
    if (!stat_is(change, options.stat_type)) continue;
    if (!passes_apply_filter(context, *owner, change)) continue;
    if (nonempty_array(change.find("modifier_keys"))) continue;
    if (!contains(member_text(&change, "usage_flags"), kConditional)) continue;
    if (!value_not_zero(change.find("value"))) continue;
    context.unmapped_inputs.insert(property_or(change, options.stat_type) + " in " +
                                   owner->record_key + " has no binding to recipient modifier " +
                                   modifier.record_key);
  }
}

// A resistance reduction read from an upgradable property needs the caster's upgrades.
Status<CoreError> check_reduction_caster(const PlayerStatContext& context,
                                         const CatalogRecord& modifier, const JsonValue& change,
                                         const CModifierTableEntry& entry) {
  // A change without a property name needs no caster.
  const std::string* property = member_text(&change, "property_name");
  if (!property) return {};
  std::optional<uint32_t> ability_id = modifier.ability_id;
  // The replay entry's ability subclass is used when the catalog record names no ability.
  if (!ability_id) ability_id = as_u32(entry.ability_subclass);
  if (!ability_id) return {};
  const CatalogRecord* ability = find_catalog_record(context.catalog, *ability_id);
  if (!ability || !has_property_upgrade(*ability, *property)) return {};
  const EntityTable& entities = context.session.parser_state.entities;
  // This fails only when the ability has an upgrade for the property and the caster handle is
  // absent or finds no entity. The caster's upgrades are not read here.
  if (!entry.caster || !handle_entity(entities, static_cast<uint32_t>(*entry.caster)))
    return fail("cannot resolve resistance-reduction caster upgrades");
  return {};
}

// from_owner marks a conditional change taken from the modifier's owning ability rather than from
// the modifier record itself.
struct Candidate {
  const JsonValue* change;
  bool from_owner;
};

Status<CoreError> modifier_change(PlayerStatContext& context, const GatherOptions& options,
                                  const ValueStep& step, const CModifierTableEntry& entry,
                                  const CatalogRecord& record, const CatalogRecord* owner,
                                  const Candidate& candidate, SourceKeySet& seen) {
  const JsonValue& change = *candidate.change;
  if (!stat_is(change, options.stat_type)) return {};
  // A change tied to one ability by an unsigned source_ability_id is skipped for entries of
  // another ability subclass. When either side is missing, the change is kept.
  const JsonValue* source = change.find("source_ability_id");
  if (source && source->kind() == JsonValue::Kind::UInt && entry.ability_subclass &&
      source->as_uint() != static_cast<uint32_t>(*entry.ability_subclass))
    return {};
  if (!stat_change_included(context.baseline, change)) return {};
  if (!passes_apply_filter(context, record, change)) return {};
  // A modifier with a positive duration needs both the clock time and its last apply time, or the
  // whole gathering fails. No expiry is compared in this function.
  if (entry.duration && *entry.duration > 0 && (!context.clock_time || !entry.last_applied_time))
    return fail("cannot determine timed modifier expiry");
  const JsonValue* runtime_count = change.find("runtime_count");
  // Two or more stacks without a runtime_count descriptor fail, because nothing says how the
  // stacks scale the value. A single stack passes.
  if (is_null(runtime_count) && entry.stack_count && *entry.stack_count >= 2)
    return make_err(message_error("unresolved stacking rule for " + record.record_key));
  // The caster check applies only to the resistance-reduction owner rule.
  if (options.owner == OwnerRule::RecipientNotesUnlessIntrinsic)
    QUARN_TRY(check_reduction_caster(context, record, change, entry));

  double v = QUARN_TRY(scale_contribution(context, change, record, &entry));
  const std::optional<uint32_t> serial = modifier_serial(entry);
  if (!is_null(runtime_count)) {
    // The field text is read here only to name the contribution's path. resolve_runtime_count
    // parses the descriptor again.
    const std::string* field = runtime_count->is_string() ? &runtime_count->as_string()
                                                          : member_text(runtime_count, "field");
    if (!field || field->empty()) return fail("invalid catalog runtime count field");
    const double n = QUARN_TRY(resolve_runtime_count(context.session.parser_state,
                                                     record.ability_id, entry, *runtime_count));
    // The count is recorded as its own contribution before it is multiplied in: a value of 5 with
    // a count of 3 gives 15.
    push_contribution(context, options.input, "runtime_count", n, record.record_key, *field,
                      serial);
    v = v * n;
    if (!std::isfinite(v)) return fail("nonfinite counter contribution");
  }
  // A non-zero change from the owner needs this modifier to be the catalog entry of the owner's
  // ability, with a finite positive duration. Zero values skip both checks.
  if (candidate.from_owner && v != 0) {
    if (!owner->ability_id || find_catalog_entry(context.catalog, *owner->ability_id) != &record)
      return make_err(message_error("no unique conditional modifier for " + owner->record_key));
    if (!entry.duration || !std::isfinite(*entry.duration) || !(*entry.duration > 0))
      return make_err(message_error("cannot infer conditional activation from untimed modifier " +
                                    record.record_key));
  }
  const std::string_view path = change_path(change, record);
  // seen lives for the whole modifier phase, so a serial and path pair is deduplicated across all
  // entries and candidates. The checks above have already run for a duplicate.
  if (insert_source_key(seen, serial, path)) return {};
  if (candidate.from_owner) {
    // Zero-valued owner changes record no activation and reach no step.
    if (v == 0) return {};
    context.inferred_activations.insert(property_or(change, "unknown property") + " in " +
                                        owner->record_key + " -> " + record.record_key);
  }
  const std::string* kind = member_text(&change, "kind");
  // inferred_property changes also record their property against the modifier's ability record,
  // when the catalog has one.
  if (kind && *kind == "inferred_property" && record.ability_id)
    if (const CatalogRecord* ability = find_catalog_record(context.catalog, *record.ability_id))
      stat_change_property(context, change, *ability, record);
  QUARN_TRY(note_corrupted_upgrade(context, change, record.ability_id, &entry));
  const std::string_view stage = stat_change_calculation_stage(options.default_kind, change);
  // The step runs before the contribution is pushed, so a failing step leaves no contribution for
  // this change.
  QUARN_TRY(step(v, &change));
  push_contribution(context, options.input, stage, v, record.record_key, path, serial);
  return {};
}

bool permanent_pickup(const StatCatalog& catalog, const CatalogRecord& record) {
  // True only for a misc catalog entry whose m_bIsPermanentPickup is a JSON boolean true. Such
  // modifiers are skipped by the modifier phase.
  if (!record.misc_id) return false;
  const auto misc = catalog.misc_by_id.find(*record.misc_id);
  if (misc == catalog.misc_by_id.end()) return false;
  const JsonValue* flag = misc->second.definition.find("m_bIsPermanentPickup");
  return flag && flag->kind() == JsonValue::Kind::Bool && flag->as_bool();
}

Status<CoreError> modifier_phase(PlayerStatContext& context, const PlayerStatInputs& inputs,
                                 const GatherOptions& options, const ValueStep& step) {
  SourceKeySet seen;
  std::vector<Candidate> candidates;
  for (const CModifierTableEntry* entry : inputs.state_modifiers) {
    // An entry without a modifier subclass fails the whole phase, while a subclass with no
    // resolvable record is skipped.
    if (!entry->modifier_subclass) return fail("modifier has no ID");
    const CatalogRecord* record = resolve_modifier_record(
        context, static_cast<uint32_t>(*entry->modifier_subclass), as_u32(entry->ability_subclass));
    if (!record || permanent_pickup(context.catalog, *record)) continue;
    // Recipient notes are added before any of the modifier's own changes are checked, so they
    // remain even when a later change fails.
    if (options.owner == OwnerRule::RecipientNotes ||
        options.owner == OwnerRule::RecipientNotesUnlessIntrinsic)
      note_recipient_bindings(context, options, *record);
    const CatalogRecord* owner = options.owner == OwnerRule::ConditionalCandidates
                                     ? conditional_owner(context.catalog, *record)
                                     : nullptr;
    // The candidate list is reused across entries. The record's own changes come first, followed
    // by the owner's conditional changes when the owner rule asks for them.
    candidates.clear();
    for (const JsonValue& change : record->stat_changes) candidates.push_back({&change, false});
    if (owner) {
      JsonWalk walk{owner->stat_changes};
      while (const JsonValue* change = conditional_stat_change(walk))
        candidates.push_back({change, true});
    }
    for (const Candidate& candidate : candidates)
      QUARN_TRY(modifier_change(context, options, step, *entry, *record, owner, candidate, seen));
  }
  return {};
}

}  // namespace

Status<CoreError> gather_stat_changes(PlayerStatContext& context, const PlayerStatInputs& inputs,
                                      const GatherOptions& options, const ValueStep& step) {
  // The phases run in order, each behind its option. The first failure stops the rest, so the step
  // may already have taken some values.
  if (options.stat_viewer) QUARN_TRY(stat_viewer_phase(context, inputs, options, step));
  // The pawn lists the purchased items among its abilities; the inputs keep them apart, so the
  // owned records are the items first, then the other abilities.
  if (options.abilities)
    for (const auto* records : {&inputs.items, &inputs.abilities})
      for (const CatalogRecord* record : *records)
        for (const JsonValue& change : record->stat_changes)
          QUARN_TRY(ability_change(context, options, step, *record, change));
  if (options.modifiers) QUARN_TRY(modifier_phase(context, inputs, options, step));
  return {};
}

namespace {

// totals is captured by reference, so the step must not be used after totals ends. count counts
// only non-zero values: the values 3, 0 and -3 give a total of 0 and a count of 2.
ValueStep plain_step(GathererTotal& totals) {
  return [&totals](double value, const JsonValue*) -> Status<CoreError> {
    totals.total = totals.total + value;
    if (value != 0) ++totals.count;
    return {};
  };
}

}  // namespace

CoreResult<GathererTotal> weapon_modifier_contributions(PlayerStatContext& context,
                                                        std::string_view stat_type,
                                                        std::string_view input,
                                                        std::string_view kind,
                                                        const PlayerStatInputs& inputs) {
  GathererTotal totals;
  // Only the stat type, input and kind are set; hero_rules, owner and the phase switches keep
  // their defaults.
  const GatherOptions options{.stat_type = stat_type, .input = input, .default_kind = kind};
  QUARN_TRY(gather_stat_changes(context, inputs, options, plain_step(totals)));
  return totals;
}

CoreResult<GathererTotal> hero_modifier_contributions(PlayerStatContext& context,
                                                      const PlayerStatInputs& inputs,
                                                      std::string_view stat_type,
                                                      std::string_view input,
                                                      std::string_view kind) {
  GathererTotal totals;
  // Hero rules drop unflagged ability properties and conditional ones not flagged intrinsic.
  // RecipientNotes notes the owners' unbound conditional properties for every modifier.
  const GatherOptions options{.stat_type = stat_type,
                              .input = input,
                              .default_kind = kind,
                              .hero_rules = true,
                              .owner = OwnerRule::RecipientNotes};
  QUARN_TRY(gather_stat_changes(context, inputs, options, plain_step(totals)));
  // Inactive intrinsic bonuses are noted only after the gathering succeeds.
  QUARN_TRY(note_inactive_intrinsic_bonuses(context, inputs, stat_type));
  return totals;
}

}  // namespace quarn
