/*
 * Builds two datasets from the changed entities of each visited tick: upgrade rows from the eight
 * ability upgrade slots of player controllers, and tick rows from entities whose class name
 * contains "Ability". Controller keys are resolved once by resolve_ability_upgrade_keys, while
 * ability keys are resolved lazily per class through keys_of_class. Each tracker keeps the last
 * value per entity index, so a row is written only on a change, and the build functions turn the
 * filled column vectors into frames.
 */
#include "core/datasets/ability_datasets.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "core/datasets/entity_rows.h"
#include "core/players/player_lookups.h"

namespace quarn {

namespace {

// m_nUpgradeInfo >> 17 as a signed 32-bit number: arithmetic for I32, logical otherwise.
int32_t upgrade_bits(const FieldStateMap& fields, std::optional<FieldKey> key) {
  // A missing field reads as 0, the value the tracker's slots start with, so an absent field
  // counts as no upgrade bits.
  const FieldValue* v = field_value(fields, key);
  if (!v) return 0;
  switch (field_value_kind(*v)) {
    case FieldValueKind::I32: return std::get<int32_t>(*v) >> 17;
    case FieldValueKind::U32: return static_cast<int32_t>(std::get<uint32_t>(*v) >> 17);
    case FieldValueKind::I64:
      // Casting to uint64 first makes the shift logical, and the result keeps only its low 32
      // bits. For example, the I32 value -131072 shifts to -1, while the same bit pattern as a U32
      // (0xFFFE0000) shifts to 32767.
      return static_cast<int32_t>(static_cast<uint64_t>(std::get<int64_t>(*v)) >> 17);
    case FieldValueKind::U64: return static_cast<int32_t>(std::get<uint64_t>(*v) >> 17);
    default: return 0;
  }
}

// The braces fill AbilityFieldKeys by position, so the names must stay in the order of its
// members.
AbilityFieldKeys resolve_ability_keys(const ParserState& state, std::string_view class_name) {
  const Serializer* s = serializer_named(state, class_name);
  return {key_in(s, "m_nSubclassID"),         key_in(s, "m_eAbilitySlot"),
          key_in(s, "m_flCooldownStart"),     key_in(s, "m_flCooldownEnd"),
          key_in(s, "m_iRemainingCharges"),   key_in(s, "m_flChargeRechargeStart"),
          key_in(s, "m_flChargeRechargeEnd"), key_in(s, "m_hOwnerEntity")};
}

// Resolves each class name once into keys_by_class. Class ids in [0, 65536) also get a vector slot
// pointing at the map entry, used only while it was filled for the same class_name the entity
// carries now; otherwise the name lookup runs and the slot is refilled. The pointers stay valid
// because std::map insertions do not move existing entries. The entity's class_name must be set.
const AbilityFieldKeys& keys_of_class(AbilityTickTracker& tracker, const ParserState& state,
                                      const Entity& entity) {
  auto& by_id = tracker.keys_by_class_id;
  const bool id_usable = entity.class_id >= 0 && entity.class_id < (1 << 16);
  const size_t id = static_cast<size_t>(entity.class_id);
  if (id_usable && id < by_id.size() && by_id[id].second && by_id[id].first == entity.class_name)
    return *by_id[id].second;
  const std::string& name = *entity.class_name;
  auto found = tracker.keys_by_class.find(name);
  if (found == tracker.keys_by_class.end())
    found = tracker.keys_by_class.emplace(name, resolve_ability_keys(state, name)).first;
  if (id_usable) {
    if (by_id.size() <= id) by_id.resize(id + 1);
    by_id[id] = {entity.class_name, &found->second};
  }
  return found->second;
}

}  // namespace

// Without the controller serializer, controller_found stays false and every key stays empty, which
// makes collect_ability_upgrade_rows return at once.
AbilityUpgradeKeys resolve_ability_upgrade_keys(const ParserState& state) {
  AbilityUpgradeKeys keys;
  const Serializer* s = serializer_named(state, kPlayerControllerClass);
  if (!s) return keys;
  keys.controller_found = true;
  keys.hero_id = key_in(s, "m_PlayerDataGlobal.m_nHeroID");
  for (size_t i = 0; i < kUpgradeElements; ++i) {
    char prefix[64];
    // Element paths use a four-digit index: element 3 gives
    // m_PlayerDataGlobal.m_vecAbilityUpgradeState.0003.m_ItemID.
    std::snprintf(prefix, sizeof prefix, "m_PlayerDataGlobal.m_vecAbilityUpgradeState.%04zu.", i);
    keys.elements[i] = {key_in(s, std::string(prefix) + "m_ItemID"),
                        key_in(s, std::string(prefix) + "m_nUpgradeInfo")};
  }
  return keys;
}

std::vector<std::string> ability_class_names(const SerializerRegistry& serializers) {
  std::vector<std::string> names;
  for (const auto& [name, serializer] : serializers)
    if (name.find("Ability") != std::string::npos) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

// Compares each slot's bits with the last ones seen for that controller index and slot position,
// not for that item id. A row is written only when the value rises; a fall is stored without a
// row, so rising again later writes another row.
void collect_ability_upgrade_rows(AbilityUpgradeTracker& tracker, const AbilityUpgradeKeys& keys,
                                  const ParserState& state) {
  if (!keys.controller_found || !keys.hero_id) return;
  const int32_t tick = visited_tick(state);
  for (uint32_t index : state.entities.changed_entities) {
    const Entity* entity = live_entity(state.entities, index);
    if (!entity || !class_is(*entity, kPlayerControllerClass) || entity->fields.empty()) continue;
    const FieldStateMap& fields = entity->fields;
    const std::optional<int64_t> hero = field_opt_i64(fields, keys.hero_id);
    if (!hero || *hero == 0) continue;
    if (tracker.bits.size() <= index) tracker.bits.resize(size_t{index} + 1, {});
    for (size_t e = 0; e < kUpgradeElements; ++e) {
      const std::optional<uint32_t> item = field_opt_u32(fields, keys.elements[e].item_id);
      if (!item || *item == 0) continue;
      const int32_t bits = upgrade_bits(fields, keys.elements[e].upgrade_info);
      int32_t& previous = tracker.bits[index][e];
      if (bits == previous) continue;
      const bool raised = bits > previous;
      previous = bits;
      if (!raised) continue;
      tracker.rows.tick.push_back(tick);
      tracker.rows.hero_id.push_back(*hero);
      tracker.rows.ability_id.push_back(*item);
      // The tier is the number of set bits less one: bits 0b111 give tier 2, and a single bit
      // gives tier 0.
      tracker.rows.tier.push_back(std::popcount(static_cast<uint32_t>(bits)) - 1);
    }
  }
}

// A row is written when any of the five cooldown and charge values differs from the last one
// stored for the entity index, and the first sighting of an index always writes one because seen
// starts false. Ability id and slot are read only for the row, so a change of slot alone writes
// nothing.
void collect_ability_tick_rows(AbilityTickTracker& tracker, const ParserState& state,
                               const PawnHeroIds& pawns) {
  const int32_t tick = visited_tick(state);
  for (uint32_t index : state.entities.changed_entities) {
    const Entity* entity = live_entity(state.entities, index);
    if (!entity || !entity->class_name ||
        entity->class_name->find("Ability") == std::string::npos)
      continue;
    const AbilityFieldKeys& keys = keys_of_class(tracker, state, *entity);
    // Classes lacking any of these three keys are skipped; the other keys may be empty.
    if (!keys.cooldown_end || !keys.remaining_charges || !keys.owner) continue;
    const FieldStateMap& fields = entity->fields;
    if (fields.empty()) continue;
    const std::optional<uint32_t> owner = field_opt_u32(fields, keys.owner);
    if (!owner) continue;
    // Only the low 14 bits of the owner handle are looked up among the pawns, so 0x8005 becomes 5.
    // An owner with no hero gives no row.
    const std::optional<int64_t> hero = pawns.find(*owner & 0x3FFF);
    if (!hero) continue;

    const AbilityTickTracker::Cooldown now{
        field_f32(fields, keys.cooldown_start),
        field_f32(fields, keys.cooldown_end),
        static_cast<int32_t>(field_i64(fields, keys.remaining_charges)),
        field_f32(fields, keys.charge_recharge_start),
        field_f32(fields, keys.charge_recharge_end),
        true};
    if (tracker.states.size() <= index) tracker.states.resize(size_t{index} + 1);
    AbilityTickTracker::Cooldown& last = tracker.states[index];
    // Floats compare as floats: 0.0 equals -0.0 and NaN never repeats.
    if (last.seen && last.cooldown_start == now.cooldown_start &&
        last.cooldown_end == now.cooldown_end && last.remaining_charges == now.remaining_charges &&
        last.charge_recharge_start == now.charge_recharge_start &&
        last.charge_recharge_end == now.charge_recharge_end)
      continue;
    last = now;
    AbilityTickRows& rows = tracker.rows;
    rows.tick.push_back(tick);
    rows.hero_id.push_back(*hero);
    rows.ability_id.push_back(field_u32(fields, keys.subclass_id));
    rows.slot.push_back(static_cast<int32_t>(field_i64(fields, keys.slot)));
    rows.cooldown_start.push_back(now.cooldown_start);
    rows.cooldown_end.push_back(now.cooldown_end);
    rows.remaining_charges.push_back(now.remaining_charges);
    rows.charge_recharge_start.push_back(now.charge_recharge_start);
    rows.charge_recharge_end.push_back(now.charge_recharge_end);
  }
}

// Each collector push fills every vector, so the columns have equal lengths.
Result<frame::Frame, LoadFailure> build_ability_upgrades_frame(const AbilityUpgradeRows& rows) {
  return make_dataset_frame({{"tick", primitive_column(rows.tick)},
                             {"hero_id", primitive_column(rows.hero_id)},
                             {"ability_id", primitive_column(rows.ability_id)},
                             {"tier", primitive_column(rows.tier)}});
}

Result<frame::Frame, LoadFailure> build_ability_ticks_frame(const AbilityTickRows& rows) {
  return make_dataset_frame(
      {{"tick", primitive_column(rows.tick)},
       {"hero_id", primitive_column(rows.hero_id)},
       {"ability_id", primitive_column(rows.ability_id)},
       {"slot", primitive_column(rows.slot)},
       {"cooldown_start", primitive_column(rows.cooldown_start)},
       {"cooldown_end", primitive_column(rows.cooldown_end)},
       {"remaining_charges", primitive_column(rows.remaining_charges)},
       {"charge_recharge_start", primitive_column(rows.charge_recharge_start)},
       {"charge_recharge_end", primitive_column(rows.charge_recharge_end)}});
}

}  // namespace quarn
