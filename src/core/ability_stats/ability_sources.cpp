/*
 * Builds the ability-stat sources that a player gets from the catalog. catalog_ability_sources
 * first walks the player's active modifier entries: each stat change of each resolved modifier
 * record becomes a source through ability_stat_contributions, and the (ability, property) pairs
 * delivered are noted. It then walks the owned items and abilities, keeps only changes that no
 * active modifier delivered, and infers whether each applies now. Both passes append to one vector
 * whose first recorded_count entries are recorded values, and cover_by_recorded_values drops
 * candidates those values already account for. Failures never abort a pass; they become a failed
 * diagnostic with the Unresolved state.
 */
#include "core/ability_stats/ability_sources.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "core/hero_stats/catalog_json.h"
#include "core/hero_stats/catalog_lookups.h"
#include "core/hero_stats/contribution_scaling.h"
#include "core/hero_stats/corrupted_upgrades.h"
#include "core/hero_stats/hero_stat_error.h"
#include "core/hero_stats/runtime_counts.h"
#include "core/hero_stats/stat_changes.h"

namespace quarn {

namespace {

// The diagnostic given to next-cast sources, whose state is inferred from the surge window and
// watcher modifiers.
constexpr std::string_view kNextCastNote =
    "inferred next-cast activation; a dynamic ability value is required to identify an applied "
    "bonus";

// Keeps the bit pattern, so -1 becomes 4294967295 rather than being rejected.
std::optional<uint32_t> id_of(std::optional<int32_t> field) {
  if (!field) return std::nullopt;
  return static_cast<uint32_t>(*field);
}

// A missing text never contains anything.
bool contains(const std::string* text, std::string_view part) {
  return text && text->find(part) != std::string::npos;
}

std::optional<std::string> text_member(const JsonValue& change, std::string_view key) {
  const std::string* text = member_text(&change, key);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// A non-negative JSON integer.
std::optional<uint64_t> json_unsigned(const JsonValue* value) {
  if (!value) return std::nullopt;
  if (value->kind() == JsonValue::Kind::UInt) return value->as_uint();
  if (value->kind() == JsonValue::Kind::Int && value->as_int() >= 0)
    return static_cast<uint64_t>(value->as_int());
  return std::nullopt;
}

// A change's own definition_path overrides the record's.
std::string definition_path_of(const JsonValue& change, const CatalogRecord& record) {
  const std::string* path = member_text(&change, "definition_path");
  return path ? *path : record.definition_path;
}

// E names the modifier record (by either of its IDs), from no owner or from the given one.
bool entry_matches(const CModifierTableEntry& entry, const CatalogRecord& modifier,
                   std::optional<uint32_t> owner) {
  // An entry without a modifier subclass never matches, whatever the owner.
  const std::optional<uint32_t> id = id_of(entry.modifier_subclass);
  if (!id || !(modifier.modifier_id == id || modifier.qualified_modifier_id == id)) return false;
  const std::optional<uint32_t> subclass = id_of(entry.ability_subclass);
  // An entry with no ability subclass, or subclass 0, matches any owner. Otherwise the owner must
  // be given and equal to it: subclass 7 matches owner 7, but never an absent owner.
  return !subclass || *subclass == 0 || (owner && *owner == *subclass);
}

// Returns the first modifier record at that path whose ability_id equals the owner's, where two
// absent IDs also count as equal.
const CatalogRecord* owned_modifier(const StatCatalog& catalog, std::string_view path,
                                    const CatalogRecord& owner) {
  for (const CatalogRecord& record : catalog.modifier_records)
    if (record.definition_path == path && record.ability_id == owner.ability_id) return &record;
  return nullptr;
}

// Some key of the change names one of the owner's auto-intrinsic modifiers.
bool names_auto_intrinsic_modifier(const StatCatalog& catalog, const JsonValue& keys,
                                   const CatalogRecord& owner) {
  for (const JsonValue& key : keys.items()) {
    // Non-string keys are skipped, not treated as errors.
    if (!key.is_string()) continue;
    for (const CatalogRecord& record : catalog.modifier_records)
      if (record.record_key == key.as_string() &&
          is_auto_intrinsic_modifier_path(record.definition_path, owner.definition_path))
        return true;
  }
  return false;
}

// True only when the record's misc definition holds m_bIsPermanentPickup as a Bool set to true. A
// missing misc id, an unknown misc entry or a non-bool flag gives false.
bool is_permanent_pickup(const StatCatalog& catalog, const CatalogRecord& record) {
  if (!record.misc_id) return false;
  const auto misc = catalog.misc_by_id.find(*record.misc_id);
  if (misc == catalog.misc_by_id.end()) return false;
  const JsonValue* flag = misc->second.definition.find("m_bIsPermanentPickup");
  return flag && flag->kind() == JsonValue::Kind::Bool && flag->as_bool();
}

// The state of a conditional bonus whose owner's unique timed effect modifier is `effect`.
AbilityValueState timed_effect_state(const PlayerStatContext& context, const CatalogRecord& effect,
                                     ActiveModifierList active) {
  // Any one matching entry without an apply time or a positive finite duration makes the result
  // Unresolved. For example, entries with durations 5 and 0 give Unresolved, while no matching
  // entry at all gives Inactive.
  bool matched = false;
  bool untimed = false;
  for (const CModifierTableEntry* entry : active) {
    if (!entry_matches(*entry, effect, effect.ability_id)) continue;
    matched = true;
    const bool timed = entry->last_applied_time && entry->duration && *entry->duration > 0.0f &&
                       std::isfinite(*entry->duration);
    untimed = untimed || !timed;
  }
  if (!matched) return AbilityValueState::Inactive;
  if (!context.clock_time || untimed) return AbilityValueState::Unresolved;
  return AbilityValueState::Active;
}

using SeenKey = std::tuple<std::optional<uint32_t>, std::string, std::string>;
using DeliveredKey = std::pair<std::optional<uint32_t>, std::optional<std::string>>;

// Turns each active modifier entry into sources, one per applicable stat change of its resolved
// record. It fills `delivered` with the (ability, property) pairs produced, for
// owned_record_sources to skip.
void active_modifier_sources(PlayerStatContext& context, const PlayerStatInputs& inputs,
                             const ImbuementSet& imbuements,
                             std::vector<AbilityValueSource>& sources, size_t recorded_count,
                             std::set<DeliveredKey>& delivered) {
  // Keyed by (entry serial, record key, definition path), so an entry listed twice, or two changes
  // of one record sharing a path, yield one source.
  std::set<SeenKey> seen;
  for (const CModifierTableEntry* entry : inputs.state_modifiers) {
    if (!entry->modifier_subclass) continue;
    const CatalogRecord* record = resolve_modifier_record(
        context, static_cast<uint32_t>(*entry->modifier_subclass), id_of(entry->ability_subclass));
    // Permanent pickups are skipped here, and so deliver nothing.
    if (!record || is_permanent_pickup(context.catalog, *record)) continue;
    for (const JsonValue& change : record->stat_changes) {
      if (!seen.emplace(id_of(entry->serial_number), record->record_key,
                        definition_path_of(change, *record))
               .second)
        continue;
      auto source = ability_stat_contributions(context, *record, change, entry, imbuements);
      if (!source) continue;
      // The pair is recorded before the coverage check, so a change that recorded values already
      // cover still stops its owned-record copy later.
      delivered.emplace(source->source_ability_id, text_member(change, "property_name"));
      // Only the first recorded_count sources are recorded values; the min keeps the span in range
      // if the count exceeds the vector.
      if (cover_by_recorded_values(
              *source, std::span(sources).first(std::min(recorded_count, sources.size()))))
        continue;
      // A timed modifier whose expiry cannot be placed (no clock or no apply time) fails its
      // value. Entries with no duration, or a duration of 0 or less, pass.
      if (entry->duration && *entry->duration > 0.0f &&
          (!context.clock_time || !entry->last_applied_time)) {
        source->value.reset();
        source->diagnostic = "cannot determine modifier expiry";
        source->failed = true;
        source->state = AbilityValueState::Unresolved;
      }
      const JsonValue* runtime_count = change.find("runtime_count");
      // A runtime count scales the value: 10 with a count of 3 becomes 30. A failed count, or a
      // product that is not finite, fails the source. A value already absent after a scaling
      // failure is left as is.
      if (runtime_count && !runtime_count->is_null()) {
        auto count = resolve_runtime_count(context.session.parser_state, record->ability_id,
                                           *entry, *runtime_count);
        std::optional<std::string> failure;
        if (!count.ok()) {
          failure = core_error_to_string(count.error());
        } else if (source->value) {
          *source->value *= *count;
          if (!std::isfinite(*source->value)) failure = "nonfinite counter contribution";
        }
        if (failure) {
          source->value.reset();
          source->diagnostic = std::move(failure);
          source->failed = true;
          source->state = AbilityValueState::Unresolved;
        }
      } else if (entry->stack_count && *entry->stack_count > 1) {
        // More than one stack without a runtime count is only an inference; infer keeps any
        // earlier failure text under its own rule.
        source->infer(AbilityValueState::Unresolved, "modifier stack semantics are not defined");
      }
      sources.push_back(std::move(*source));
    }
  }
}

// Adds sources for the stat changes of owned items and abilities that no active modifier
// delivered, inferring each one's state from the catalog flags and the active modifiers.
void owned_record_sources(PlayerStatContext& context, const PlayerStatInputs& inputs,
                          const ImbuementSet& imbuements, std::vector<AbilityValueSource>& sources,
                          size_t recorded_count, const std::set<DeliveredKey>& delivered) {
  const ActiveModifierList active = inputs.state_modifiers;
  for (const CatalogRecord* owner : owned_records(inputs)) {
    for (const JsonValue& change : owner->stat_changes) {
      // No entry is passed, so there is no subclass filter, no modifier serial, and the state
      // starts Active unless scaling failed.
      auto source = ability_stat_contributions(context, *owner, change, nullptr, imbuements);
      if (!source) continue;
      if (delivered.contains({owner->ability_id, text_member(change, "property_name")})) continue;
      if (cover_by_recorded_values(
              *source, std::span(sources).first(std::min(recorded_count, sources.size()))))
        continue;
      // Only a present value equal to exactly 0 counts as zero; an absent (failed) value does not.
      const bool zero = source->value && *source->value == 0.0;
      const JsonValue* keys = change.find("modifier_keys");
      // A change bound to modifier keys is kept only when a key names one of the owner's
      // auto-intrinsic modifiers and its value is nonzero. Since no active modifier delivered it,
      // it becomes Unresolved.
      if (nonempty_array(keys)) {
        if (!names_auto_intrinsic_modifier(context.catalog, *keys, *owner) || zero) continue;
        source->infer(AbilityValueState::Unresolved,
                      "owned source has no active intrinsic modifier");
        sources.push_back(std::move(*source));
        continue;
      }
      if (zero) continue;
      const std::string* flags = member_text(&change, "usage_flags");
      const bool intrinsic = contains(flags, "IntrinsicallyProvidedInAbility");
      if (!intrinsic) {
        // For a non-intrinsic change of an owner with next-cast modifiers: in a baseline it is
        // dropped. Otherwise it is Ready while the surge window is active, Unresolved while only
        // the watcher is, and Inactive with neither or with no active modifiers.
        if (const auto next_cast = find_next_cast_modifiers(context.catalog, *owner)) {
          if (context.baseline) continue;
          AbilityValueState state = AbilityValueState::Inactive;
          if (!active.empty()) {
            if (is_catalog_modifier_active(*next_cast->surge_window, active))
              state = AbilityValueState::Ready;
            else if (is_catalog_modifier_active(*next_cast->watcher, active))
              state = AbilityValueState::Unresolved;
          }
          source->scope = AbilityValueScope::NextCast;
          source->infer(state, std::string(kNextCastNote));
          sources.push_back(std::move(*source));
          continue;
        }
      }
      if (contains(flags, "ConditionallyApplied")) {
        // The owner's timed effect is looked up by its ability id; an owner without one falls to
        // the unbound branch.
        const CatalogRecord* effect =
            owner->ability_id ? find_catalog_entry(context.catalog, *owner->ability_id) : nullptr;
        if (effect)
          source->infer(timed_effect_state(context, *effect, active),
                        "inferred activation requires the owner's unique timed effect modifier");
        else
          source->infer(AbilityValueState::Unresolved,
                        "conditional property has no activation binding");
      } else if (!intrinsic) {
        source->infer(AbilityValueState::Unresolved, "stat property has no modifier binding");
      }
      sources.push_back(std::move(*source));
    }
  }
}

}  // namespace

std::string_view ability_value_state_text(AbilityValueState state) {
  switch (state) {
    case AbilityValueState::Active: return "active";
    case AbilityValueState::Ready: return "ready";
    case AbilityValueState::Inactive: return "inactive";
    case AbilityValueState::Unresolved: return "unresolved";
  }
  // Reached only for a value outside the enumerators, such as a cast from an unchecked code.
  return "unresolved";
}

std::string_view ability_value_scope_text(AbilityValueScope scope) {
  switch (scope) {
    case AbilityValueScope::Global: return "global";
    case AbilityValueScope::Imbued: return "imbued";
    case AbilityValueScope::Charged: return "charged";
    case AbilityValueScope::Ultimate: return "ultimate";
    case AbilityValueScope::NextCast: return "next_cast";
    case AbilityValueScope::Unknown: return "unknown";
  }
  return "unknown";
}

// The ultimate cooldown type also maps to CooldownReduction; ability_stat_contributions then gives
// it the Ultimate scope.
std::optional<AbilityStat> ability_stat_for_value_type(std::string_view name) {
  if (name == "MODIFIER_VALUE_COOLDOWN_REDUCTION_PERCENTAGE" || name == kUltimateCooldownType)
    return AbilityStat::CooldownReduction;
  if (name == "MODIFIER_VALUE_ITEM_COOLDOWN_REDUCTION_PERCENTAGE")
    return AbilityStat::ItemCooldownReduction;
  if (name == "MODIFIER_VALUE_BONUS_ABILITY_DURATION_PERCENTAGE") return AbilityStat::DurationBonus;
  if (name == "MODIFIER_VALUE_TECH_RANGE_PERCENT") return AbilityStat::RangeBonus;
  if (name == "MODIFIER_VALUE_TECH_RADIUS_PERCENT") return AbilityStat::RadiusBonus;
  return std::nullopt;
}

// Duplicates are removed by pointer, so a record listed as both an item and an ability appears
// once, in its item position.
std::vector<const CatalogRecord*> owned_records(const PlayerStatInputs& inputs) {
  std::vector<const CatalogRecord*> owned;
  owned.reserve(inputs.items.size() + inputs.abilities.size());
  for (const auto* list : {&inputs.items, &inputs.abilities})
    for (const CatalogRecord* record : *list)
      if (std::find(owned.begin(), owned.end(), record) == owned.end()) owned.push_back(record);
  return owned;
}

// Each entry is checked against the modifier's own ability_id as the owner.
bool is_catalog_modifier_active(const CatalogRecord& modifier, ActiveModifierList active) {
  return std::any_of(active.begin(), active.end(), [&](const CModifierTableEntry* entry) {
    return entry_matches(*entry, modifier, modifier.ability_id);
  });
}

// Returns the first auto-intrinsic record of the owner that names both fields and whose two
// sub-records exist at "<path>/m_SurgeWindowModifier" and "<path>/m_AbilityWatcherModifier" for
// the same ability. A record missing either one is skipped and the search continues.
std::optional<NextCastModifiers> find_next_cast_modifiers(const StatCatalog& catalog,
                                                          const CatalogRecord& owner) {
  for (const CatalogRecord& record : catalog.modifier_records) {
    if (!is_auto_intrinsic_modifier_path(record.definition_path, owner.definition_path)) continue;
    if (!record.definition.find("m_SurgeWindowModifier") ||
        !record.definition.find("m_AbilityWatcherModifier"))
      continue;
    const CatalogRecord* surge =
        owned_modifier(catalog, record.definition_path + "/m_SurgeWindowModifier", owner);
    const CatalogRecord* watcher =
        owned_modifier(catalog, record.definition_path + "/m_AbilityWatcherModifier", owner);
    if (surge && watcher) return NextCastModifiers{surge, watcher};
  }
  return std::nullopt;
}

// The filters run in order (known stat type, non-empty change, source ability, baseline inclusion)
// before any value is scaled, so a filtered change costs no scaling.
std::optional<AbilityValueSource> ability_stat_contributions(const PlayerStatContext& context,
                                                             const CatalogRecord& record,
                                                             const JsonValue& change,
                                                             const CModifierTableEntry* entry,
                                                             const ImbuementSet& imbuements) {
  const std::string* type = member_text(&change, "stat");
  const std::optional<AbilityStat> stat = type ? ability_stat_for_value_type(*type) : std::nullopt;
  if (!stat) return std::nullopt;
  if (is_empty_property_change(record, change)) return std::nullopt;
  const std::optional<uint32_t> subclass = entry ? id_of(entry->ability_subclass) : std::nullopt;
  // The source_ability_id filter only bites when an entry supplies a subclass: wanted 12 against
  // subclass 7 gives none, while an owned-record call with no entry always passes.
  if (const auto wanted = json_unsigned(change.find("source_ability_id")))
    if (subclass && *subclass != *wanted) return std::nullopt;
  if (!stat_change_included(context.baseline, change)) return std::nullopt;

  AbilityValueSource source;
  source.stat = *stat;
  // The record's ability id wins; the entry's subclass is used only for records without one.
  source.source_ability_id = record.ability_id ? record.ability_id : subclass;
  auto scaled = scale_contribution(context, change, record, entry);
  if (scaled.ok()) {
    source.value = *scaled;
  } else {
    source.diagnostic = core_error_to_string(scaled.error());
    source.failed = true;
  }
  // The apply-filter code is cast straight into the scope enum, whose codes 0, 1, 2 and 5 are
  // shared with the filters.
  source.scope = static_cast<AbilityValueScope>(
      parse_apply_filter(stat_change_apply_filter(context.catalog, record, change)));
  if (*type == kUltimateCooldownType) source.scope = AbilityValueScope::Ultimate;
  // The imbuement pairs are ordered by ability id first, so lower_bound at (id, 0) reaches the
  // first pair for this ability, and the loop collects every imbued id paired with it.
  if (source.source_ability_id)
    for (auto it = imbuements.lower_bound({*source.source_ability_id, 0});
         it != imbuements.end() && it->first == *source.source_ability_id; ++it)
      source.imbued_ability_ids.insert(it->second);
  // The upgrade check runs only when scaling succeeded, so a scaling failure keeps its own text. A
  // successful check with a note sets a diagnostic without failing the source.
  if (!source.failed) {
    auto note = corrupted_item_upgrade(context, change, record.ability_id, entry);
    if (!note.ok()) {
      source.diagnostic = core_error_to_string(note.error());
      source.failed = true;
    } else if (*note) {
      source.diagnostic = std::move(**note);
    }
  }
  source.source = record.record_key;
  source.definition_path = definition_path_of(change, record);
  source.property_name = text_member(change, "property_name");
  source.modifier_serial = entry ? id_of(entry->serial_number) : std::nullopt;
  source.state = source.failed ? AbilityValueState::Unresolved : AbilityValueState::Active;
  return source;
}

// A recorded value matches on ability id and stat, plus the property name when it has one. One
// without imbued abilities covers the candidate outright. One with imbued abilities only adds them
// to covered_ability_ids, and the scan goes on: a recorded value imbued {9} for the same ability
// and stat leaves covered {9} and returns false.
bool cover_by_recorded_values(AbilityValueSource& candidate,
                              std::span<const AbilityValueSource> recorded) {
  for (const AbilityValueSource& value : recorded) {
    if (value.source_ability_id != candidate.source_ability_id || value.stat != candidate.stat)
      continue;
    if (value.property_name && value.property_name != candidate.property_name) continue;
    if (value.imbued_ability_ids.empty()) return true;
    candidate.covered_ability_ids.insert(value.imbued_ability_ids.begin(),
                                         value.imbued_ability_ids.end());
  }
  return false;
}

// The active-modifier pass must run first, because it fills `delivered`, which the owned-record
// pass reads to skip duplicates.
void catalog_ability_sources(PlayerStatContext& context, const PlayerStatInputs& inputs,
                             const ImbuementSet& imbuements,
                             std::vector<AbilityValueSource>& sources, size_t recorded_count) {
  std::set<DeliveredKey> delivered;
  active_modifier_sources(context, inputs, imbuements, sources, recorded_count, delivered);
  owned_record_sources(context, inputs, imbuements, sources, recorded_count, delivered);
}

}  // namespace quarn
