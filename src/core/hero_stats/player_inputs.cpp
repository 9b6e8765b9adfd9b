/*
 * Gathers, for one player at one tick, the inputs every stat computation reads.
 * resolve_player_inputs looks up the hero and its primary weapon, finds the current pawn, and
 * keeps the active modifiers that count for it. It then reads the controller's items, the pawn's
 * abilities other than those items grant, the stat viewer entries and the level, and the first
 * failure aborts with one error. note_inactive_intrinsic_bonuses uses those inputs to note the
 * owned records' bonuses whose auto-intrinsic modifier is not among the counting modifiers.
 */
#include "core/hero_stats/player_inputs.h"

#include <set>
#include <string>

#include "core/hero_stats/catalog_lookups.h"
#include "core/hero_stats/contribution_scaling.h"
#include "core/hero_stats/hero_stat_error.h"
#include "core/hero_stats/modifier_lifetimes.h"
#include "core/hero_stats/replay_fields.h"
#include "core/hero_stats/stat_changes.h"
#include "demo_format/entity/class_table.h"
#include "demo_format/entity/field_state.h"
#include "demo_format/entity/named_fields.h"

namespace quarn {

namespace {

constexpr std::string_view kUpgradesField = "m_PlayerDataGlobal.m_vecUpgrades";
constexpr std::string_view kAbilitiesField = "m_CCitadelAbilityComponent.m_vecAbilities";

// For example, kUpgradesField and 2 give "m_PlayerDataGlobal.m_vecUpgrades.2".
std::string element_path(std::string_view vector, uint32_t index) {
  return std::string(vector) + "." + std::to_string(index);
}

// Null when the entity has no class name or no serializer has that name; the pawn then gets no
// state-mask words.
const Serializer* class_serializer(const ParserState& state, const Entity& entity) {
  return entity.class_name ? serializer_named(state, *entity.class_name) : nullptr;
}

// The hero names its weapon under ESlot_Weapon_Primary. That name maps through ability_ids_by_name
// to an id, and the id to a record. A missing or non-string name, or an unknown id or record,
// fails.
CoreResult<const CatalogRecord*> primary_weapon(const StatCatalog& catalog,
                                                const CatalogRecord& hero) {
  const JsonValue* name = hero.definition.pointer("/m_mapBoundAbilities/ESlot_Weapon_Primary");
  if (!name || !name->is_string()) return fail("hero has no primary weapon definition");
  const auto id = catalog.ability_ids_by_name.find(name->as_string());
  const CatalogRecord* weapon =
      id == catalog.ability_ids_by_name.end() ? nullptr : find_catalog_record(catalog, id->second);
  if (!weapon) return make_err(message_error("missing primary weapon " + name->as_string()));
  return weapon;
}

std::vector<const CModifierTableEntry*> counting_modifiers(
    const ParserState& state, const StatCatalog& catalog, const Entity& pawn,
    std::span<const CModifierTableEntry* const> active_modifiers) {
  // When the serializer, the mask paths or the mask words cannot be had, words stays empty and a
  // null pointer is passed. The state checks then let every otherwise eligible entry count.
  std::optional<std::vector<uint32_t>> words;
  if (const Serializer* serializer = class_serializer(state, pawn))
    if (const auto paths = resolve_state_mask_paths(*serializer))
      words = read_state_mask_words(*paths, pawn);
  std::vector<const CModifierTableEntry*> counting;
  ActiveModifierWalk walk{active_modifiers};
  while (const CModifierTableEntry* entry =
             next_state_modifier(walk, state, catalog, pawn, words ? &*words : nullptr))
    counting.push_back(entry);
  // The walk yields entries in table order, so they are re-sorted by serial, with entries lacking
  // one placed first.
  sort_lifetime_records(counting);
  return counting;
}

// Any upgrade id without a catalog record fails the whole read; repeated ids give repeated
// pointers.
Status<CoreError> owned_items(const ParserState& state, const StatCatalog& catalog,
                              const Entity& controller, std::vector<const CatalogRecord*>& items) {
  for (uint32_t id : QUARN_TRY(held_item_ids(state, controller))) {
    const CatalogRecord* item = find_catalog_record(catalog, id);
    if (!item) return make_err(message_error("missing item " + std::to_string(id)));
    items.push_back(item);
  }
  return {};
}

// seen comes from the caller already holding the items' ability ids. Those ids and duplicates
// among the pawn's abilities are skipped before lookup, so they neither fail nor repeat.
Status<CoreError> owned_abilities(const ParserState& state, const StatCatalog& catalog,
                                  const Entity& pawn, std::set<uint32_t>& seen,
                                  std::vector<const CatalogRecord*>& abilities) {
  for (uint32_t id : QUARN_TRY(held_ability_ids(state, pawn))) {
    if (!seen.insert(id).second) continue;
    const CatalogRecord* ability = find_catalog_record(catalog, id);
    if (!ability) return make_err(message_error("missing owned ability " + std::to_string(id)));
    abilities.push_back(ability);
  }
  return {};
}

Status<CoreError> stat_viewer_values(const ParserState& state, const Entity& controller,
                                     std::vector<StatViewerValue>& values) {
  const uint32_t n = QUARN_TRY(entity_vector_length(state, controller));
  values.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    const std::string element = element_path(kStatViewerField, i);
    StatViewerValue value;
    value.source_modifier_id =
        QUARN_TRY(read_entity_u32(state, controller, element + ".m_SourceModifierID"));
    // The value type is read only when the element has an "m_eValType" number and otherwise stays
    // default. The source modifier id and the value are required.
    if (entity_number(state, controller, element + ".m_eValType"))
      value.value_type = QUARN_TRY(entity_u32_id(state, controller, element));
    value.value = QUARN_TRY(read_entity_number(state, controller, element + ".m_flValue"));
    values.push_back(value);
  }
  return {};
}

}  // namespace

