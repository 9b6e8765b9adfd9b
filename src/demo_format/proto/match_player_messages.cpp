/*
 * Builds the field tables for one player's record in the post-match metadata and offers three
 * narrow entry points for callers that read keys themselves. The kXxxFields arrays bind members to
 * wire numbers for the shared decoder, and each spec() wraps one array in a static MessageSpec.
 * decode_match_players merges a single Players field. decode_tracked_stats and decode_position
 * first require a length-delimited wire type, then decode one nested message with a budget
 * matching its depth. Budgets follow the nesting: contents, then match info, then players, then
 * deaths.
 */
#include "demo_format/proto/match_player_messages.h"

namespace quarn::match_metadata {

using proto::field;
using proto::FieldSpec;
using proto::MessageSpec;

namespace {

// The metadata's top is the contents message; match info sits below it and players below that.
constexpr int kPlayersBudget = kProtoNestingBudget - 2;
// A death record sits one level below a player. decode_position also uses this budget for the
// Position held inside a death.
constexpr int kDeathsBudget = kPlayersBudget - 1;

constexpr FieldSpec kPositionFields[] = {
    field<&Position::x>(1, "x"),
    field<&Position::y>(2, "y"),
    field<&Position::z>(3, "z"),
};

// Numbers 3 to 8 have no entry. death_pos (10) and killer_pos (11) are nested Position messages.
constexpr FieldSpec kDeathsFields[] = {
    field<&Deaths::game_time_s>(1, "game_time_s"),
    field<&Deaths::time_to_kill_s>(2, "time_to_kill_s"),
    field<&Deaths::killer_player_slot>(9, "killer_player_slot"),
    field<&Deaths::death_pos>(10, "death_pos"),
    field<&Deaths::killer_pos>(11, "killer_pos"),
    field<&Deaths::death_duration_s>(12, "death_duration_s"),
};

constexpr FieldSpec kItemsFields[] = {
    field<&Items::game_time_s>(1, "game_time_s"),
    field<&Items::item_id>(2, "item_id"),
    field<&Items::upgrade_id>(3, "upgrade_id"),
    field<&Items::sold_time_s>(4, "sold_time_s"),
    field<&Items::flags>(5, "flags"),
    field<&Items::imbued_ability_id>(6, "imbued_ability_id"),
    field<&Items::upgrade_info>(7, "upgrade_info"),
};

constexpr FieldSpec kPingFields[] = {
    field<&Ping::ping_type>(1, "ping_type"),
    field<&Ping::ping_data>(2, "ping_data"),
    field<&Ping::game_time_s>(3, "game_time_s"),
};

constexpr FieldSpec kAbilityStatFields[] = {
    field<&AbilityStat::ability_id>(1, "ability_id"),
    field<&AbilityStat::ability_value>(2, "ability_value"),
};

constexpr FieldSpec kBookRewardFields[] = {
    field<&BookReward::book_id>(1, "book_id"),
    field<&BookReward::xp_amount>(2, "xp_amount"),
    field<&BookReward::starting_xp>(3, "starting_xp"),
};

constexpr FieldSpec kAccoladeFields[] = {
    field<&PlayerAccolade::accolade_id>(1, "accolade_id"),
    field<&PlayerAccolade::accolade_stat_value>(2, "accolade_stat_value"),
    field<&PlayerAccolade::accolade_threshold_achieved>(3, "accolade_threshold_achieved"),
};

constexpr FieldSpec kHeroXpGrantFields[] = {
    field<&CMsgHeroXpGrant::hero_id>(1, "hero_id"),
    field<&CMsgHeroXpGrant::xp_grant>(2, "xp_grant"),
    field<&CMsgHeroXpGrant::reason>(3, "reason"),
};

constexpr FieldSpec kTrackedStatFields[] = {
    field<&CMsgTrackedStat::tracked_stat_id>(1, "tracked_stat_id"),
    field<&CMsgTrackedStat::tracked_stat_value>(2, "tracked_stat_value"),
};

// The only field is a nested CMsgHeroXpGrant, so each HeroXpReward adds one message level around
// the grant.
constexpr FieldSpec kHeroXpRewardFields[] = {
    field<&HeroXpReward::xp_grant>(1, "xp_grant"),
};

// items holds CsoEconItem messages, whose table comes from econ_item_messages.h.
constexpr FieldSpec kEquippedItemListFields[] = {
    field<&CMsgEquippedItemList::items>(1, "items"),
};

constexpr FieldSpec kHeroDataFields[] = {
    field<&CMsgPlayerHeroData::hero_xp>(1, "hero_xp"),
    field<&CMsgPlayerHeroData::hero_equips>(2, "hero_equips"),
};

// pickup_times_s (4) and pickup_stat_values (5) are separate repeated lists, one int32 and one
// float.
constexpr FieldSpec kPowerUpBuffFields[] = {
    field<&PowerUpBuff::type>(1, "r#type"),
    field<&PowerUpBuff::value>(2, "value"),
    field<&PowerUpBuff::is_permanent>(3, "is_permanent"),
    field<&PowerUpBuff::pickup_times_s>(4, "pickup_times_s"),
    field<&PowerUpBuff::pickup_stat_values>(5, "pickup_stat_values"),
};

using Rank = CMsgMatchPlayerRankData;
// Number 5 has no entry.
constexpr FieldSpec kRankDataFields[] = {
    field<&Rank::initial_display_rank>(1, "initial_display_rank"),
    field<&Rank::initial_flat_progress>(2, "initial_flat_progress"),
    field<&Rank::final_flat_progress>(3, "final_flat_progress"),
    field<&Rank::desired_progress_change>(4, "desired_progress_change"),
    field<&Rank::initial_calibration_games>(6, "initial_calibration_games"),
    field<&Rank::initial_demotion_protection_games>(7, "initial_demotion_protection_games"),
    field<&Rank::consumed_demotion_protection>(8, "consumed_demotion_protection"),
    field<&Rank::initial_win_streak>(9, "initial_win_streak"),
};

// Numbers 7, 16, 24 and 34 to 47 have no entry, and player_tracked_stats jumps to 48. deaths (9)
// is a plain count, separate from the death_details records (3).
constexpr FieldSpec kPlayersFields[] = {
    field<&Players::account_id>(1, "account_id"),
    field<&Players::player_slot>(2, "player_slot"),
    field<&Players::death_details>(3, "death_details"),
    field<&Players::items>(4, "items"),
    field<&Players::stats>(5, "stats"),
    field<&Players::team>(6, "team"),
    field<&Players::kills>(8, "kills"),
    field<&Players::deaths>(9, "deaths"),
    field<&Players::assists>(10, "assists"),
    field<&Players::net_worth>(11, "net_worth"),
    field<&Players::hero_id>(12, "hero_id"),
    field<&Players::last_hits>(13, "last_hits"),
    field<&Players::denies>(14, "denies"),
    field<&Players::ability_points>(15, "ability_points"),
    field<&Players::assigned_lane>(17, "assigned_lane"),
    field<&Players::level>(18, "level"),
    field<&Players::pings>(19, "pings"),
    field<&Players::ability_stats>(20, "ability_stats"),
    field<&Players::stats_type_stat>(21, "stats_type_stat"),
    field<&Players::book_rewards>(22, "book_rewards"),
    field<&Players::abandon_match_time_s>(23, "abandon_match_time_s"),
    field<&Players::hero_data>(25, "hero_data"),
    field<&Players::rewards_eligible>(26, "rewards_eligible"),
    field<&Players::accolades>(27, "accolades"),
    field<&Players::mvp_rank>(28, "mvp_rank"),
    field<&Players::earned_holiday_award_2025>(29, "earned_holiday_award_2025"),
    field<&Players::power_up_buffs>(30, "power_up_buffs"),
    field<&Players::hero_xp_rewards>(31, "hero_xp_rewards"),
    field<&Players::player_rank_data>(32, "player_rank_data"),
    field<&Players::player_match_outcome>(33, "player_match_outcome"),
    field<&Players::player_tracked_stats>(48, "player_tracked_stats"),
};

// Returns an empty, successful status only for LengthDelimited. Any other wire type produces a
// ProtoDecodeError whose text names the type received and ends with "(expected LengthDelimited)".
// The check itself reads nothing from the cursor.
ProtoStatus expect_length_delimited(WireType wire_type) {
  if (wire_type == WireType::LengthDelimited) return {};
  return make_err(ProtoDecodeError(std::string("invalid wire type: ") +
                                   wire_type_name(wire_type) + " (expected LengthDelimited)"));
}

}  // namespace

// Same static-spec pattern as the match-info specs: constant-initialized and returned by
// reference.
const MessageSpec& Position::spec() {
  static constexpr MessageSpec s{"Position", kPositionFields};
  return s;
}
const MessageSpec& Deaths::spec() {
  static constexpr MessageSpec s{"Deaths", kDeathsFields};
  return s;
}
const MessageSpec& Items::spec() {
  static constexpr MessageSpec s{"Items", kItemsFields};
  return s;
}
const MessageSpec& Ping::spec() {
  static constexpr MessageSpec s{"Ping", kPingFields};
  return s;
}
const MessageSpec& AbilityStat::spec() {
  static constexpr MessageSpec s{"AbilityStat", kAbilityStatFields};
  return s;
}
const MessageSpec& BookReward::spec() {
  static constexpr MessageSpec s{"BookReward", kBookRewardFields};
  return s;
}
const MessageSpec& PlayerAccolade::spec() {
  static constexpr MessageSpec s{"PlayerAccolade", kAccoladeFields};
  return s;
}
const MessageSpec& CMsgHeroXpGrant::spec() {
  static constexpr MessageSpec s{"CMsgHeroXpGrant", kHeroXpGrantFields};
  return s;
}
const MessageSpec& CMsgTrackedStat::spec() {
  static constexpr MessageSpec s{"CMsgTrackedStat", kTrackedStatFields};
  return s;
}
const MessageSpec& HeroXpReward::spec() {
  static constexpr MessageSpec s{"HeroXpReward", kHeroXpRewardFields};
  return s;
}
const MessageSpec& CMsgEquippedItemList::spec() {
  static constexpr MessageSpec s{"CMsgEquippedItemList", kEquippedItemListFields};
  return s;
}
const MessageSpec& CMsgPlayerHeroData::spec() {
  static constexpr MessageSpec s{"CMsgPlayerHeroData", kHeroDataFields};
  return s;
}
const MessageSpec& PowerUpBuff::spec() {
  static constexpr MessageSpec s{"PowerUpBuff", kPowerUpBuffFields};
  return s;
}
const MessageSpec& CMsgMatchPlayerRankData::spec() {
  static constexpr MessageSpec s{"CMsgMatchPlayerRankData", kRankDataFields};
  return s;
}
const MessageSpec& Players::spec() {
  static constexpr MessageSpec s{"Players", kPlayersFields};
  return s;
}

// Forwards the already-read key to decode_field with the players budget. That budget is two below
// the top because a player sits under match info, which sits under the contents message. Calling
// it per key merges fields into the same `player`.
ProtoStatus decode_match_players(Players& player, uint32_t field_number, WireType wire_type,
                                 proto::WireCursor& in) {
  return proto::decode_field(Players::spec(), &player, proto::Key{field_number, wire_type}, in,
                             kPlayersBudget);
}

ProtoStatus decode_tracked_stats(WireType wire_type, std::vector<CMsgTrackedStat>& list,
                                 proto::WireCursor& in, int budget) {
  // Runs before any read, so a wrong wire type fails without moving `in`.
  QUARN_TRY(expect_length_delimited(wire_type));
  // The vector codec reads one element with the caller's budget. That is why the caller supplies
  // the budget of the message that holds the list rather than a fixed one.
  return proto::FieldCodec<std::vector<CMsgTrackedStat>>::read(list, in, wire_type, budget);
}

ProtoStatus decode_position(WireType wire_type, Position& position, proto::WireCursor& in) {
  // Checked before decode_nested touches the cursor.
  QUARN_TRY(expect_length_delimited(wire_type));
  // Uses kDeathsBudget because the Position belongs to a death record one level below the player.
  return proto::decode_nested(Position::spec(), &position, in, kDeathsBudget);
}

}  // namespace quarn::match_metadata
