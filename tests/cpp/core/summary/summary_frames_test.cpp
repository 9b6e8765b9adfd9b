// The summary's lookup tables and names, and the frame builders on inputs that Python cannot
// reach through a replay's roster (two roster rows sharing an account id).
#include <gtest/gtest.h>

#include "core/summary/damage_frames.h"
#include "core/summary/player_frames.h"
#include "core/summary/snapshot_frame.h"

namespace quarn::summary {
namespace {

using match_metadata::Players;
using match_metadata::PlayerStats;

// The table keys each Steam ID by its low 32 bits. same_account differs from first only above bit
// 32, so it replaces first. nullopt, 0 and 1 << 32 have no low bits and add nothing.
// 76561197960265729ull is found under account 1.
TEST(SummaryAccounts, RosterRowsWithoutAccountBitsAddNothingAndLaterRowsReplace) {
  const uint64_t first = 76561197966986733ull;
  const uint64_t same_account = first + (uint64_t{1} << 32);
  const std::vector<std::optional<uint64_t>> roster = {
      first, std::nullopt, 0, uint64_t{1} << 32, 76561197960265729ull, same_account};
  const AccountSteamIds ids = account_steam_ids(roster);
  EXPECT_EQ(ids.find(static_cast<uint32_t>(first)), same_account);
  EXPECT_EQ(ids.find(1u), 76561197960265729ull);
  EXPECT_EQ(ids.find(0u), std::nullopt);
  EXPECT_EQ(ids.find(std::optional<int32_t>()), std::nullopt);
  EXPECT_TRUE(account_steam_ids(std::vector<std::optional<uint64_t>>{0, std::nullopt}).empty());
}

// When a key repeats, the last pair wins: slot 3 ends at 32, slot 1 at 11. A signed lookup of −1
// is taken as 0xFFFFFFFF.
TEST(SummaryAccounts, TableKeepsTheLastValueOfEachKey) {
  const SlotHeroIds heroes({{3, 30}, {1, 10}, {3, 31}, {2, 20}, {3, 32}, {1, 11}});
  EXPECT_EQ(heroes.find(1u), 11u);
  EXPECT_EQ(heroes.find(2u), 20u);
  EXPECT_EQ(heroes.find(3u), 32u);
  EXPECT_EQ(heroes.find(4u), std::nullopt);
  // Account ids are unsigned: a recorded id above 2^31 is found by its 32 bits.
  const AccountSteamIds ids({{0xFFFFFFFFu, 7}});
  EXPECT_EQ(ids.find(std::optional<int32_t>(-1)), 7u);
}

// The first code point must be uppercase, which includes non-letters such as Ⅻ and characters
// outside the basic plane. Titlecase, lowercase, digits, underscore, punctuation and the empty
// string are refused. A later underscore also refuses the name.
TEST(SummaryNames, CategoryNamesStartUppercaseWithoutUnderscore) {
  const std::pair<const char*, bool> cases[] = {
      {"Bullet", true},        {"Bullet_Damage", false}, {"bullet", false},
      {"\xc3\x89" "clair", true},  // É
      {"", false},             {"_Bullet", false},       {"1st", false},
      {"\xce\xa9mega", true},   // Ω
      {"\xcf\x89mega", false},  // ω
      {"\xe2\x85\xab", true},   // Ⅻ, uppercase without being a letter of category Lu
      {"\xc7\x85", false},      // ǅ, titlecase
      {"\xf0\x9d\x90\x80", true},  // mathematical bold A
      {"Z", true},             {"[", false},             {"@", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(is_category_name(name), expected) << name;
}

// Values without a name print as "unknown_" followed by the decimal value, negative values
// included. For gold sources this covers 0 and 14 on either side of the named range.
TEST(SummaryNames, EnumNamesAndUnknownValues) {
  const std::pair<int32_t, const char*> stats[] = {
      {0, "damage"}, {1, "healing"},  {2, "heal_prevented"}, {3, "mitigated"},
      {4, "lethal"}, {5, "regen"},    {6, "unknown_6"},      {-1, "unknown_-1"}};
  for (const auto& [value, name] : stats) EXPECT_EQ(damage_stat_type_name(value), name);
  const std::pair<int32_t, const char*> gold[] = {
      {1, "k_ePlayers"},        {3, "k_eNeutrals"},           {12, "k_eBreakable"},
      {13, "k_eItemGooseEgg"},  {0, "unknown_0"},             {14, "unknown_14"},
      {-2, "unknown_-2"},       {9, "k_eAbilityAssassinate"}, {11, "k_eItemCultistSacrifice"}};
  for (const auto& [value, name] : gold) EXPECT_EQ(gold_source_name(value), name);
}

// A's records are pushed as 120, 60, 120, with kills set to each record's index (0, 1, 2). The
// frame orders rows by time, and at equal times by player order. A's second record at 120 (kills
// 2) is dropped, so the 120 row shows kills 0.
TEST(SummarySnapshots, PlayersInterleaveByTimeAndRepeatedTimesKeepTheFirstRecord) {
  // A has 60 and 120, B only 60: A@60, B@60, A@120.
  std::vector<Players> players(2);
  for (int32_t time : {120, 60, 120}) {
    PlayerStats stats;
    stats.time_stamp_s = time;
    stats.kills = static_cast<int32_t>(players[0].stats.size());
    players[0].stats.push_back(stats);
  }
  PlayerStats b;
  b.time_stamp_s = 60;
  b.kills = 7;
  players[1].stats.push_back(b);
  const auto frame = build_summary_snapshots_frame(players, AccountSteamIds());
  ASSERT_TRUE(frame.ok());
  ASSERT_EQ(frame->width(), 53u);
  ASSERT_EQ(frame->height(), 3);
  const frame::Column& times = *frame->find("snapshot_time_s");
  const frame::Column& kills = *frame->find("kills");
  const std::pair<uint32_t, uint32_t> expected[] = {{60, 1}, {60, 7}, {120, 0}};
  for (int64_t row = 0; row < 3; ++row) {
    EXPECT_EQ(times.value<uint32_t>(row), expected[row].first);
    EXPECT_EQ(kills.value<uint32_t>(row), expected[row].second);
  }
}

// A frame with only a damage column cannot become a healing frame; the error names
// interval_start_s.
TEST(SummaryDamage, HealingFrameRefusesADamageFrameWithoutItsColumns) {
  const auto damage = frame::Frame::make({{"damage", frame::empty_column(frame::DataType::UInt32)}});
  ASSERT_TRUE(damage.ok());
  const auto healing = healing_frame_from_damage(*damage);
  ASSERT_FALSE(healing.ok());
  EXPECT_EQ(healing.error().message, "not found: interval_start_s");
}

}  // namespace
}  // namespace quarn::summary