// Zero ids are dropped; an unreadable length or element fails.
CoreResult<std::vector<uint32_t>> held_item_ids(const ParserState& state,
                                                const Entity& controller) {
  std::vector<uint32_t> ids;
  const uint32_t n = QUARN_TRY(read_vector_length(state, controller, kUpgradesField));
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t id =
        QUARN_TRY(read_entity_u32(state, controller, element_path(kUpgradesField, i)));
    if (id != 0) ids.push_back(id);
  }
  return ids;
}

// Slots whose handle is absent or does not resolve to an entity are skipped without error. A
// resolved entity without a readable m_nSubclassID fails, and zero ids are dropped.
CoreResult<std::vector<uint32_t>> held_ability_ids(const ParserState& state, const Entity& pawn) {
  std::vector<uint32_t> ids;
  const uint32_t n = QUARN_TRY(read_vector_length(state, pawn, kAbilitiesField));
  for (uint32_t i = 0; i < n; ++i) {
    const auto key = entity_field_key(state, pawn, element_path(kAbilitiesField, i));
    const std::optional<uint32_t> handle = field_opt_u32(pawn.fields, key);
    const Entity* entity = handle ? handle_entity(state.entities, *handle) : nullptr;
    if (!entity) continue;
    const uint32_t id = QUARN_TRY(read_entity_u32(state, *entity, "m_nSubclassID"));
    if (id != 0) ids.push_back(id);
  }
  return ids;
}

CoreResult<PlayerStatInputs> resolve_player_inputs(
    const ParserState& state, const StatCatalog& catalog, const Entity& controller,
    int64_t hero_id, std::span<const CModifierTableEntry* const> active_modifiers) {
  PlayerStatInputs inputs;
  const auto hero = catalog.heroes_by_id.find(hero_id);
  if (hero == catalog.heroes_by_id.end())
    return make_err(message_error("missing hero " + std::to_string(hero_id)));
  inputs.hero = &hero->second;
  inputs.weapon = QUARN_TRY(primary_weapon(catalog, *inputs.hero));
  const Entity* pawn = player_pawn_entity(state, controller);
  if (!pawn) return fail("player has no current pawn");
  inputs.state_modifiers = counting_modifiers(state, catalog, *pawn, active_modifiers);

  QUARN_TRY(owned_items(state, catalog, controller, inputs.items));
  // Items' ability ids go into seen before owned_abilities runs, so an ability granted by an item
  // is listed only as that item.
  std::set<uint32_t> seen;
  for (const CatalogRecord* item : inputs.items)
    if (item->ability_id) seen.insert(*item->ability_id);
  QUARN_TRY(owned_abilities(state, catalog, *pawn, seen, inputs.abilities));
  QUARN_TRY(stat_viewer_values(state, controller, inputs.stat_viewer_values));
  // Level stays empty, without failing, when the controller has no m_iLevel number.
  inputs.level = entity_number(state, controller, "m_PlayerDataGlobal.m_iLevel");
  return inputs;
}

Status<CoreError> note_inactive_intrinsic_bonuses(PlayerStatContext& context,
                                                  const PlayerStatInputs& inputs,
                                                  std::string_view stat) {
  // Keys of the catalog records the counting entries resolve to; an entry with no modifier id or
  // no resolvable record adds nothing.
  std::set<std::string_view> active_keys;
  for (const CModifierTableEntry* entry : inputs.state_modifiers) {
    if (!entry->modifier_subclass) continue;
    std::optional<uint32_t> owner;
    if (entry->ability_subclass) owner = static_cast<uint32_t>(*entry->ability_subclass);
    if (const CatalogRecord* record = resolve_modifier_record(
            context, static_cast<uint32_t>(*entry->modifier_subclass), owner))
      active_keys.insert(record->record_key);
  }
  // The owned records, as the gatherers walk them: the items first, then the pawn's abilities.
  std::vector<const CatalogRecord*> owned = inputs.items;
  owned.insert(owned.end(), inputs.abilities.begin(), inputs.abilities.end());
  for (const CatalogRecord* ability : owned) {
    // A change is noted only when it targets this stat, passes the baseline filter, lists
    // auto-intrinsic keys of this record, has none of them active, and scales to a nonzero value.
    for (const JsonValue& change : ability->stat_changes) {
      const JsonValue* change_stat = change.find("stat");
      if (!change_stat || !change_stat->is_string() || change_stat->as_string() != stat) continue;
      if (!stat_change_included(context.baseline, change)) continue;
      const JsonValue* keys = change.find("modifier_keys");
      if (!keys || !keys->is_array()) continue;
      std::vector<const std::string*> intrinsic;
      JsonWalk walk{keys->items()};
      while (const std::string* key = find_auto_intrinsic_path(walk, *ability))
        intrinsic.push_back(key);
      if (intrinsic.empty()) continue;
      bool active = false;
      for (const std::string* key : intrinsic) active = active || active_keys.contains(*key);
      if (active) continue;
      const double value = QUARN_TRY(scale_contribution(context, change, *ability, nullptr));
      if (value == 0) continue;
      const JsonValue* property = change.find("property_name");
      std::string note =
          property && property->is_string() ? property->as_string() : std::string(stat);
      // The note reads "PROPERTY in RECORD has no effective intrinsic modifier (KEY1, KEY2)",
      // using the stat name when the change has no string property_name.
      note += " in " + ability->record_key + " has no effective intrinsic modifier (";
      for (size_t i = 0; i < intrinsic.size(); ++i) note += (i ? ", " : "") + *intrinsic[i];
      note += ")";
      context.unmapped_inputs.insert(std::move(note));
    }
  }
  return {};
}

}  // namespace quarn
