/*
 * Decides whether a stat change reads a property that an applied corrupted item upgrade also
 * touches, and if so returns a note naming it. The item comes from item_id or, failing that, from
 * the modifier's ability_subclass. The item's m_CorruptedItemInfo upgrade lists the affected
 * properties, and the upgrade-state mask read from the replay tells whether bit 6 is set.
 */
#include "core/hero_stats/corrupted_upgrades.h"

#include "core/hero_stats/catalog_json.h"
#include "core/hero_stats/catalog_lookups.h"
#include "core/hero_stats/upgrade_state.h"

namespace quarn {

namespace {

// The upgrade bit that marks a corrupted upgrade as applied.
constexpr uint32_t kCorruptedUpgradeBit = uint32_t{1} << 6;

// member_or_null returns this by reference for an absent key, so it must outlive every caller.
const JsonValue kNull;

const JsonValue& member_or_null(const JsonValue& value, std::string_view key) {
  const JsonValue* found = value.find(key);
  return found ? *found : kNull;
}

}  // namespace

CoreResult<std::optional<std::string>> corrupted_item_upgrade(const PlayerStatContext& context,
                                                              const JsonValue& change,
                                                              std::optional<uint32_t> item_id,
                                                              const CModifierTableEntry* modifier) {
  if (!item_id && modifier && modifier->ability_subclass)
    item_id = static_cast<uint32_t>(*modifier->ability_subclass);
  if (!item_id) return std::optional<std::string>();
  const CatalogRecord* item = find_catalog_record(context.catalog, *item_id);
  if (!item) return std::optional<std::string>();
  const JsonValue* upgrade = member(item->definition.find("m_CorruptedItemInfo"), "m_Upgrade");
  const JsonValue* upgrades = member(upgrade, "m_vecPropertyUpgrades");
  if (!upgrades || !upgrades->is_array()) return std::optional<std::string>();

  const JsonValue& property = member_or_null(change, "property_name");
  for (const JsonValue& upgrade : upgrades->items()) {
    // The first entry with an equal property decides. The replay state is read only then, so items
    // whose upgrade does not touch the property need no state.
    if (!(member_or_null(upgrade, "m_strPropertyName") == property)) continue;
    const uint32_t mask = QUARN_TRY(read_ability_upgrade_state(
        context.session.parser_state, context.controller, modifier, item->ability_id));
    // When the bit is not set there is no note, and the remaining entries are not checked.
    if (!(mask & kCorruptedUpgradeBit)) return std::optional<std::string>();
    // A property that is not text is named "property" in the note.
    const std::string name = property.is_string() ? property.as_string() : "property";
    return std::optional<std::string>(
        name + " in " + item->record_key +
        " has a corrupted upgrade that is not included; its exact value is not resolved");
  }
  return std::optional<std::string>();
}

}  // namespace quarn
