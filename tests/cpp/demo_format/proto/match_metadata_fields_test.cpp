// Every field of every match-metadata message: number, storage, presence and error label.
#include <gtest/gtest.h>

#include "demo_format/proto/match_info_messages.h"
#include "match_metadata_test_util.h"

namespace quarn::match_metadata {
namespace {

using namespace quarn::testing;

// MatchInfo fields are checked by kind: int32, 64-bit, bool, a repeated int32, the nested-message
// fields, and the numbers that are not defined. Each row gives the field number, the member it
// fills, and the label expected in error text.
TEST(MatchMetadataFields, MatchInfo) {
  using M = MatchInfo;
  // Fourteen int32 scalars. The numbers are not contiguous, because 4, 6, 11 to 22 and others
  // belong to other kinds.
  check_int32_rows<M, int32_t>(
      "MatchInfo", {{1, &M::duration_s, "duration_s"}, {2, &M::match_outcome, "match_outcome"},
                    {3, &M::winning_team, "winning_team"}, {5, &M::start_time, "start_time"},
                    {8, &M::legacy_objectives_mask, "legacy_objectives_mask"},
                    {9, &M::game_mode, "game_mode"}, {10, &M::match_mode, "match_mode"},
                    {23, &M::average_badge_team0, "average_badge_team0"},
                    {24, &M::average_badge_team1, "average_badge_team1"},
                    {25, &M::game_mode_version, "game_mode_version"},
                    {32, &M::bot_difficulty, "bot_difficulty"}, {34, &M::ranked_type, "ranked_type"},
                    {35, &M::rank_interval, "rank_interval"},
                    {36, &M::corrupted_penalty_seed, "corrupted_penalty_seed"}});
  // The match id and the two team objective masks are the fields checked as 64-bit.
  check_int64_rows<M>("MatchInfo", {{6, &M::match_id, "match_id"},
                                    {17, &M::objectives_mask_team0, "objectives_mask_team0"},
                                    {18, &M::objectives_mask_team1, "objectives_mask_team1"}});
  // The bool fields sit at 20 to 22 and 26 to 27, between int32 fields.
  check_bool_rows<M>("MatchInfo",
                     {{20, &M::is_high_skill_range_parties, "is_high_skill_range_parties"},
                      {21, &M::low_pri_pool, "low_pri_pool"},
                      {22, &M::new_player_pool, "new_player_pool"},
                      {26, &M::rewards_eligible, "rewards_eligible"},
                      {27, &M::not_scored, "not_scored"}});
  // team_score is the only repeated int32 in MatchInfo. The other tests show packed and unpacked
  // values for it being appended in order.
  check_int32_list_rows<M>("MatchInfo", {{28, &M::team_score, "team_score"}});
  // Nested-message fields. Each is sent as a varint where a length-delimited value is required, so
  // the error must carry the label MatchInfo.<name> and the two wire type names.
  const std::pair<uint32_t, const char*> messages[] = {
      {4, "players"}, {11, "objectives"}, {12, "match_paths"}, {13, "damage_matrix"},
      {14, "match_pauses"}, {15, "custom_user_stats"}, {16, "watched_death_replays"},
      {19, "mid_boss"}, {29, "match_tracked_stats"}, {30, "teams"}, {33, "street_brawl_rounds"},
      {37, "extra_messages"}};
  for (auto [number, name] : messages)
    check_label<M>("MatchInfo", number, name, Enc().varint(number, 0), "Varint",
                   "LengthDelimited");
  // 7 and 31 are gaps inside the defined range, 38 follows the highest defined number 37, and 1000
  // is far beyond. Each must be skipped without error.
  check_unknown_numbers_skipped<M>({7, 31, 38, 1000});
}

TEST(MatchMetadataFields, MatchInfoParts) {
  using O = Objective;
  // Objective holds only int32 scalars, at 1, 2 and 4 to 11.
  check_int32_rows<O, int32_t>(
      "Objective", {{1, &O::legacy_objective_id, "legacy_objective_id"},
                    {2, &O::destroyed_time_s, "destroyed_time_s"},
                    {4, &O::creep_damage, "creep_damage"},
                    {5, &O::creep_damage_mitigated, "creep_damage_mitigated"},
                    {6, &O::player_damage, "player_damage"},
                    {7, &O::player_damage_mitigated, "player_damage_mitigated"},
                    {8, &O::first_damage_time_s, "first_damage_time_s"},
                    {9, &O::team_objective_id, "team_objective_id"}, {10, &O::team, "team"},
                    {11, &O::player_spirit_damage, "player_spirit_damage"}});
  // 3 is the gap in Objective's numbering and 12 is just past its highest field.
  check_unknown_numbers_skipped<O>({3, 12});

  using PD = CMsgMatchPlayerPathsData;
  // The path data mixes int32 fields with the float interval_s at number 2, so both row kinds are
  // needed for one message.
  check_int32_rows<PD, int32_t>("CMsgMatchPlayerPathsData",
                                {{1, &PD::version, "version"},
                                 {3, &PD::x_resolution, "x_resolution"},
                                 {4, &PD::y_resolution, "y_resolution"}});
  check_float_rows<PD>("CMsgMatchPlayerPathsData", {{2, &PD::interval_s, "interval_s"}});
  // paths is the repeated Path message, checked with a varint where a length-delimited value is
  // required.
  check_label<PD>("CMsgMatchPlayerPathsData", 5, "paths", Enc().varint(5, 0), "Varint",
                  "LengthDelimited");

  check_int32_rows<Path, int32_t>("Path", {{1, &Path::player_slot, "player_slot"}});
  check_float_rows<Path>("Path", {{2, &Path::x_min, "x_min"}, {3, &Path::y_min, "y_min"},
                                  {4, &Path::x_max, "x_max"}, {5, &Path::y_max, "y_max"}});
  // Path's sample series are repeated int32 lists; number 8 is left undefined between them.
  check_int32_list_rows<Path>("Path", {{6, &Path::x_pos, "x_pos"}, {7, &Path::y_pos, "y_pos"},
                                       {9, &Path::health, "health"},
                                       {10, &Path::combat_type, "combat_type"},
                                       {11, &Path::move_type, "move_type"}});
  check_unknown_numbers_skipped<Path>({8, 12});

  using DM = CMsgMatchPlayerDamageMatrix;
  check_int32_list_rows<DM>("CMsgMatchPlayerDamageMatrix",
                            {{2, &DM::sample_time_s, "sample_time_s"}});
  // damage_dealers is checked with a varint, and source_details below with a fixed32, so the label
  // check covers both of these wrong wire types.
  check_label<DM>("CMsgMatchPlayerDamageMatrix", 1, "damage_dealers", Enc().varint(1, 0),
                  "Varint", "LengthDelimited");
  check_label<DM>("CMsgMatchPlayerDamageMatrix", 3, "source_details", Enc().fixed32(3, 0),
                  "ThirtyTwoBit", "LengthDelimited");
  check_int32_rows<DamageDealer, int32_t>(
      "DamageDealer", {{1, &DamageDealer::dealer_player_slot, "dealer_player_slot"}});
  check_label<DamageDealer>("DamageDealer", 2, "damage_sources", Enc().varint(2, 0), "Varint",
                            "LengthDelimited");
  check_int32_rows<DamageSource, int32_t>(
      "DamageSource", {{4, &DamageSource::source_details_index, "source_details_index"}});
  // DamageSource defines only field 2, the nested damage_to_players, and field 4, the index.
  // Fields 1 and 3 must be skipped.
  check_label<DamageSource>("DamageSource", 2, "damage_to_players", Enc().varint(2, 0), "Varint",
                            "LengthDelimited");
  check_unknown_numbers_skipped<DamageSource>({1, 3});
  check_int32_rows<DamageToPlayer, int32_t>(
      "DamageToPlayer", {{1, &DamageToPlayer::target_player_slot, "target_player_slot"}});
  check_int32_list_rows<DamageToPlayer>("DamageToPlayer", {{2, &DamageToPlayer::damage, "damage"}});

  check_int32_list_rows<SourceDetails>("SourceDetails",
                                       {{1, &SourceDetails::stat_type, "stat_type"}});
  // source_name is a repeated string. The empty middle value is kept as its own element, and the
  // wire order a, "", b is preserved.
  auto names = decode_message<SourceDetails>(Enc().bytes(2, "a").bytes(2, "").bytes(2, "b").out);
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(names->source_name, (std::vector<std::string>{"a", "", "b"}));

  check_int32_rows<Pause, int32_t>("Pause", {{1, &Pause::game_time_s, "game_time_s"},
                                             {2, &Pause::pause_duration_s, "pause_duration_s"},
                                             {3, &Pause::player_slot, "player_slot"}});
  check_int32_rows<WatchedDeathReplay, int32_t>(
      "WatchedDeathReplay", {{1, &WatchedDeathReplay::game_time_s, "game_time_s"},
                             {2, &WatchedDeathReplay::player_slot, "player_slot"}});
  check_int32_rows<MidBoss, int32_t>("MidBoss",
                                     {{1, &MidBoss::team_killed, "team_killed"},
                                      {2, &MidBoss::team_claimed, "team_claimed"},
                                      {3, &MidBoss::destroyed_time_s, "destroyed_time_s"}});
  check_int32_rows<StreetBrawlRound, int32_t>(
      "StreetBrawlRound", {{1, &StreetBrawlRound::round_duration_s, "round_duration_s"},
                           {2, &StreetBrawlRound::winning_team, "winning_team"}});
  // CustomUserStatInfo needs a text row for name at 1 and an int32 row for id at 2.
  check_text_rows<CustomUserStatInfo>("CustomUserStatInfo",
                                      {{1, &CustomUserStatInfo::name, "name"}});
  check_int32_rows<CustomUserStatInfo, int32_t>("CustomUserStatInfo",
                                                {{2, &CustomUserStatInfo::id, "id"}});
  check_int32_rows<Teams, int32_t>("Teams", {{1, &Teams::team, "team"}});
  check_label<Teams>("Teams", 2, "team_tracked_stats", Enc().varint(2, 0), "Varint",
                     "LengthDelimited");

  using X = CExtraMsgBlock;
  check_int32_rows<X, int32_t>("CExtraMsgBlock", {{1, &X::msg_type, "msg_type"}});
  // msg_key is the 64-bit field of the block.
  check_int64_rows<X>("CExtraMsgBlock", {{3, &X::msg_key, "msg_key"}});
  check_bool_rows<X>("CExtraMsgBlock", {{4, &X::is_compressed, "is_compressed"}});
  // contents takes raw bytes, so a varint there must fail with the CExtraMsgBlock.contents label.
  check_label<X>("CExtraMsgBlock", 2, "contents", Enc().varint(2, 0), "Varint",
                 "LengthDelimited");
  // Compressed contents are kept byte for byte.
  Bytes raw = {0xFF, 0x00, 0x80, 0x12};
  // The bytes include 0xFF and 0x80, which string fields reject as non-UTF-8. Bytes fields are
  // stored unchanged even with is_compressed set first.
  auto block = decode_message<X>(Enc().varint(4, 1).bytes(2, raw).out);
  ASSERT_TRUE(block.ok());
  EXPECT_EQ(block->is_compressed, true);
  EXPECT_EQ(block->contents, raw);
}

TEST(MatchMetadataFields, Players) {
  using P = Players;
  // Sixteen int32 scalars. Account, slot and team come first; the rest are spread up to 33.
  check_int32_rows<P, int32_t>(
      "Players", {{1, &P::account_id, "account_id"}, {2, &P::player_slot, "player_slot"},
                  {6, &P::team, "team"}, {8, &P::kills, "kills"}, {9, &P::deaths, "deaths"},
                  {10, &P::assists, "assists"}, {11, &P::net_worth, "net_worth"},
                  {12, &P::hero_id, "hero_id"}, {13, &P::last_hits, "last_hits"},
                  {14, &P::denies, "denies"}, {15, &P::ability_points, "ability_points"},
                  {17, &P::assigned_lane, "assigned_lane"}, {18, &P::level, "level"},
                  {23, &P::abandon_match_time_s, "abandon_match_time_s"},
                  {28, &P::mvp_rank, "mvp_rank"},
                  {33, &P::player_match_outcome, "player_match_outcome"}});
  // The bool fields are 26 and 29.
  check_bool_rows<P>("Players",
                     {{26, &P::rewards_eligible, "rewards_eligible"},
                      {29, &P::earned_holiday_award_2025, "earned_holiday_award_2025"}});
  // stats_type_stat is a repeated float.
  check_float_list_rows<P>("Players", {{21, &P::stats_type_stat, "stats_type_stat"}});
  // Twelve nested-message fields, from 3 up to 48. A varint on any of them must fail with its
  // Players label.
  const std::pair<uint32_t, const char*> messages[] = {
      {3, "death_details"}, {4, "items"}, {5, "stats"}, {19, "pings"}, {20, "ability_stats"},
      {22, "book_rewards"}, {25, "hero_data"}, {27, "accolades"}, {30, "power_up_buffs"},
      {31, "hero_xp_rewards"}, {32, "player_rank_data"}, {48, "player_tracked_stats"}};
  for (auto [number, name] : messages)
    check_label<P>("Players", number, name, Enc().varint(number, 0), "Varint", "LengthDelimited");
  // Every gap from 34 to 47, plus 7, 16, 24 and 49, and a far value, 5000, must be skipped. Only
  // 48 is defined above 33.
  check_unknown_numbers_skipped<P>({7, 16, 24, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46,
                                    47, 49, 5000});
}

TEST(MatchMetadataFields, PlayerParts) {
  // Deaths defines 1, 9 and 12 as int32.
  check_int32_rows<Deaths, int32_t>(
      "Deaths", {{1, &Deaths::game_time_s, "game_time_s"},
                 {9, &Deaths::killer_player_slot, "killer_player_slot"},
                 {12, &Deaths::death_duration_s, "death_duration_s"}});
  // Deaths defines 2 as a float.
  check_float_rows<Deaths>("Deaths", {{2, &Deaths::time_to_kill_s, "time_to_kill_s"}});
  // death_pos and killer_pos, at 10 and 11, are Position messages.
  check_label<Deaths>("Deaths", 10, "death_pos", Enc().varint(10, 0), "Varint", "LengthDelimited");
  check_label<Deaths>("Deaths", 11, "killer_pos", Enc().varint(11, 0), "Varint",
                      "LengthDelimited");
  // 3 to 8 and 13 are not defined in Deaths and must be skipped.
  check_unknown_numbers_skipped<Deaths>({3, 4, 5, 6, 7, 8, 13});
  // Position has exactly three float coordinates, at 1 to 3.
  check_float_rows<Position>("Position", {{1, &Position::x, "x"}, {2, &Position::y, "y"},
                                          {3, &Position::z, "z"}});
  // Items has seven int32 fields, numbered 1 to 7 with no gaps.
  check_int32_rows<Items, int32_t>(
      "Items", {{1, &Items::game_time_s, "game_time_s"}, {2, &Items::item_id, "item_id"},
                {3, &Items::upgrade_id, "upgrade_id"}, {4, &Items::sold_time_s, "sold_time_s"},
                {5, &Items::flags, "flags"}, {6, &Items::imbued_ability_id, "imbued_ability_id"},
                {7, &Items::upgrade_info, "upgrade_info"}});
  check_int32_rows<Ping, int32_t>("Ping", {{1, &Ping::ping_type, "ping_type"},
                                           {2, &Ping::ping_data, "ping_data"},
                                           {3, &Ping::game_time_s, "game_time_s"}});
  check_int32_rows<AbilityStat, int32_t>(
      "AbilityStat", {{1, &AbilityStat::ability_id, "ability_id"},
                      {2, &AbilityStat::ability_value, "ability_value"}});
  check_int32_rows<BookReward, int32_t>("BookReward",
                                        {{1, &BookReward::book_id, "book_id"},
                                         {2, &BookReward::xp_amount, "xp_amount"},
                                         {3, &BookReward::starting_xp, "starting_xp"}});
  check_int32_rows<PlayerAccolade, int32_t>(
      "PlayerAccolade",
      {{1, &PlayerAccolade::accolade_id, "accolade_id"},
       {2, &PlayerAccolade::accolade_stat_value, "accolade_stat_value"},
       {3, &PlayerAccolade::accolade_threshold_achieved, "accolade_threshold_achieved"}});
  check_int32_rows<CMsgHeroXpGrant, int32_t>("CMsgHeroXpGrant",
                                             {{1, &CMsgHeroXpGrant::hero_id, "hero_id"},
                                              {2, &CMsgHeroXpGrant::xp_grant, "xp_grant"},
                                              {3, &CMsgHeroXpGrant::reason, "reason"}});
  check_int32_rows<CMsgTrackedStat, int32_t>(
      "CMsgTrackedStat", {{1, &CMsgTrackedStat::tracked_stat_id, "tracked_stat_id"},
                          {2, &CMsgTrackedStat::tracked_stat_value, "tracked_stat_value"}});
  // xp_grant is a nested message, so a varint on field 1 must fail with HeroXpReward.xp_grant.
  check_label<HeroXpReward>("HeroXpReward", 1, "xp_grant", Enc().varint(1, 0), "Varint",
                            "LengthDelimited");
  // A zero-length value for xp_grant still creates the nested message, so it is present while all
  // of its members stay absent.
  auto reward = decode_message<HeroXpReward>(Enc().bytes(1, "").out);
  ASSERT_TRUE(reward.ok());
  ASSERT_TRUE(reward->xp_grant.has_value());
  EXPECT_FALSE(reward->xp_grant->hero_id || reward->xp_grant->xp_grant || reward->xp_grant->reason);

  check_int32_rows<CMsgPlayerHeroData, int32_t>("CMsgPlayerHeroData",
                                                {{1, &CMsgPlayerHeroData::hero_xp, "hero_xp"}});
  // hero_equips and, below, CMsgEquippedItemList.items lead to the econ items that the other tests
  // nest under a player.
  check_label<CMsgPlayerHeroData>("CMsgPlayerHeroData", 2, "hero_equips", Enc().varint(2, 0),
                                  "Varint", "LengthDelimited");
  check_label<CMsgEquippedItemList>("CMsgEquippedItemList", 1, "items", Enc().varint(1, 0),
                                    "Varint", "LengthDelimited");

  // The type field is labelled "r#type" in error text, while the member is named type.
  check_text_rows<PowerUpBuff>("PowerUpBuff", {{1, &PowerUpBuff::type, "r#type"}});
  check_int32_rows<PowerUpBuff, int32_t>("PowerUpBuff", {{2, &PowerUpBuff::value, "value"}});
  check_bool_rows<PowerUpBuff>("PowerUpBuff", {{3, &PowerUpBuff::is_permanent, "is_permanent"}});
  // pickup_times_s is a repeated int32 and pickup_stat_values a repeated float, so PowerUpBuff
  // uses all five row kinds.
  check_int32_list_rows<PowerUpBuff>("PowerUpBuff",
                                     {{4, &PowerUpBuff::pickup_times_s, "pickup_times_s"}});
  check_float_list_rows<PowerUpBuff>(
      "PowerUpBuff", {{5, &PowerUpBuff::pickup_stat_values, "pickup_stat_values"}});

  using R = CMsgMatchPlayerRankData;
  // Rank data has int32 fields at 1 to 4, 6, 7 and 9.
  check_int32_rows<R, int32_t>(
      "CMsgMatchPlayerRankData",
      {{1, &R::initial_display_rank, "initial_display_rank"},
       {2, &R::initial_flat_progress, "initial_flat_progress"},
       {3, &R::final_flat_progress, "final_flat_progress"},
       {4, &R::desired_progress_change, "desired_progress_change"},
       {6, &R::initial_calibration_games, "initial_calibration_games"},
       {7, &R::initial_demotion_protection_games, "initial_demotion_protection_games"},
       {9, &R::initial_win_streak, "initial_win_streak"}});
  // The one bool field, at 8, sits between int32 fields.
  check_bool_rows<R>("CMsgMatchPlayerRankData",
                     {{8, &R::consumed_demotion_protection, "consumed_demotion_protection"}});
  // 5 is the gap in the rank data's numbering and 10 is just past its end.
  check_unknown_numbers_skipped<R>({5, 10});
}

TEST(MatchMetadataFields, PlayerStats) {
  using S = PlayerStats;
  // Forty-nine int32 counters, 1 to 39 and 42 to 51. Numbers 40 and 41 are left for the two nested
  // lists checked below.
  check_int32_rows<S, int32_t>(
      "PlayerStats",
      {{1, &S::time_stamp_s, "time_stamp_s"}, {2, &S::net_worth, "net_worth"},
       {3, &S::gold_player, "gold_player"}, {4, &S::gold_player_orbs, "gold_player_orbs"},
       {5, &S::gold_lane_creep_orbs, "gold_lane_creep_orbs"},
       {6, &S::gold_neutral_creep_orbs, "gold_neutral_creep_orbs"},
       {7, &S::gold_boss, "gold_boss"}, {8, &S::gold_boss_orb, "gold_boss_orb"},
       {9, &S::gold_treasure, "gold_treasure"}, {10, &S::gold_denied, "gold_denied"},
       {11, &S::gold_death_loss, "gold_death_loss"}, {12, &S::gold_lane_creep, "gold_lane_creep"},
       {13, &S::gold_neutral_creep, "gold_neutral_creep"}, {14, &S::kills, "kills"},
       {15, &S::deaths, "deaths"}, {16, &S::assists, "assists"},
       {17, &S::creep_kills, "creep_kills"}, {18, &S::neutral_kills, "neutral_kills"},
       {19, &S::possible_creeps, "possible_creeps"}, {20, &S::creep_damage, "creep_damage"},
       {21, &S::player_damage, "player_damage"}, {22, &S::neutral_damage, "neutral_damage"},
       {23, &S::boss_damage, "boss_damage"}, {24, &S::denies, "denies"},
       {25, &S::player_healing, "player_healing"}, {26, &S::ability_points, "ability_points"},
       {27, &S::self_healing, "self_healing"},
       {28, &S::player_damage_taken, "player_damage_taken"}, {29, &S::max_health, "max_health"},
       {30, &S::weapon_power, "weapon_power"}, {31, &S::tech_power, "tech_power"},
       {32, &S::shots_hit, "shots_hit"}, {33, &S::shots_missed, "shots_missed"},
       {34, &S::damage_absorbed, "damage_absorbed"},
       {35, &S::absorption_provided, "absorption_provided"},
       {36, &S::hero_bullets_hit, "hero_bullets_hit"},
       {37, &S::hero_bullets_hit_crit, "hero_bullets_hit_crit"},
       {38, &S::heal_prevented, "heal_prevented"}, {39, &S::heal_lost, "heal_lost"},
       {42, &S::damage_mitigated, "damage_mitigated"}, {43, &S::level, "level"},
       {44, &S::player_barriering, "player_barriering"},
       {45, &S::teammate_healing, "teammate_healing"},
       {46, &S::teammate_barriering, "teammate_barriering"}, {47, &S::self_damage, "self_damage"},
       {48, &S::bullet_kills, "bullet_kills"}, {49, &S::melee_kills, "melee_kills"},
       {50, &S::ability_kills, "ability_kills"}, {51, &S::headshot_kills, "headshot_kills"}});
  // gold_sources and custom_user_stats are nested messages inside the snapshot.
  check_label<S>("PlayerStats", 40, "gold_sources", Enc().varint(40, 0), "Varint",
                 "LengthDelimited");
  check_label<S>("PlayerStats", 41, "custom_user_stats", Enc().varint(41, 0), "Varint",
                 "LengthDelimited");
  // 52 is just past the highest field, 51, and 100 is well beyond it.
  check_unknown_numbers_skipped<S>({52, 100});
  // GoldSource has five int32 fields, 1 to 5.
  check_int32_rows<GoldSource, int32_t>("GoldSource", {{1, &GoldSource::source, "source"},
                                                       {2, &GoldSource::kills, "kills"},
                                                       {3, &GoldSource::damage, "damage"},
                                                       {4, &GoldSource::gold, "gold"},
                                                       {5, &GoldSource::gold_orbs, "gold_orbs"}});
  // CustomUserStat starts at 2, so 1 is undefined and must be skipped along with 4.
  check_int32_rows<CustomUserStat, int32_t>("CustomUserStat", {{2, &CustomUserStat::value, "value"},
                                                               {3, &CustomUserStat::id, "id"}});
  check_unknown_numbers_skipped<CustomUserStat>({1, 4});
}

TEST(MatchMetadataFields, EconItems) {
  using I = CsoEconItem;
  // The econ item's int32 fields stop at 9; 15 is style.
  check_int32_rows<I, int32_t>(
      "CsoEconItem", {{2, &I::account_id, "account_id"}, {3, &I::inventory, "inventory"},
                      {4, &I::def_index, "def_index"}, {5, &I::quantity, "quantity"},
                      {6, &I::level, "level"}, {7, &I::quality, "quality"}, {8, &I::flags, "flags"},
                      {9, &I::origin, "origin"}, {15, &I::style, "style"}});
  // id and original_id are the 64-bit fields.
  check_int64_rows<I>("CsoEconItem", {{1, &I::id, "id"}, {16, &I::original_id, "original_id"}});
  // attribute, interior_item and equipped_state are nested messages. A varint on each must fail
  // with the CsoEconItem label.
  for (auto [number, name] : {std::pair<uint32_t, const char*>{12, "attribute"},
                              {13, "interior_item"}, {18, "equipped_state"}})
    check_label<I>("CsoEconItem", number, name, Enc().varint(number, 0), "Varint",
                   "LengthDelimited");
  // 10, 11, 14, 17 and 19 are the numbers between and after the defined ones, and each must be
  // skipped.
  check_unknown_numbers_skipped<I>({10, 11, 14, 17, 19});
  using A = CsoEconItemAttribute;
  check_int32_rows<A, int32_t>("CsoEconItemAttribute",
                               {{1, &A::def_index, "def_index"}, {2, &A::value, "value"}});
  // value_bytes is a bytes field, so a varint there is rejected.
  check_label<A>("CsoEconItemAttribute", 3, "value_bytes", Enc().varint(3, 0), "Varint",
                 "LengthDelimited");
  // An empty value_bytes is present and equals an empty Bytes, instead of being left unset.
  auto empty_bytes = decode_message<A>(Enc().bytes(3, "").out);
  ASSERT_TRUE(empty_bytes.ok());
  EXPECT_EQ(empty_bytes->value_bytes, Bytes{});
  // The equipped state holds just two int32 fields.
  check_int32_rows<CsoEconItemEquipped, int32_t>(
      "CsoEconItemEquipped", {{1, &CsoEconItemEquipped::new_class, "new_class"},
                              {2, &CsoEconItemEquipped::new_slot, "new_slot"}});
}

}  // namespace
}  // namespace quarn::match_metadata
