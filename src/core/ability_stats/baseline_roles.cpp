/*
 * Decides, for a baseline request, whether one active modifier is kept. Timed modifiers, two
 * excluded ids, and modifiers whose catalog entry cannot be found are dropped. So are modifiers
 * outside an owned ability's auto-intrinsic path and those cast on the player by someone else.
 * Uncertain cases add a note rather than failing.
 */
#include "core/ability_stats/baseline_roles.h"

#include <cmath>

#include "core/hero_stats/catalog_lookups.h"

namespace quarn {

namespace {

constexpr uint32_t kExcludedModifiers[] = {0xA0857180u, 0x4874D6BFu};

bool is_timed(const CModifierTableEntry& entry) {
  // A positive, finite duration marks a timed modifier; absent, zero, negative or non-finite
  // durations count as untimed.
  return entry.duration && *entry.duration > 0.0f && std::isfinite(*entry.duration);
}

}  // namespace

bool classify_modifier_role(std::set<std::string>& notes, const StatCatalog& catalog,
                            const PlayerStatInputs& inputs,
                            const CModifierTableEntry& entry) {
  if (is_timed(entry)) return false;
  if (!entry.modifier_subclass) {
    notes.insert("baseline excludes a modifier with no ID; its role is unknown");
    return false;
  }
  const uint32_t id = static_cast<uint32_t>(*entry.modifier_subclass);
  for (uint32_t excluded : kExcludedModifiers)
    if (id == excluded) return false;

  std::optional<uint32_t> owner;
  // The owning ability subclass, when present, narrows the catalog lookup.
  if (entry.ability_subclass) owner = static_cast<uint32_t>(*entry.ability_subclass);
  auto found = find_catalog_modifier(catalog, id, owner);
  if (!found.ok()) {
    notes.insert("baseline excludes " + found.error().display() + "; its role is unknown");
    return false;
  }
  const CatalogRecord& modifier = **found;
  const CatalogRecord* ability =
      modifier.ability_id ? find_catalog_record(catalog, *modifier.ability_id) : nullptr;
  if (ability) {
    if (!is_auto_intrinsic_modifier_path(modifier.definition_path, ability->definition_path))
      return false;
    bool owned = false;
    for (const auto* list : {&inputs.items, &inputs.abilities})
      for (const CatalogRecord* record : *list)
        if (record->record_key == ability->record_key) owned = true;
    if (!owned) return false;
    // Kept when caster and parent agree, or when either is unknown.
    return !entry.parent || !entry.caster || *entry.caster == *entry.parent;
  }
  // Filed under an ability ID the catalog does not hold: passed over silently.
  if (!modifier.ability_id)
    notes.insert("baseline excludes " + modifier.record_key +
                 "; its passive or active role is unknown");
  return false;
}

}  // namespace quarn
