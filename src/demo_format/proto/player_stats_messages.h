// One snapshot of a player's cumulative counters in the post-match metadata, with gold broken
// down by source and the custom user stats.
#pragma once

#include <optional>
#include <vector>

#include "demo_format/proto/wire.h"

namespace quarn::match_metadata {

// One row of a snapshot's gold breakdown, read from field 40. Each member is optional, so an
// absent count stays empty rather than reading as zero.
struct GoldSource {
  std::optional<int32_t> source;
  std::optional<int32_t> kills;
  std::optional<int32_t> damage;
  std::optional<int32_t> gold;
  std::optional<int32_t> gold_orbs;
  static const proto::MessageSpec& spec();
};

// One custom stat, read from field 41, with value at number 2 and id at number 3.
struct CustomUserStat {
  std::optional<int32_t> value;
  std::optional<int32_t> id;
  static const proto::MessageSpec& spec();
};

// Members follow field numbers 1 to 51 in order. The counters are optional, so an unset field can
// be told apart from zero. The two vectors stay empty when their fields never appear.
struct PlayerStats {
  std::optional<int32_t> time_stamp_s;
  std::optional<int32_t> net_worth;
  std::optional<int32_t> gold_player;
  std::optional<int32_t> gold_player_orbs;
  std::optional<int32_t> gold_lane_creep_orbs;
  std::optional<int32_t> gold_neutral_creep_orbs;
  std::optional<int32_t> gold_boss;
  std::optional<int32_t> gold_boss_orb;
  std::optional<int32_t> gold_treasure;
  std::optional<int32_t> gold_denied;
  std::optional<int32_t> gold_death_loss;
  std::optional<int32_t> gold_lane_creep;
  std::optional<int32_t> gold_neutral_creep;
  std::optional<int32_t> kills;
  std::optional<int32_t> deaths;
  std::optional<int32_t> assists;
  std::optional<int32_t> creep_kills;
  std::optional<int32_t> neutral_kills;
  std::optional<int32_t> possible_creeps;
  std::optional<int32_t> creep_damage;
  std::optional<int32_t> player_damage;
  std::optional<int32_t> neutral_damage;
  std::optional<int32_t> boss_damage;
  std::optional<int32_t> denies;
  std::optional<int32_t> player_healing;
  std::optional<int32_t> ability_points;
  std::optional<int32_t> self_healing;
  std::optional<int32_t> player_damage_taken;
  std::optional<int32_t> max_health;
  std::optional<int32_t> weapon_power;
  std::optional<int32_t> tech_power;
  std::optional<int32_t> shots_hit;
  std::optional<int32_t> shots_missed;
  std::optional<int32_t> damage_absorbed;
  std::optional<int32_t> absorption_provided;
  std::optional<int32_t> hero_bullets_hit;
  std::optional<int32_t> hero_bullets_hit_crit;
  std::optional<int32_t> heal_prevented;
  std::optional<int32_t> heal_lost;
  // Field 40 in the spec table; each decoded GoldSource is an element of this vector.
  std::vector<GoldSource> gold_sources;
  // Field 41 in the spec table, holding CustomUserStat elements.
  std::vector<CustomUserStat> custom_user_stats;
  std::optional<int32_t> damage_mitigated;
  std::optional<int32_t> level;
  std::optional<int32_t> player_barriering;
  std::optional<int32_t> teammate_healing;
  std::optional<int32_t> teammate_barriering;
  std::optional<int32_t> self_damage;
  std::optional<int32_t> bullet_kills;
  std::optional<int32_t> melee_kills;
  std::optional<int32_t> ability_kills;
  std::optional<int32_t> headshot_kills;
  static const proto::MessageSpec& spec();
};

// Reads one length-delimited snapshot, the cursor standing at its length prefix; the fields of
// the snapshot skip unknown numbers with budget 97.
ProtoResult<PlayerStats> decode_player_stats(proto::WireCursor& in);

}  // namespace quarn::match_metadata
