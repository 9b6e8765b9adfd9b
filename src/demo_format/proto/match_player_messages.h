// One player's record in the post-match metadata: identity, end-of-match totals, deaths, item
// events, pings, ability stats, rewards, accolades, power-up buffs, hero data, rank data,
// tracked stats and the stats snapshots.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "demo_format/proto/econ_item_messages.h"
#include "demo_format/proto/player_stats_messages.h"
#include "demo_format/proto/wire.h"

namespace quarn::match_metadata {

// Each axis is an optional float, so a missing axis is not read as 0.
struct Position {
  std::optional<float> x;
  std::optional<float> y;
  std::optional<float> z;
  static const proto::MessageSpec& spec();
};

// time_to_kill_s is this record's only float. The two positions are separate nested messages, and
// either may be absent.
struct Deaths {
  std::optional<int32_t> game_time_s;
  std::optional<float> time_to_kill_s;
  std::optional<int32_t> killer_player_slot;
  std::optional<Position> death_pos;
  std::optional<Position> killer_pos;
  std::optional<int32_t> death_duration_s;
  static const proto::MessageSpec& spec();
};

struct Items {
  std::optional<int32_t> game_time_s;
  std::optional<int32_t> item_id;
  std::optional<int32_t> upgrade_id;
  std::optional<int32_t> sold_time_s;
  std::optional<int32_t> flags;
  std::optional<int32_t> imbued_ability_id;
  std::optional<int32_t> upgrade_info;
  static const proto::MessageSpec& spec();
};

struct Ping {
  std::optional<int32_t> ping_type;
  std::optional<int32_t> ping_data;
  std::optional<int32_t> game_time_s;
  static const proto::MessageSpec& spec();
};

struct AbilityStat {
  std::optional<int32_t> ability_id;
  std::optional<int32_t> ability_value;
  static const proto::MessageSpec& spec();
};

struct BookReward {
  std::optional<int32_t> book_id;
  std::optional<int32_t> xp_amount;
  std::optional<int32_t> starting_xp;
  static const proto::MessageSpec& spec();
};

struct PlayerAccolade {
  std::optional<int32_t> accolade_id;
  std::optional<int32_t> accolade_stat_value;
  std::optional<int32_t> accolade_threshold_achieved;
  static const proto::MessageSpec& spec();
};

struct CMsgHeroXpGrant {
  std::optional<int32_t> hero_id;
  std::optional<int32_t> xp_grant;
  std::optional<int32_t> reason;
  static const proto::MessageSpec& spec();
};

struct CMsgTrackedStat {
  std::optional<int32_t> tracked_stat_id;
  std::optional<int32_t> tracked_stat_value;
  static const proto::MessageSpec& spec();
};

// Wraps one optional grant, adding a message level above CMsgHeroXpGrant.
struct HeroXpReward {
  std::optional<CMsgHeroXpGrant> xp_grant;
  static const proto::MessageSpec& spec();
};

// items holds econ items of the type declared in econ_item_messages.h.
struct CMsgEquippedItemList {
  std::vector<CsoEconItem> items;
  static const proto::MessageSpec& spec();
};

struct CMsgPlayerHeroData {
  std::optional<int32_t> hero_xp;
  std::optional<CMsgEquippedItemList> hero_equips;
  static const proto::MessageSpec& spec();
};

// pickup_times_s and pickup_stat_values are independent lists; nothing here checks that their
// lengths match.
struct PowerUpBuff {
  std::optional<std::string> type;
  std::optional<int32_t> value;
  std::optional<bool> is_permanent;
  std::vector<int32_t> pickup_times_s;
  std::vector<float> pickup_stat_values;
  static const proto::MessageSpec& spec();
};

struct CMsgMatchPlayerRankData {
  std::optional<int32_t> initial_display_rank;
  std::optional<int32_t> initial_flat_progress;
  std::optional<int32_t> final_flat_progress;
  std::optional<int32_t> desired_progress_change;
  std::optional<int32_t> initial_calibration_games;
  std::optional<int32_t> initial_demotion_protection_games;
  std::optional<bool> consumed_demotion_protection;
  std::optional<int32_t> initial_win_streak;
  static const proto::MessageSpec& spec();
};

// Singular values are optionals and repeated ones are vectors. deaths is a count, while
// death_details holds one Deaths record per entry read, and nothing here checks that the two
// agree.
struct Players {
  std::optional<int32_t> account_id;
  std::optional<int32_t> player_slot;
  std::vector<Deaths> death_details;
  std::vector<Items> items;
  // Holds the stats snapshots as PlayerStats messages from player_stats_messages.h.
  std::vector<PlayerStats> stats;
  std::optional<int32_t> team;
  std::optional<int32_t> kills;
  std::optional<int32_t> deaths;
  std::optional<int32_t> assists;
  std::optional<int32_t> net_worth;
  std::optional<int32_t> hero_id;
  std::optional<int32_t> last_hits;
  std::optional<int32_t> denies;
  std::optional<int32_t> ability_points;
  std::optional<int32_t> assigned_lane;
  std::optional<int32_t> level;
  std::vector<Ping> pings;
  std::vector<AbilityStat> ability_stats;
  // A repeated float list, unlike the message-valued lists around it.
  std::vector<float> stats_type_stat;
  std::vector<BookReward> book_rewards;
  std::optional<int32_t> abandon_match_time_s;
  std::optional<CMsgPlayerHeroData> hero_data;
  std::optional<bool> rewards_eligible;
  std::vector<PlayerAccolade> accolades;
  std::optional<int32_t> mvp_rank;
  std::optional<bool> earned_holiday_award_2025;
  std::vector<PowerUpBuff> power_up_buffs;
  std::vector<HeroXpReward> hero_xp_rewards;
  std::optional<CMsgMatchPlayerRankData> player_rank_data;
  std::optional<int32_t> player_match_outcome;
  // CMsgTrackedStat also serves the match-level and team-level tracked stats.
  std::vector<CMsgTrackedStat> player_tracked_stats;
  static const proto::MessageSpec& spec();
};

// Merges one field, whose key the caller has read, into `player` (unknown numbers skip with
// budget 98).
ProtoStatus decode_match_players(Players& player, uint32_t field_number, WireType wire_type,
                                 proto::WireCursor& in);

// Appends one length-delimited CMsgTrackedStat; `budget` is that of the message holding the
// list. Nothing is appended on failure.
ProtoStatus decode_tracked_stats(WireType wire_type, std::vector<CMsgTrackedStat>& list,
                                 proto::WireCursor& in, int budget);

// Merges one length-delimited Position of a death into `position`.
ProtoStatus decode_position(WireType wire_type, Position& position, proto::WireCursor& in);

}  // namespace quarn::match_metadata
