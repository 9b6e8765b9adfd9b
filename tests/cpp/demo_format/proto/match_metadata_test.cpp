// The post-match metadata as a whole: nesting, merges, error context through every level, the
// entry points that take an already-read key, and the budget that bounds nested econ items.
#include <gtest/gtest.h>

#include <set>

#include "demo_format/proto/match_info_messages.h"
#include "proto_encoder.h"

namespace quarn::match_metadata {
namespace {

using testing::Enc;

// Every error display starts with this text; the expected strings add the field path and
// description after it.
const std::string kPrefix = "failed to decode Protobuf message: ";

// Wraps a MatchInfo payload the way the post-match details carry it.
Enc contents(const Enc& match_info) { return Enc().varint(1, 7).message(2, match_info).bytes(3, "z"); }

// Turns success into "<ok>", so one EXPECT_EQ can check for both success and an exact error text.
std::string error_of(const Enc& match_info) {
  auto r = decode_match_metadata_contents(contents(match_info).out);
  return r.ok() ? "<ok>" : r.error().display();
}

// Puts the fields into one player entry, at MatchInfo field 4.
Enc player(const Enc& fields) { return Enc().message(4, fields); }
// Nests the item as players[0].hero_data (25), then hero_equips (2), then items[0] (1). That is
// the path the econ tests read back.
Enc item_in_player(const Enc& item) {
  return player(Enc().message(25, Enc().message(2, Enc().message(1, item))));
}

// An empty MatchInfo payload is still present. Its scalars and nested messages stay unset and its
// lists stay empty.
TEST(MatchMetadata, EmptyPayloadsGiveEmptyRecords) {
  auto r = decode_match_metadata_contents(contents(Enc()).out);
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->match_info.has_value());
  const MatchInfo& m = *r->match_info;
  EXPECT_FALSE(m.duration_s || m.match_id || m.match_paths || m.damage_matrix);
  EXPECT_TRUE(m.players.empty() && m.objectives.empty() && m.team_score.empty() &&
              m.extra_messages.empty());

  // Without field 2, match_info is absent; fields 1 and 3 alone do not create it.
  auto none = decode_match_metadata_contents(Enc().varint(1, 1).out);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->match_info.has_value());

  // The second player holds one empty stats snapshot and one empty death entry. Each empty message
  // still adds one default element.
  auto p = decode_match_metadata_contents(
      contents(Enc().message(4, Enc()).message(4, Enc().message(5, Enc()).message(3, Enc()))).out);
  ASSERT_TRUE(p.ok());
  ASSERT_EQ(p->match_info->players.size(), 2u);
  EXPECT_FALSE(p->match_info->players[0].account_id.has_value());
  ASSERT_EQ(p->match_info->players[1].stats.size(), 1u);
  EXPECT_FALSE(p->match_info->players[1].stats[0].kills.has_value());
  EXPECT_TRUE(p->match_info->players[1].stats[0].gold_sources.empty());
  EXPECT_FALSE(p->match_info->players[1].death_details[0].death_pos.has_value());
}

