// The row buffers of one snapshot worker and the sampling of one tick into them: one row per
// player with a hero, at most one world row, one row per alive lane trooper. Nothing about an
// entity is an error: a missing class, key or field skips the entity or reads as the default.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/snapshots/barrier_timelines.h"
#include "core/snapshots/snapshot_error.h"
#include "core/snapshots/snapshot_keys.h"
#include "demo_format/entity/parser_state.h"

namespace quarn {

struct SnapshotDatasets {
  bool player_ticks = false;
  bool world_ticks = false;
  bool troopers = false;
};

// One list per player_ticks column, all of equal length; booleans as bytes 0 or 1.
struct PlayerTickRows {
  std::vector<std::optional<uint64_t>> steam_id;
  std::vector<std::optional<float>> ammo_fraction;
  std::vector<int32_t> tick;
  std::vector<int64_t> hero_id;
  std::vector<float> x, y, z, pitch, yaw, roll;
  std::vector<uint8_t> in_regen_zone, in_item_shop;
  std::vector<float> death_time, last_spawn_time, respawn_time;
  std::vector<int64_t> health, max_health;
  std::vector<float> barrier;
  std::vector<int64_t> lifestate, souls, spent_souls;
  std::vector<float> in_combat_end_time, in_combat_last_damage_time, in_combat_start_time;
  std::vector<float> player_damage_dealt_end_time, player_damage_dealt_last_damage_time,
      player_damage_dealt_start_time;
  std::vector<float> player_damage_taken_end_time, player_damage_taken_last_damage_time,
      player_damage_taken_start_time;
  std::vector<float> time_revealed_by_npc;
  std::vector<int64_t> build_id;
  std::vector<uint8_t> is_alive, has_rebirth, has_rejuvenator, has_ultimate_trained;
  std::vector<float> health_regen, ultimate_cooldown_start, ultimate_cooldown_end;
  std::vector<int64_t> ap_net_worth, gold_net_worth, denies, hero_damage, hero_healing,
      objective_damage, self_healing, kill_streak, last_hits, level, kills, deaths, assists;

  // Room for `rows` rows in every list.
  void reserve(size_t rows) {
    reserve_each(rows, steam_id, ammo_fraction, tick, hero_id, x, y, z, pitch, yaw, roll,
                 in_regen_zone, in_item_shop, death_time, last_spawn_time, respawn_time,
                 health, max_health, barrier, lifestate, souls, spent_souls,
                 in_combat_end_time, in_combat_last_damage_time, in_combat_start_time,
                 player_damage_dealt_end_time, player_damage_dealt_last_damage_time,
                 player_damage_dealt_start_time, player_damage_taken_end_time,
                 player_damage_taken_last_damage_time, player_damage_taken_start_time,
                 time_revealed_by_npc, build_id, is_alive, has_rebirth, has_rejuvenator,
                 has_ultimate_trained, health_regen, ultimate_cooldown_start,
                 ultimate_cooldown_end, ap_net_worth, gold_net_worth, denies, hero_damage,
                 hero_healing, objective_damage, self_healing, kill_streak, last_hits, level,
                 kills, deaths, assists);
  }

 private:
  template <class... Lists>
  static void reserve_each(size_t rows, Lists&... lists) {
    (lists.reserve(rows), ...);
  }
};

struct WorldTickRows {
  std::vector<int32_t> tick;
  std::vector<uint8_t> is_paused;
  std::vector<float> next_midboss;
};

struct TrooperRows {
  std::vector<int32_t> tick;
  std::vector<uint8_t> boss;  // 1: "trooper_boss", 0: "trooper"
  std::vector<int64_t> team_num, lane, health, max_health;
  std::vector<float> x, y, z;
  std::vector<int32_t> entity_id;
};

// A slot-21 ability's ammo by owner handle, rebuilt at every sampled tick.
struct AmmoEntry {
  uint32_t owner = 0;
  bool valid = false;
  float value = 0.0f;
};

struct SnapshotRows {
  PlayerTickRows players;
  WorldTickRows world;
  TrooperRows troopers;
  // Scratch of the player rows, kept for its capacity.
  std::vector<AmmoEntry> ammo;
  std::vector<const Entity*> controllers;  // of the tick being sampled, in slot order
  // The ability keys by class id, with the class name they were found for (kept alive, so a
  // name is never mistaken for another at a reused address). Valid for one SnapshotKeys.
  std::vector<const AbilityKeys*> ability_by_class;
  std::vector<SharedText> ability_class_seen;
};

// Appends the rows of the tick the state has reached for each wanted dataset. Fails only when
// player rows are wanted without barrier timelines.
Status<SnapshotError> update_snapshot_rows(SnapshotRows& rows, const ParserState& state,
                                           const SnapshotKeys& keys, SnapshotDatasets wanted,
                                           const BarrierTimelines* barriers);

}  // namespace quarn
