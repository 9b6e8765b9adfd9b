/*
 * Appends one admitted tick's rows into the column lists of SnapshotRows. For players, a single
 * walk of the entity slots first fills two scratch lists, the controllers and the slot-21 ammo per
 * owner. Each controller's pawn handle then selects a pawn, and one row is appended across every
 * player column. World rows add at most one row per tick, from the first game-rules entity;
 * trooper rows add one row per live trooper. SnapshotRows also keeps a memo of ability keys by
 * class id that persists from tick to tick.
 */
#include "core/snapshots/snapshot_rows.h"

#include <cmath>

#include "core/players/player_lookups.h"

namespace quarn {

namespace {

// Only abilities whose slot equals this value supply ammo_fraction; all other slots are skipped.
constexpr int64_t kAmmoSlot = 21;
// Class ids in [0, 65536) are memoized in vectors indexed by id. Ids outside that range fall back
// to a binary search on every call, which bounds how far the memo can grow.
constexpr int32_t kClassMemoLimit = 1 << 16;

// Signed kinds as stored; unsigned ones are zigzag-encoded on the wire and decoded here.
std::optional<int64_t> ability_slot(const FieldValue* value) {
  if (!value) return std::nullopt;
  // Zigzag decoding maps 3 to -2 and 4 to 2: the shifted value is XORed with all ones when the low
  // bit is set.
  const auto zigzag = [](uint64_t v) { return static_cast<int64_t>((v >> 1) ^ (0 - (v & 1))); };
  switch (field_value_kind(*value)) {
    case FieldValueKind::I32: return std::get<int32_t>(*value);
    case FieldValueKind::I64: return std::get<int64_t>(*value);
    case FieldValueKind::U32: return zigzag(std::get<uint32_t>(*value));
    case FieldValueKind::U64: return zigzag(std::get<uint64_t>(*value));
    // Any other kind of value gives no slot, so gather_player_sources skips the entity.
    default: return std::nullopt;
  }
}

const AbilityKeys* ability_keys_for(SnapshotRows& rows, const AbilityKeyMap& map,
                                    const Entity& entity) {
  // With an empty map or an entity without a class name, no entity can have ability keys.
  if (map.empty() || !entity.class_name) return nullptr;
  if (entity.class_id < 0 || entity.class_id >= kClassMemoLimit)
    return find_ability_keys(map, *entity.class_name);
  const auto id = static_cast<size_t>(entity.class_id);
  if (id >= rows.ability_by_class.size()) {
    // Growing the memo fills new ids with null keys and an unset class name, so their first use
    // triggers a lookup.
    rows.ability_by_class.resize(id + 1, nullptr);
    rows.ability_class_seen.resize(id + 1);
  }
  // The memo is refreshed whenever the class name recorded for this id differs from the entity's,
  // so an id seen with another class is looked up again.
  if (rows.ability_class_seen[id] != entity.class_name) {
    rows.ability_by_class[id] = find_ability_keys(map, *entity.class_name);
    rows.ability_class_seen[id] = entity.class_name;
  }
  return rows.ability_by_class[id];
}

// One walk of the slots: the slot-21 abilities' ammo by owner, and the controllers in slot order.
void gather_player_sources(SnapshotRows& rows, const EntityTable& entities,
                           const AbilityKeyMap& map) {
  // Both scratch lists are rebuilt every tick. The controller pointers point into this state's
  // slots and are read right after, by append_player_rows.
  rows.ammo.clear();
  rows.controllers.clear();
  for (const Entity& entity : entities.slots) {
    if (entity.state == EntitySlotState::Empty || entity.fields.empty()) continue;
    if (has_class(entity, kPlayerControllerClass)) rows.controllers.push_back(&entity);
    const AbilityKeys* keys = ability_keys_for(rows, map, entity);
    if (!keys) continue;
    const std::optional<int64_t> slot = ability_slot(entity.fields.value(keys->slot));
    // An absent slot compares unequal to 21 and is skipped as well.
    if (slot != kAmmoSlot) continue;
    const std::optional<uint32_t> owner = field_opt_u32(entity.fields, keys->owner);
    if (!owner) continue;
    const FieldValue* ammo = entity.fields.value(keys->ammo);
    const float* fraction = ammo ? std::get_if<float>(ammo) : nullptr;
    // The value must be a float that is finite and not below zero; negative zero passes.
    const bool valid = fraction && std::isfinite(*fraction) && !(*fraction < 0.0f);
    AmmoEntry* existing = nullptr;
    // Owners are matched by a linear scan. If two slot-21 abilities name the same owner, the entry
    // stays but is marked invalid, so ammo_of gives none for that pawn.
    for (AmmoEntry& entry : rows.ammo)
      if (entry.owner == *owner) existing = &entry;
    if (existing) {
      existing->valid = false;  // two ammo sources for one owner give no value
      continue;
    }
    rows.ammo.push_back({*owner, valid, valid ? *fraction : 0.0f});
  }
}

std::optional<float> ammo_of(const SnapshotRows& rows, uint32_t pawn_handle) {
  // Owners are compared against the full pawn handle, unmasked.
  for (const AmmoEntry& entry : rows.ammo)
    if (entry.owner == pawn_handle) return entry.valid ? std::optional<float>(entry.value) : std::nullopt;
  return std::nullopt;
}

std::optional<uint64_t> steam_id_of(const FieldStateMap& fields, std::optional<FieldKey> key) {
  const FieldValue* value = field_value(fields, key);
  const uint64_t* id = value ? std::get_if<uint64_t>(value) : nullptr;
  // A steam id of zero is treated as absent.
  return id && *id != 0 ? std::optional<uint64_t>(*id) : std::nullopt;
}

void append_player_row(SnapshotRows& rows, int32_t tick, const PlayerSnapshotKeys& k,
                       const Entity& controller, const Entity& pawn, uint32_t handle,
                       int64_t hero, float barrier) {
  const FieldStateMap& c = controller.fields;
  const FieldStateMap& p = pawn.fields;
  PlayerTickRows& r = rows.players;
  const auto flag = [](bool value) { return static_cast<uint8_t>(value); };
  const Vector3 position = entity_world_position(
      p, {k[kCellXKey], k[kCellYKey], k[kCellZKey], k[kOffsetXKey], k[kOffsetYKey], k[kOffsetZKey]});
  const QAngle camera = field_qangle(p, k[kCameraKey]);
  // The controller's maximum health is preferred when positive, and the pawn's is the fallback.
  // For example, 0 on the controller and 550 on the pawn give 550.
  const int64_t health_max = field_i64(c, k[kHealthMaxKey]);

  r.steam_id.push_back(steam_id_of(c, k[kSteamIdKey]));
  r.ammo_fraction.push_back(ammo_of(rows, handle));
  r.tick.push_back(tick);
  r.hero_id.push_back(hero);
  r.x.push_back(position.x);
  r.y.push_back(position.y);
  r.z.push_back(position.z);
  r.pitch.push_back(camera.pitch);
  r.yaw.push_back(camera.yaw);
  r.roll.push_back(camera.roll);
  r.in_regen_zone.push_back(flag(field_bool(p, k[kInRegenZoneKey])));
  r.in_item_shop.push_back(flag(field_bool(p, k[kInItemShopKey])));
  r.death_time.push_back(field_f32(p, k[kDeathTimeKey]));
  r.last_spawn_time.push_back(field_f32(p, k[kLastSpawnTimeKey]));
  r.respawn_time.push_back(field_f32(p, k[kRespawnTimeKey]));
  r.health.push_back(field_i64(p, k[kHealthKey]));
  r.max_health.push_back(health_max > 0 ? health_max : field_i64(p, k[kPawnMaxHealthKey]));
  r.barrier.push_back(barrier);
  r.lifestate.push_back(field_i64(p, k[kLifeStateKey]));
  r.souls.push_back(field_i64(p, k[kSoulsKey]));
  r.spent_souls.push_back(field_i64(p, k[kSpentSoulsKey]));
  r.in_combat_end_time.push_back(field_f32(p, k[kInCombatEndKey]));
  r.in_combat_last_damage_time.push_back(field_f32(p, k[kInCombatLastDamageKey]));
  r.in_combat_start_time.push_back(field_f32(p, k[kInCombatStartKey]));
  r.player_damage_dealt_end_time.push_back(field_f32(p, k[kDamageDealtEndKey]));
  r.player_damage_dealt_last_damage_time.push_back(field_f32(p, k[kDamageDealtLastDamageKey]));
  r.player_damage_dealt_start_time.push_back(field_f32(p, k[kDamageDealtStartKey]));
  r.player_damage_taken_end_time.push_back(field_f32(p, k[kDamageTakenEndKey]));
  r.player_damage_taken_last_damage_time.push_back(field_f32(p, k[kDamageTakenLastDamageKey]));
  r.player_damage_taken_start_time.push_back(field_f32(p, k[kDamageTakenStartKey]));
  r.time_revealed_by_npc.push_back(field_f32(p, k[kTimeRevealedKey]));
  r.build_id.push_back(field_i64(p, k[kBuildIdKey]));
  r.is_alive.push_back(flag(field_bool(c, k[kAliveKey])));
  r.has_rebirth.push_back(flag(field_bool(c, k[kHasRebirthKey])));
  r.has_rejuvenator.push_back(flag(field_bool(c, k[kHasRejuvenatorKey])));
  r.has_ultimate_trained.push_back(flag(field_bool(c, k[kUltimateTrainedKey])));
  r.health_regen.push_back(field_f32(c, k[kHealthRegenKey]));
  r.ultimate_cooldown_start.push_back(field_f32(c, k[kUltimateCooldownStartKey]));
  r.ultimate_cooldown_end.push_back(field_f32(c, k[kUltimateCooldownEndKey]));
  r.ap_net_worth.push_back(field_i64(c, k[kApNetWorthKey]));
  r.gold_net_worth.push_back(field_i64(c, k[kGoldNetWorthKey]));
  r.denies.push_back(field_i64(c, k[kDeniesKey]));
  r.hero_damage.push_back(field_i64(c, k[kHeroDamageKey]));
  r.hero_healing.push_back(field_i64(c, k[kHeroHealingKey]));
  r.objective_damage.push_back(field_i64(c, k[kObjectiveDamageKey]));
  r.self_healing.push_back(field_i64(c, k[kSelfHealingKey]));
  r.kill_streak.push_back(field_i64(c, k[kKillStreakKey]));
  r.last_hits.push_back(field_i64(c, k[kLastHitsKey]));
  r.level.push_back(field_i64(c, k[kLevelKey]));
  r.kills.push_back(field_i64(c, k[kKillsKey]));
  r.deaths.push_back(field_i64(c, k[kDeathsKey]));
  r.assists.push_back(field_i64(c, k[kAssistsKey]));
}

void append_player_rows(SnapshotRows& rows, const ParserState& state, const SnapshotKeys& keys,
                        const BarrierTimelines& barriers) {
  const PlayerSnapshotKeys& k = keys.player;
  // Without the pawn handle key no pawn can be found, so no player rows are added.
  if (!k[kPawnHandleKey]) return;
  const int32_t tick = static_cast<int32_t>(state.tick);
  const EntityTable& entities = state.entities;
  for (const Entity* controller : rows.controllers) {
    const std::optional<uint32_t> handle = field_opt_u32(controller->fields, k[kPawnHandleKey]);
    if (!handle) continue;
    // The low 14 bits of the handle give the slot index, and that slot must hold a pawn. For
    // example, handle 0x4005 selects slot 5.
    const Entity* pawn = entity_of_class(entities, *handle & 0x3fff, kPlayerPawnClass);
    if (!pawn) continue;
    const int64_t hero = field_i64(pawn->fields, k[kHeroIdKey]);
    // A pawn with hero id 0 gets no row.
    if (hero == 0) continue;
    // The barrier is looked up by the full handle at this tick.
    const float barrier = barriers.value_at(static_cast<int32_t>(*handle), tick);
    append_player_row(rows, tick, k, *controller, *pawn, *handle, hero, barrier);
  }
}

void append_world_row(WorldTickRows& rows, const ParserState& state, const WorldSnapshotKeys& keys) {
  for (const Entity& entity : state.entities.slots) {
    // Game-rules entities are skipped only when their slot is Empty. If no game-rules entity is
    // found, the tick gets no world row.
    if (entity.state == EntitySlotState::Empty || !has_class(entity, kGameRulesClass)) continue;
    rows.tick.push_back(static_cast<int32_t>(state.tick));
    rows.is_paused.push_back(static_cast<uint8_t>(field_bool(entity.fields, keys.paused)));
    rows.next_midboss.push_back(field_f32(entity.fields, keys.next_midboss));
    return;  // only the first game-rules entity counts
  }
}

void append_trooper_rows(TrooperRows& rows, const ParserState& state, const TrooperKeys& keys) {
  // Without a max_health key, no trooper can pass the check below, so nothing is read.
  if (!keys.max_health) return;
  const std::vector<Entity>& slots = state.entities.slots;
  for (size_t index = 0; index < slots.size(); ++index) {
    const Entity& entity = slots[index];
    // Troopers need an Active slot with fields, which is stricter than the players' Empty-only
    // check.
    if (entity.state != EntitySlotState::Active || entity.fields.empty()) continue;
    bool boss;
    // The boss class is tested first, so an entity that has both classes counts as a boss.
    if (has_class(entity, "CNPC_TrooperBoss"))
      boss = true;
    else if (has_class(entity, "CNPC_Trooper"))
      boss = false;
    else
      continue;
    const std::optional<int64_t> max_health = field_opt_i64(entity.fields, keys.max_health);
    // A trooper with absent or zero max health is skipped. An absent life state still keeps the
    // trooper, and any nonzero life state drops it.
    if (!max_health || *max_health == 0) continue;
    const std::optional<int64_t> life_state = field_opt_i64(entity.fields, keys.life_state);
    if (life_state && *life_state != 0) continue;
    const Vector3 position = entity_world_position(entity.fields, keys.origin);
    rows.tick.push_back(static_cast<int32_t>(state.tick));
    rows.boss.push_back(static_cast<uint8_t>(boss));
    rows.team_num.push_back(field_i64(entity.fields, keys.team));
    rows.lane.push_back(field_i64(entity.fields, keys.lane));
    rows.health.push_back(field_i64(entity.fields, keys.health));
    rows.max_health.push_back(*max_health);
    rows.x.push_back(position.x);
    rows.y.push_back(position.y);
    rows.z.push_back(position.z);
    // The entity id is the slot index within this tick's entity table.
    rows.entity_id.push_back(static_cast<int32_t>(index));
  }
}

}  // namespace

// For players, the scratch lists are gathered before the barrier check and before
// append_player_rows, which reads the controllers and the ammo entries. A missing timeline with
// player_ticks wanted is an internal error. World and trooper rows are built independently of the
// player rows and of each other.
Status<SnapshotError> update_snapshot_rows(SnapshotRows& rows, const ParserState& state,
                                           const SnapshotKeys& keys, SnapshotDatasets wanted,
                                           const BarrierTimelines* barriers) {
  if (wanted.player_ticks) {
    gather_player_sources(rows, state.entities, keys.abilities);
    if (!barriers)
      return make_err(SnapshotError::internal("player snapshots have a barrier timeline"));
    append_player_rows(rows, state, keys, *barriers);
  }
  if (wanted.world_ticks) append_world_row(rows.world, state, keys.world);
  if (wanted.troopers) append_trooper_rows(rows.troopers, state, keys.trooper);
  return {};
}

}  // namespace quarn