TEST(MatchMetadata, NestedRecordsKeepWireOrderAndMerge) {
  // duration_s gets 2^32+5; as an int32 it keeps the low 32 bits, which gives 5. match_id keeps
  // 2^40 as a 64-bit value. team_score gets packed 1,2 then unpacked 3, which gives {1,2,3}. The
  // second match_paths message merges into the first: its version 2 replaces 1, and its path is
  // appended.
  Enc info = Enc()
                 .varint(1, (1ull << 32) + 5)
                 .varint(6, 1ull << 40)
                 .packed(28, {1, 2}).varint(28, 3)
                 .message(12, Enc().varint(1, 1).message(5, Enc().varint(1, 0).packed(6, {1, 2})))
                 .message(12, Enc().varint(1, 2).message(5, Enc().varint(1, 1)))
                 .message(13, Enc()
                                  .message(1, Enc().varint(1, 3).message(
                                                  2, Enc().varint(4, 0).message(
                                                         2, Enc().varint(1, 4).packed(2, {10, 20}))))
                                  .packed(2, {60, 120})
                                  .message(3, Enc().varint(1, 1).bytes(2, "a"))
                                  .message(3, Enc().varint(1, 2).bytes(2, "b")))
                 .message(29, Enc().varint(1, 1).varint(2, 10))
                 .message(29, Enc().varint(1, 2))
                 .message(30, Enc().varint(1, 2).message(2, Enc().varint(1, 9)))
                 .message(33, Enc().varint(1, 300).varint(2, 3))
                 .message(37, Enc().varint(1, 5).bytes(2, "\x01\x02").varint(3, 1ull << 60)
                                  .varint(4, 1))
                 .varint(20, 0);
  auto r = decode_match_metadata_contents(contents(info).out);
  ASSERT_TRUE(r.ok()) << r.error().display();
  const MatchInfo& m = *r->match_info;
  EXPECT_EQ(m.duration_s, 5);
  EXPECT_EQ(m.match_id, 1ull << 40);
  EXPECT_EQ(m.team_score, (std::vector<int32_t>{1, 2, 3}));
  // Field 20 sent as 0 makes the bool present and false, not absent.
  EXPECT_EQ(m.is_high_skill_range_parties, false);
  ASSERT_TRUE(m.match_paths.has_value());
  // version comes from the second match_paths message, while paths holds one entry from each
  // message.
  EXPECT_EQ(m.match_paths->version, 2);
  ASSERT_EQ(m.match_paths->paths.size(), 2u);
  EXPECT_EQ(m.match_paths->paths[0].x_pos, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(m.match_paths->paths[1].player_slot, 1);
  const auto& matrix = *m.damage_matrix;
  EXPECT_EQ(matrix.sample_time_s, (std::vector<int32_t>{60, 120}));
  // .at() is used because a missing element would otherwise be read out of range.
  EXPECT_EQ(matrix.damage_dealers.at(0).dealer_player_slot, 3);
  const auto& source = matrix.damage_dealers[0].damage_sources.at(0);
  EXPECT_EQ(source.source_details_index, 0);
  EXPECT_EQ(source.damage_to_players.at(0).target_player_slot, 4);
  EXPECT_EQ(source.damage_to_players[0].damage, (std::vector<int32_t>{10, 20}));
  EXPECT_EQ(matrix.source_details->stat_type, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(matrix.source_details->source_name, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(m.match_tracked_stats.size(), 2u);
  EXPECT_EQ(m.match_tracked_stats[0].tracked_stat_value, 10);
  EXPECT_EQ(m.match_tracked_stats[1].tracked_stat_id, 2);
  EXPECT_EQ(m.teams.at(0).team_tracked_stats.at(0).tracked_stat_id, 9);
  EXPECT_EQ(m.street_brawl_rounds.at(0).round_duration_s, 300);
  EXPECT_EQ(m.extra_messages.at(0).msg_key, 1ull << 60);
  EXPECT_EQ(m.extra_messages[0].contents, (Bytes{1, 2}));
}

TEST(MatchMetadata, RepeatedTopLevelMessagesMerge) {
  // match_info twice: the second merges into the first.
  Enc two = Enc()
                .message(2, Enc().varint(1, 10).message(4, Enc().varint(1, 1)))
                .message(2, Enc().varint(2, 1).message(4, Enc().varint(1, 2)).varint(1, 11));
  auto r = decode_match_metadata_contents(two.out);
  ASSERT_TRUE(r.ok());
  // duration_s is sent as 10 and then 11, so the last value wins. match_outcome is only in the
  // second message, and it survives the merge.
  EXPECT_EQ(r->match_info->duration_s, 11);
  EXPECT_EQ(r->match_info->match_outcome, 1);
  // players is appended across both match_info messages, not replaced.
  ASSERT_EQ(r->match_info->players.size(), 2u);
  EXPECT_EQ(r->match_info->players[1].account_id, 2);
}

TEST(MatchMetadata, PlayerRecords) {
  // Deaths sends death_pos twice, first {x 1, y 2} then {y 5}, so they merge to x 1, y 5. The
  // undefined field 5 in Deaths is skipped. kills is sent as 1 then 2. The second gold source is
  // empty. Field 1 of the custom user stat is undefined and skipped. stats_type_stat mixes packed
  // and single floats.
  Enc p = Enc()
              .varint(1, 123456)
              .message(3, Enc().varint(1, 100).float32(2, 1.5f).varint(9, 3)
                              .message(10, Enc().float32(1, 1).float32(2, 2))
                              .message(10, Enc().float32(2, 5))
                              .message(11, Enc().float32(3, 7))
                              .varint(12, 15).varint(5, 1))
              .message(4, Enc().varint(2, 715762406).varint(6, 1))
              .message(5, Enc().varint(14, 1).varint(14, 2)
                              .message(40, Enc().varint(1, 1).varint(4, 50))
                              .message(40, Enc())
                              .message(41, Enc().varint(1, 99).varint(2, 5).varint(3, 6)))
              .packed_floats(21, {1, 2}).float32(21, 3)
              .message(25, Enc().varint(1, 1000).message(2, Enc().message(1, Enc().varint(4, 7))))
              .message(30, Enc().bytes(1, "speed").packed(4, {1, 2}).packed_floats(5, {0.5f}))
              .message(31, Enc().message(1, Enc()))
              .message(32, Enc().varint(8, 0).varint(5, 3))
              .message(48, Enc().varint(1, 1)).message(48, Enc().varint(1, 2));
  auto r = decode_match_metadata_contents(contents(player(p)).out);
  ASSERT_TRUE(r.ok()) << r.error().display();
  const Players& pl = r->match_info->players.at(0);
  EXPECT_EQ(pl.account_id, 123456);
  const Deaths& d = pl.death_details.at(0);
  EXPECT_EQ(d.time_to_kill_s, 1.5f);
  EXPECT_EQ(d.death_pos->x, 1.0f);
  // y comes from the second death_pos message; x survives from the first because that message did
  // not send it.
  EXPECT_EQ(d.death_pos->y, 5.0f);
  EXPECT_EQ(d.killer_pos->z, 7.0f);
  EXPECT_FALSE(d.killer_pos->x.has_value());
  EXPECT_EQ(d.death_duration_s, 15);
  EXPECT_EQ(pl.items.at(0).item_id, 715762406);
  const PlayerStats& s = pl.stats.at(0);
  EXPECT_EQ(s.kills, 2);
  ASSERT_EQ(s.gold_sources.size(), 2u);
  EXPECT_EQ(s.gold_sources[0].gold, 50);
  // The empty gold source adds an element whose members are all absent.
  EXPECT_FALSE(s.gold_sources[1].source.has_value());
  EXPECT_EQ(s.custom_user_stats.at(0).value, 5);
  EXPECT_EQ(s.custom_user_stats[0].id, 6);
  // Packed {1, 2} and then a single 3 combine in wire order.
  EXPECT_EQ(pl.stats_type_stat, (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(pl.hero_data->hero_xp, 1000);
  EXPECT_EQ(pl.hero_data->hero_equips->items.at(0).def_index, 7);
  EXPECT_EQ(pl.power_up_buffs.at(0).type, "speed");
  EXPECT_EQ(pl.power_up_buffs[0].pickup_times_s, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(pl.power_up_buffs[0].pickup_stat_values, (std::vector<float>{0.5f}));
  ASSERT_TRUE(pl.hero_xp_rewards.at(0).xp_grant.has_value());
  // The empty xp_grant message makes xp_grant present, but none of its own members.
  EXPECT_FALSE(pl.hero_xp_rewards[0].xp_grant->xp_grant.has_value());
  // Field 8 sent as 0 makes the bool present and false. The undefined field 5 next to it is
  // skipped.
  EXPECT_EQ(pl.player_rank_data->consumed_demotion_protection, false);
  ASSERT_EQ(pl.player_tracked_stats.size(), 2u);
  EXPECT_EQ(pl.player_tracked_stats[1].tracked_stat_id, 2);
}

TEST(MatchMetadata, ErrorContextThroughEveryLevel) {
  struct Case {
    const char* what;
    Enc info;
    std::string expected;
  };
  // Every player-level path ends with these two labels, player entry first.
  const std::string top = "MatchInfo.players: CMsgMatchMetaDataContents.match_info: ";
  // Each case breaks one value at a different depth. The expected path lists message.field from
  // the innermost outward. Errors in a length or key are labelled only by the enclosing fields,
  // with no entry for the message being read.
  const Case cases[] = {
      {"damage as fixed32",
       Enc().message(13, Enc().message(1, Enc().message(2, Enc().message(2, Enc().fixed32(2, 0))))),
       "DamageToPlayer.damage: DamageSource.damage_to_players: DamageDealer.damage_sources: "
       "CMsgMatchPlayerDamageMatrix.damage_dealers: MatchInfo.damage_matrix: "
       "CMsgMatchMetaDataContents.match_info: invalid wire type: ThirtyTwoBit (expected Varint)"},
      {"interval_s as varint", Enc().message(12, Enc().varint(2, 1)),
       "CMsgMatchPlayerPathsData.interval_s: MatchInfo.match_paths: "
       "CMsgMatchMetaDataContents.match_info: invalid wire type: Varint (expected ThirtyTwoBit)"},
      {"source_name not UTF-8", Enc().message(13, Enc().message(3, Enc().bytes(2, "\xFF"))),
       "SourceDetails.source_name: CMsgMatchPlayerDamageMatrix.source_details: "
       "MatchInfo.damage_matrix: CMsgMatchMetaDataContents.match_info: invalid string value: "
       "data is not UTF-8 encoded"},
      {"stats_type_stat as varint", player(Enc().varint(21, 1)),
       "Players.stats_type_stat: " + top + "invalid wire type: Varint (expected ThirtyTwoBit)"},
      {"power-up type not UTF-8", player(Enc().message(30, Enc().bytes(1, "\xC3"))),
       "PowerUpBuff.r#type: Players.power_up_buffs: " + top +
           "invalid string value: data is not UTF-8 encoded"},
      {"position coordinate as varint",
       player(Enc().message(3, Enc().message(11, Enc().varint(2, 0)))),
       "Position.y: Deaths.killer_pos: Players.death_details: " + top +
           "invalid wire type: Varint (expected ThirtyTwoBit)"},
      {"tracked stat as fixed64", player(Enc().message(48, Enc().fixed64(2, 0))),
       "CMsgTrackedStat.tracked_stat_value: Players.player_tracked_stats: " + top +
           "invalid wire type: SixtyFourBit (expected Varint)"},
      {"team tracked stat", Enc().message(30, Enc().message(2, Enc().bytes(1, ""))),
       "CMsgTrackedStat.tracked_stat_id: Teams.team_tracked_stats: MatchInfo.teams: "
       "CMsgMatchMetaDataContents.match_info: invalid wire type: LengthDelimited (expected "
       "Varint)"},
      {"time_stamp_s as fixed32", player(Enc().message(5, Enc().fixed32(1, 0))),
       "PlayerStats.time_stamp_s: Players.stats: " + top +
           "invalid wire type: ThirtyTwoBit (expected Varint)"},
      {"gold source value runs past its range",
       player(Enc().message(5, Enc().message(40, Enc().key(4, 0)))),
       "PlayerStats.gold_sources: Players.stats: " + top + "delimited length exceeded"},
      {"custom user stat", player(Enc().message(5, Enc().message(41, Enc().fixed32(3, 0)))),
       "CustomUserStat.id: PlayerStats.custom_user_stats: Players.stats: " + top +
           "invalid wire type: ThirtyTwoBit (expected Varint)"},
      {"key error inside a snapshot", player(Enc().message(5, Enc().raw({0x00}))),
       "Players.stats: " + top + "invalid tag value: 0"},
      {"econ attribute", item_in_player(Enc().message(12, Enc().varint(3, 1))),
       "CsoEconItemAttribute.value_bytes: CsoEconItem.attribute: CMsgEquippedItemList.items: "
       "CMsgPlayerHeroData.hero_equips: Players.hero_data: " + top +
           "invalid wire type: Varint (expected LengthDelimited)"},
      {"econ equip state", item_in_player(Enc().message(13, Enc().message(18, Enc().fixed32(2, 0)))),
       "CsoEconItemEquipped.new_slot: CsoEconItem.equipped_state: CsoEconItem.interior_item: "
       "CMsgEquippedItemList.items: CMsgPlayerHeroData.hero_equips: Players.hero_data: " + top +
           "invalid wire type: ThirtyTwoBit (expected Varint)"},
      {"hero xp grant", player(Enc().message(31, Enc().message(1, Enc().fixed32(3, 0)))),
       "CMsgHeroXpGrant.reason: HeroXpReward.xp_grant: Players.hero_xp_rewards: " + top +
           "invalid wire type: ThirtyTwoBit (expected Varint)"},
      {"objectives element too long", Enc().key(11, 2).raw_varint(100),
       "MatchInfo.objectives: CMsgMatchMetaDataContents.match_info: buffer underflow"},
      {"unknown field cut", Enc().key(7, 2).raw_varint(100),
       "CMsgMatchMetaDataContents.match_info: buffer underflow"},
      {"lone end group in a path", Enc().message(12, Enc().message(5, Enc().key(8, 4))),
       "CMsgMatchPlayerPathsData.paths: MatchInfo.match_paths: "
       "CMsgMatchMetaDataContents.match_info: unexpected end group tag"},
  };
  // The case name is streamed so a failure says which case broke.
  for (const Case& c : cases) EXPECT_EQ(error_of(c.info), kPrefix + c.expected) << c.what;

  // The same value cut by the end of the whole input fails inside the gold source.
  Enc cut = Enc().message(
      2, player(Enc().message(5, Enc().message(40, Enc().key(4, 0).raw({0x80})))));
  // Unlike the gold source case in the table, where the value was absent and the error stopped at
  // PlayerStats.gold_sources, a started but cut varint is reported under GoldSource.gold.
  auto r = decode_match_metadata_contents(cut.out);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(),
            kPrefix + "GoldSource.gold: PlayerStats.gold_sources: Players.stats: " + top +
                "invalid varint");
}

TEST(MatchMetadata, EntryPointsTakeAnAlreadyReadKey) {
  // decode_match_info: the key is read by the caller, the cursor stands at the value.
  Enc value = Enc().raw_varint(42).raw({0xAA});
  // The cursor starts at the value 42, and one trailing byte follows it.
  proto::WireCursor in(value.out);
  MatchInfo info;
  ASSERT_TRUE(decode_match_info(info, 3, WireType::Varint, in).ok());
  EXPECT_EQ(info.winning_team, 42);
  // Only the value was consumed; the trailing 0xAA is left for the caller.
  EXPECT_EQ(in.remaining(), 1u);
  // A fresh cursor is needed because the first one has already moved past the value.
  proto::WireCursor in2(value.out);
  auto wrong = decode_match_info(info, 3, WireType::ThirtyTwoBit, in2);
  ASSERT_FALSE(wrong.ok());
  // Called directly, the error carries only the MatchInfo.winning_team label, with no enclosing
  // context.
  EXPECT_EQ(wrong.error().display(),
            kPrefix + "MatchInfo.winning_team: invalid wire type: ThirtyTwoBit (expected Varint)");

  Players p;
  // A length of 2 covers the key and value of game_time_s 9, so field 3 adds one death entry.
  Enc deaths = Enc().raw_varint(2).varint(1, 9);
  proto::WireCursor in3(deaths.out);
  ASSERT_TRUE(decode_match_players(p, 3, WireType::LengthDelimited, in3).ok());
  EXPECT_EQ(p.death_details.at(0).game_time_s, 9);

  CsoEconItem item;
  // id keeps all of 2^40+1 as a 64-bit value.
  Enc id = Enc().raw_varint((1ull << 40) + 1);
  proto::WireCursor in4(id.out);
  ASSERT_TRUE(decode_econ_item(item, 1, WireType::Varint, in4, 95).ok());
  EXPECT_EQ(item.id, (1ull << 40) + 1);
  // account_id is int32, so 2^32+1 keeps only the low 32 bits, which gives 1.
  Enc account = Enc().raw_varint((1ull << 32) + 1);
  proto::WireCursor in5(account.out);
  ASSERT_TRUE(decode_econ_item(item, 2, WireType::Varint, in5, 95).ok());
  EXPECT_EQ(item.account_id, 1);
  Enc unknown = Enc().raw_varint(5);
  proto::WireCursor in6(unknown.out);
  // The last argument is the remaining depth budget. At 0, even skipping the undefined field 10
  // fails with recursion limit reached.
  EXPECT_EQ(decode_econ_item(item, 10, WireType::Varint, in6, 0).error().display(),
            kPrefix + "recursion limit reached");

  // decode_player_stats: length errors carry no PlayerStats entry.
  Enc stats = Enc().raw_varint(2).varint(14, 4);
  proto::WireCursor in7(stats.out);
  auto s = decode_player_stats(in7);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->kills, 4);
  // The length 9 promises more bytes than remain, which gives buffer underflow.
  Enc too_long = Enc().raw_varint(9).varint(14, 4);
  proto::WireCursor in8(too_long.out);
  EXPECT_EQ(decode_player_stats(in8).error().display(), kPrefix + "buffer underflow");
  // The length 1 covers only the key, so reading the value 5 would pass the end of the message.
  Enc past_end = Enc().raw_varint(1).key(14, 0).raw({5});
  proto::WireCursor in9(past_end.out);
  EXPECT_EQ(decode_player_stats(in9).error().display(), kPrefix + "delimited length exceeded");

  // decode_tracked_stats appends only what decoded.
  std::vector<CMsgTrackedStat> list;
  Enc good = Enc().raw_varint(2).varint(1, 3);
  proto::WireCursor in10(good.out);
  // The budget 99 is passed through, like the budget given to decode_econ_item.
  ASSERT_TRUE(decode_tracked_stats(WireType::LengthDelimited, list, in10, 99).ok());
  Enc bad = Enc().raw_varint(2).fixed32(1, 0);
  proto::WireCursor in11(bad.out);
  // The fixed32 on the stat id fails, and the failed entry is not appended.
  EXPECT_FALSE(decode_tracked_stats(WireType::LengthDelimited, list, in11, 99).ok());
  proto::WireCursor in12(good.out);
  // A non-length-delimited wire type is rejected before anything is read.
  EXPECT_EQ(decode_tracked_stats(WireType::Varint, list, in12, 99).error().display(),
            kPrefix + "invalid wire type: Varint (expected LengthDelimited)");
  // Only the first call's entry remains, so failures leave the list unchanged.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].tracked_stat_id, 3);

  Position pos;
  // The length 10 covers two float fields of 5 bytes each (a key plus 4 bytes); the second
  // message's length 5 covers one.
  Enc first = Enc().raw_varint(10).float32(1, 1).float32(2, 2);
  Enc second = Enc().raw_varint(5).float32(2, 3);
  proto::WireCursor in13(first.out), in14(second.out);
  ASSERT_TRUE(decode_position(WireType::LengthDelimited, pos, in13).ok());
  ASSERT_TRUE(decode_position(WireType::LengthDelimited, pos, in14).ok());
  EXPECT_EQ(pos.x, 1.0f);
  // The second call merges into the same Position: y is replaced by 3, x from the first call
  // stays, and z was never sent.
  EXPECT_EQ(pos.y, 3.0f);
  EXPECT_FALSE(pos.z.has_value());
}

// Wraps the deepest payload nested times. Each wrapper sets def_index to i and puts the previous
// item in interior_item, so the outermost item has def_index nested-1.
Enc item_chain(int nested, const Enc& deepest) {
  Enc item = deepest;
  for (int i = 0; i < nested; ++i) item = Enc().varint(4, i).message(13, item);
  return item;
}

TEST(MatchMetadata, EconItemNestingIsBoundedByTheBudget) {
  // The top item and 95 nested ones decode while the deepest holds only scalars.
  auto ok = decode_match_metadata_contents(
      contents(item_in_player(item_chain(95, Enc().varint(1, 77).varint(15, 3)))).out);
  ASSERT_TRUE(ok.ok()) << ok.error().display();
  const CsoEconItem* item = &ok->match_info->players[0].hero_data->hero_equips->items[0];
  int depth = 0;
  // Counts interior_item links down to the innermost item.
  while (item->interior_item) {
    item = &*item->interior_item;
    ++depth;
  }
  EXPECT_EQ(depth, 95);
  EXPECT_EQ(item->id, 77u);
  EXPECT_EQ(item->style, 3);

  // Each variant asks the deepest item for one more level: another interior_item, an attribute, an
  // equipped_state, or the skip of undefined field 10. All of these must hit the budget.
  for (const Enc& deepest : {Enc().message(13, Enc()), Enc().message(12, Enc()),
                             Enc().message(18, Enc()), Enc().varint(10, 1)}) {
    auto r = decode_match_metadata_contents(contents(item_in_player(item_chain(95, deepest))).out);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().description(), "recursion limit reached");
  }
  auto r = decode_match_metadata_contents(
      contents(item_in_player(item_chain(95, Enc().message(13, Enc())))).out);
  // The innermost stack entry is the last interior_item that was opened.
  EXPECT_STREQ(r.error().stack()[0].message, "CsoEconItem");
  EXPECT_STREQ(r.error().stack()[0].field, "interior_item");
  // 96 interior_item entries, then the five levels above the item.
  EXPECT_EQ(r.error().stack().size(), 96u + 5u);

  // Far deeper than the budget fails the same way, without exhausting the stack.
  auto deep = decode_match_metadata_contents(
      contents(item_in_player(item_chain(3000, Enc()))).out);
  // 3000 levels stop at the budget, not at the end of the data.
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().description(), "recursion limit reached");

  // Two interior items merge: scalars replaced, attributes appended.
  auto merged = decode_match_metadata_contents(
      contents(item_in_player(Enc()
                                  .message(13, Enc().varint(4, 1).varint(5, 2)
                                                   .message(12, Enc().varint(1, 1)))
                                  .message(13, Enc().varint(4, 3).message(12, Enc().varint(1, 2)))))
          .out);
  ASSERT_TRUE(merged.ok());
  const CsoEconItem& inner =
      *merged->match_info->players[0].hero_data->hero_equips->items[0].interior_item;
  // The second interior_item replaces def_index 1 with 3, keeps quantity 2 from the first, and
  // appends its attribute after the first one.
  EXPECT_EQ(inner.def_index, 3);
  EXPECT_EQ(inner.quantity, 2);
  ASSERT_EQ(inner.attribute.size(), 2u);
  EXPECT_EQ(inner.attribute[1].def_index, 2);

  // Copying the outer item copies the nested interior_item too, so the copy's nested item is at a
  // different address.
  CsoEconItem copy = merged->match_info->players[0].hero_data->hero_equips->items[0];
  EXPECT_EQ(copy.interior_item->def_index, 3);
  EXPECT_NE(&*copy.interior_item, &inner);
}

TEST(MatchMetadata, SkippedGroupsAreBoundedAtEveryLevel) {
  // Builds depth start-group keys (wire type 3) on field 7, a varint, then depth end-group keys
  // (wire type 4). Field 7 is undefined in both MatchInfo and Players.
  auto groups = [](int depth) {
    Enc g;
    for (int i = 0; i < depth; ++i) g.key(7, 3);
    g.varint(1, 1);
    for (int i = 0; i < depth; ++i) g.key(7, 4);
    return g;
  };
  // MatchInfo skips with 99, Players with 98.
  EXPECT_EQ(error_of(groups(98)), "<ok>");
  // One more group crosses the limit. The error carries only the labels of the enclosing fields.
  EXPECT_EQ(error_of(groups(99)),
            kPrefix + "CMsgMatchMetaDataContents.match_info: recursion limit reached");
  // Inside a player entry, one level is already used, so the limit comes one group sooner.
  EXPECT_EQ(error_of(player(groups(97))), "<ok>");
  EXPECT_EQ(error_of(player(groups(98))),
            kPrefix + "MatchInfo.players: CMsgMatchMetaDataContents.match_info: recursion limit "
                      "reached");
}

TEST(MatchMetadata, TruncationAtEveryByte) {
  // Covers varints, a 64-bit id, packed and single lists, floats, strings, bytes, and an econ item
  // nested inside another.
  Enc info = Enc()
                 .varint(1, 1800)
                 .varint(6, 1ull << 33)
                 .message(4, Enc().varint(1, 5)
                                 .message(3, Enc().message(10, Enc().float32(1, 1)))
                                 .message(5, Enc().varint(1, 60).message(40, Enc().varint(4, 9)))
                                 .packed_floats(21, {1})
                                 .message(25, Enc().message(2, Enc().message(
                                                                  1, Enc().varint(1, 3).message(
                                                                         13, Enc().varint(2, 1)))))
                                 .message(30, Enc().bytes(1, "x")))
                 .message(11, Enc().varint(1, 2))
                 .message(12, Enc().float32(2, 0.5f).message(5, Enc().packed(6, {1, 300})))
                 .message(13, Enc().packed(2, {1}).message(3, Enc().bytes(2, "src")))
                 .packed(28, {4, 5})
                 .message(37, Enc().bytes(2, "raw"));
  // Three top-level fields: varint 1, then match_info, then bytes "z".
  Enc whole = contents(info);
  std::set<size_t> boundaries = {0, 2};  // after the top-level varint field
  // The trailing field is a key, a length and one byte, so it takes the last 3 bytes.
  boundaries.insert(whole.out.size() - 3);  // before the trailing unknown bytes field
  boundaries.insert(whole.out.size());
  const std::set<std::string> descriptions = {"invalid varint", "buffer underflow",
                                              "delimited length exceeded"};
  // Each prefix shorter than the whole input must fail unless it ends on a top-level field
  // boundary. Any cut inside match_info breaks its length prefix.
  for (size_t n = 0; n < whole.out.size(); ++n) {
    std::vector<uint8_t> cut(whole.out.begin(), whole.out.begin() + n);
    auto r = decode_match_metadata_contents(cut);
    EXPECT_EQ(r.ok(), boundaries.count(n) == 1) << n;
    if (!r.ok()) {
      // A failure must be a short varint, an underflow, or a length overrun, never another kind of
      // error.
      EXPECT_EQ(descriptions.count(r.error().description()), 1u) << r.error().display();
    }
  }
  auto full = decode_match_metadata_contents(whole.out);
  ASSERT_TRUE(full.ok()) << full.error().display();
  // The value nested deepest, the interior item's account_id, survives a full decode.
  EXPECT_EQ(full->match_info->players[0].hero_data->hero_equips->items[0].interior_item->account_id,
            1);
}

}  // namespace
}  // namespace quarn::match_metadata
