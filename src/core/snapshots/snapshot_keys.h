// The field keys of one snapshot pass, resolved once from the signon serializers and shared
// read-only by every segment worker: the player keys (controller and pawn), the two game-rules
// keys, the trooper keys and the ammo keys of every ability class. A key that does not resolve
// is absent, and every read through it gives the reader's default.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/players/player_positions.h"
#include "demo_format/entity/parser_state.h"

namespace quarn {

// Positions in PlayerSnapshotKeys; the order of the field table in the source.
enum PlayerKey : size_t {
  kSteamIdKey = 0,
  kHeroIdKey,
  kOffsetXKey, kOffsetYKey, kOffsetZKey,
  kCellXKey, kCellYKey, kCellZKey,
  kCameraKey,
  kInRegenZoneKey, kInItemShopKey,
  kDeathTimeKey, kLastSpawnTimeKey, kRespawnTimeKey,
  kHealthKey, kPawnMaxHealthKey, kLifeStateKey,
  kSoulsKey, kSpentSoulsKey,
  kInCombatEndKey, kInCombatLastDamageKey, kInCombatStartKey,
  kDamageDealtEndKey, kDamageDealtLastDamageKey, kDamageDealtStartKey,
  kDamageTakenEndKey, kDamageTakenLastDamageKey, kDamageTakenStartKey,
  kTimeRevealedKey, kBuildIdKey,
  kPawnHandleKey,
  kHealthMaxKey, kAliveKey, kHasRebirthKey, kHasRejuvenatorKey, kUltimateTrainedKey,
  kHealthRegenKey, kUltimateCooldownEndKey, kUltimateCooldownStartKey,
  kApNetWorthKey, kGoldNetWorthKey, kDeniesKey, kHeroDamageKey, kHeroHealingKey,
  kObjectiveDamageKey, kSelfHealingKey, kKillStreakKey, kLastHitsKey, kLevelKey,
  kKillsKey, kDeathsKey, kAssistsKey,
  kPlayerKeyCount,
};

using PlayerSnapshotKeys = std::array<std::optional<FieldKey>, kPlayerKeyCount>;

struct WorldSnapshotKeys {
  std::optional<FieldKey> paused;        // m_pGameRules.m_bGamePaused
  std::optional<FieldKey> next_midboss;  // m_pGameRules.m_tNextMidBossSpawnTime
};

struct TrooperKeys {
  std::optional<FieldKey> health, max_health, team, lane, life_state;
  WorldPositionKeys origin;
};

struct AbilityKeys {
  std::string class_name;
  FieldKey owner, slot, ammo;  // m_hOwnerEntity, m_eAbilitySlot, m_flAmmoFrac
};

// Every class whose serializer has all three ability fields, sorted by class name.
using AbilityKeyMap = std::vector<AbilityKeys>;

struct SnapshotKeys {
  PlayerSnapshotKeys player;
  WorldSnapshotKeys world;
  TrooperKeys trooper;
  AbilityKeyMap abilities;
};

PlayerSnapshotKeys resolve_player_snapshot_keys(const ParserState& state);
WorldSnapshotKeys resolve_world_snapshot_keys(const ParserState& state);
// On CNPC_Trooper, or on CNPC_TrooperBoss when the trooper class has no serializer.
TrooperKeys resolve_trooper_keys(const ParserState& state);
AbilityKeyMap resolve_ability_snapshot_keys(const ParserState& state);

// The entry of a class, or null.
const AbilityKeys* find_ability_keys(const AbilityKeyMap& map, std::string_view class_name);

// The subset that the position rows read.
PositionKeys position_keys(const PlayerSnapshotKeys& keys);

}  // namespace quarn
