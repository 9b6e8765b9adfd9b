/*
 * Resolves the field keys that snapshot rows read from the serializers known after signon. A table
 * pairs each PlayerKey position with the class that owns the field (controller or pawn) and the
 * field's name. The player resolver walks that table in step with the enum, while the world and
 * trooper resolvers look up fixed names. The ability resolver scans every serializer and sorts
 * what it finds by class name, so that find_ability_keys can binary-search the list. position_keys
 * copies out the player keys that position rows need.
 */
#include "core/snapshots/snapshot_keys.h"

#include <algorithm>

#include "core/players/player_lookups.h"
#include "demo_format/entity/named_fields.h"
#include "demo_format/entity/serializer.h"

namespace quarn {

namespace {

// Tells the player resolver which of the two serializers a table entry's name is looked up in.
enum class Owner : uint8_t { Controller, Pawn };

struct PlayerField {
  Owner owner;
  const char* name;
};

// These one-letter aliases only shorten the table below to one entry per line.
constexpr Owner C = Owner::Controller;
constexpr Owner P = Owner::Pawn;

// Entry i becomes key i of PlayerKey, so the table must follow the enum's order exactly. For
// example, entry 2 (m_vecX) lands at kOffsetXKey and entry 30 (m_hPawn) at kPawnHandleKey.
// Reordering only one side would silently swap columns.
constexpr std::array<PlayerField, kPlayerKeyCount> kPlayerFields = {{
    {C, "m_steamID"},
    {P, nullptr},  // the hero id: resolve_pawn_hero_key
    {P, "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecX"},
    {P, "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecY"},
    {P, "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecZ"},
    {P, "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellX"},
    {P, "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellY"},
    {P, "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellZ"},
    {P, "m_angClientCamera"},
    {P, "m_bInRegenerationZone"},
    {P, "m_bInItemShopZone"},
    {P, "m_flDeathTime"},
    {P, "m_flLastSpawnTime"},
    {P, "m_flRespawnTime"},
    {P, "m_iHealth"},
    {P, "m_iMaxHealth"},
    {P, "m_lifeState"},
    {P, "m_nCurrencies.m_nCurrencies"},
    {P, "m_nSpentCurrencies.m_nSpentCurrencies"},
    {P, "m_sInCombat.m_flEndTime"},
    {P, "m_sInCombat.m_flLastDamageTime"},
    {P, "m_sInCombat.m_flStartTime"},
    {P, "m_sPlayerDamageDealt.m_flEndTime"},
    {P, "m_sPlayerDamageDealt.m_flLastDamageTime"},
    {P, "m_sPlayerDamageDealt.m_flStartTime"},
    {P, "m_sPlayerDamageTaken.m_flEndTime"},
    {P, "m_sPlayerDamageTaken.m_flLastDamageTime"},
    {P, "m_sPlayerDamageTaken.m_flStartTime"},
    {P, "m_timeRevealedOnMinimapByNPC"},
    {P, "m_unHeroBuildID"},
    {C, "m_hPawn"},
    {C, "m_PlayerDataGlobal.m_iHealthMax"},
    {C, "m_PlayerDataGlobal.m_bAlive"},
    {C, "m_PlayerDataGlobal.m_bHasRebirth"},
    {C, "m_PlayerDataGlobal.m_bHasRejuvenator"},
    {C, "m_PlayerDataGlobal.m_bUltimateTrained"},
    {C, "m_PlayerDataGlobal.m_flHealthRegen"},
    {C, "m_PlayerDataGlobal.m_flUltimateCooldownEnd"},
    {C, "m_PlayerDataGlobal.m_flUltimateCooldownStart"},
    {C, "m_PlayerDataGlobal.m_iAPNetWorth"},
    {C, "m_PlayerDataGlobal.m_iGoldNetWorth"},
    {C, "m_PlayerDataGlobal.m_iDenies"},
    {C, "m_PlayerDataGlobal.m_iHeroDamage"},
    {C, "m_PlayerDataGlobal.m_iHeroHealing"},
    {C, "m_PlayerDataGlobal.m_iObjectiveDamage"},
    {C, "m_PlayerDataGlobal.m_iSelfHealing"},
    {C, "m_PlayerDataGlobal.m_iKillStreak"},
    {C, "m_PlayerDataGlobal.m_iLastHits"},
    {C, "m_PlayerDataGlobal.m_iLevel"},
    {C, "m_PlayerDataGlobal.m_iPlayerKills"},
    {C, "m_PlayerDataGlobal.m_iDeaths"},
    {C, "m_PlayerDataGlobal.m_iPlayerAssists"},
}};

}  // namespace

// Each named entry is resolved with key_in against the controller or pawn serializer, chosen by
// its owner. The one entry without a name (the hero id) is resolved by resolve_pawn_hero_key
// instead.
PlayerSnapshotKeys resolve_player_snapshot_keys(const ParserState& state) {
  // Both serializers are fetched once, before the loop, rather than once per key.
  const Serializer* controller = serializer_named(state, kPlayerControllerClass);
  const Serializer* pawn = serializer_named(state, kPlayerPawnClass);
  PlayerSnapshotKeys keys;
  for (size_t i = 0; i < kPlayerKeyCount; ++i)
    keys[i] = kPlayerFields[i].name
                  ? key_in(kPlayerFields[i].owner == Owner::Controller ? controller : pawn,
                               kPlayerFields[i].name)
                  : resolve_pawn_hero_key(state);
  return keys;
}

WorldSnapshotKeys resolve_world_snapshot_keys(const ParserState& state) {
  const Serializer* rules = serializer_named(state, kGameRulesClass);
  // The brace order must follow WorldSnapshotKeys: paused first, then next_midboss.
  return {key_in(rules, "m_pGameRules.m_bGamePaused"),
          key_in(rules, "m_pGameRules.m_tNextMidBossSpawnTime")};
}

TrooperKeys resolve_trooper_keys(const ParserState& state) {
  // CNPC_Trooper is preferred, and its keys are then used for boss entities too. CNPC_TrooperBoss
  // serves only when the plain class has no serializer.
  const Serializer* trooper = serializer_named(state, "CNPC_Trooper");
  if (!trooper) trooper = serializer_named(state, "CNPC_TrooperBoss");
  // With neither class, the default TrooperKeys has no max_health key, so append_trooper_rows adds
  // no rows at all.
  if (!trooper) return {};
  // The brace order follows TrooperKeys: health, max_health, team, lane, life_state, then origin.
  return {key_in(trooper, "m_iHealth"),  key_in(trooper, "m_iMaxHealth"),
          key_in(trooper, "m_iTeamNum"), key_in(trooper, "m_iLane"),
          key_in(trooper, "m_lifeState"), origin_keys(trooper)};
}

AbilityKeyMap resolve_ability_snapshot_keys(const ParserState& state) {
  AbilityKeyMap map;
  for (const auto& [name, serializer] : state.serializers) {
    // Null serializers are skipped. A class enters the map only when all three ability fields
    // resolve.
    if (!serializer) continue;
    const auto owner = resolve_field_key(*serializer, "m_hOwnerEntity");
    const auto slot = resolve_field_key(*serializer, "m_eAbilitySlot");
    const auto ammo = resolve_field_key(*serializer, "m_flAmmoFrac");
    if (owner && slot && ammo) map.push_back({std::string(name), *owner, *slot, *ammo});
  }
  // The sort by class name is what lets find_ability_keys use lower_bound.
  std::sort(map.begin(), map.end(),
            [](const AbilityKeys& a, const AbilityKeys& b) { return a.class_name < b.class_name; });
  return map;
}

const AbilityKeys* find_ability_keys(const AbilityKeyMap& map, std::string_view class_name) {
  // lower_bound yields the first entry not less than the name, which is a match only when equal.
  // For example, with classes [A, C], looking up B lands on C, which differs, so the result is
  // null.
  const auto it = std::lower_bound(
      map.begin(), map.end(), class_name,
      [](const AbilityKeys& keys, std::string_view name) { return keys.class_name < name; });
  return it != map.end() && it->class_name == class_name ? &*it : nullptr;
}

PositionKeys position_keys(const PlayerSnapshotKeys& keys) {
  PositionKeys out;
  out.pawn = keys[kPawnHandleKey];
  out.hero_id = keys[kHeroIdKey];
  // Cells come first, then offsets, matching the order append_player_row passes to
  // entity_world_position.
  out.origin = {keys[kCellXKey],   keys[kCellYKey],   keys[kCellZKey],
                keys[kOffsetXKey], keys[kOffsetYKey], keys[kOffsetZKey]};
  return out;
}

}  // namespace quarn
