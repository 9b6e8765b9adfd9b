/*
 * Tests the user message decoders with bodies built by the test encoder. The damage and
 * hero-killed messages get every listed field, plus unlisted ones that must be skipped, and the
 * smaller messages get one pass each. A final batch checks error text, where a nested vector field
 * comes before the enclosing member.
 */
#include "demo_format/proto/user_messages.h"

#include <gtest/gtest.h>

#include "proto_encoder.h"

namespace quarn {
namespace {

using testing::Enc;

const std::string kPrefix = "failed to decode Protobuf message: ";

TEST(DamageMessage, DecodesEveryFieldAndSkipsThirty) {
  Enc body;
  const int ints[] = {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 29,
                      31};
  // Each integer field gets ten times its number, so field 6 reads back as entindex_victim 60.
  for (int n : ints) body.varint(n, n * 10);
  // Field 13, flags, holds (1 << 40) + 3 to show it keeps 64 bits; field 30 appears as a varint
  // and as bytes, and neither may fail the decode.
  body.varint(13, (1ull << 40) + 3)
      .message(5, Enc().float32(1, 1).float32(2, 2).float32(3, 3))
      .message(23, Enc().float32(1, -1))
      .varint(24, 1)
      .float32(25, 0.25f).float32(26, 26.5f).float32(27, 27.5f).float32(28, 28.5f)
      .varint(30, 12345)
      .bytes(30, "field thirty is not listed");
  auto d = decode_damage_msg(body);
  ASSERT_TRUE(d.ok()) << d.error().display();
  EXPECT_EQ(d->damage, 10);
  EXPECT_EQ(d->pre_damage_deprecated, 20);
  EXPECT_EQ(d->type, 30);
  EXPECT_EQ(d->citadel_type, 40);
  EXPECT_EQ(d->entindex_victim, 60);
  EXPECT_EQ(d->entindex_ability, 90);
  EXPECT_EQ(d->victim_health_new, 120);
  EXPECT_EQ(d->flags, (1ull << 40) + 3);
  EXPECT_EQ(d->ability_id, 140);
  EXPECT_EQ(d->hitgroup_id, 210);
  EXPECT_EQ(d->entindex_attacking_object, 220);
  EXPECT_EQ(d->server_tick, 290);
  EXPECT_EQ(d->attacker_subclass, 310);
  EXPECT_EQ(d->origin->z, 3.0f);
  // The origin vector has no w because its field 4 was never written.
  EXPECT_FALSE(d->origin->w.has_value());
  EXPECT_EQ(d->damage_direction->x, -1.0f);
  EXPECT_EQ(d->is_secondary_stat, true);
  EXPECT_EQ(d->effectiveness, 0.25f);
  EXPECT_EQ(d->crit_damage, 26.5f);
  EXPECT_EQ(d->pre_damage, 27.5f);
  EXPECT_EQ(d->damage_absorbed, 28.5f);
}

TEST(DamageMessage, NegativeDamageAndMergedOrigin) {
  // int32 writes -5 as a negative varint that damage must read back as -5, and the two origin
  // messages merge, x from one and y from the other.
  auto d = decode_damage_msg(Enc()
                                 .int32(1, -5)
                                 .message(5, Enc().float32(1, 1))
                                 .message(5, Enc().float32(2, 2)));
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->damage, -5);
  EXPECT_EQ(d->origin->x, 1.0f);
  EXPECT_EQ(d->origin->y, 2.0f);
  EXPECT_FALSE(d->damage_direction.has_value());
}

TEST(HeroKilledMessage, AssistersAppendPackedAndSingle) {
  // Assisters must keep the packed values first and the single one after, in wire order.
  auto k = decode_hero_killed_msg(Enc()
                                      .varint(1, 1).varint(2, 2).varint(3, 3)
                                      .packed(4, {7, 8, 9}).varint(4, 10)
                                      .varint(5, 5).varint(6, 6).varint(7, 2).varint(8, 900)
                                      .varint(9, 12345));
  ASSERT_TRUE(k.ok());
  EXPECT_EQ(k->entindex_assisters, (std::vector<int32_t>{7, 8, 9, 10}));
  EXPECT_EQ(k->entindex_victim, 1);
  EXPECT_EQ(k->entindex_scorer, 5);
  EXPECT_EQ(k->respawn_reason, 6);
  EXPECT_EQ(k->victim_team_number, 2);
  EXPECT_EQ(k->killfeed_gold, 900);
  EXPECT_EQ(k->killer_ability_id, 12345);
}

TEST(SmallUserMessages, DecodeEveryField) {
  auto chat = decode_chat_msg(Enc().varint(1, 3).bytes(2, "gg").varint(3, 1).varint(4, 2));
  ASSERT_TRUE(chat.ok());
  EXPECT_EQ(chat->player_slot, 3);
  EXPECT_EQ(chat->text, "gg");
  EXPECT_EQ(chat->all_chat, true);
  EXPECT_EQ(chat->lane_color, 2);

  // An empty body decodes successfully with both members absent.
  auto over = decode_game_over_msg({});
  ASSERT_TRUE(over.ok());
  EXPECT_FALSE(over->winning_team || over->just_a_test);
  // Decoding again checks that a written false is kept as present false.
  over = decode_game_over_msg(Enc().varint(1, 2).varint(2, 0));
  EXPECT_EQ(over->winning_team, 2);
  EXPECT_EQ(over->just_a_test, false);

  auto banned = decode_banned_heroes_msg(Enc().packed(1, {1, 2}).varint(1, 3));
  ASSERT_TRUE(banned.ok());
  EXPECT_EQ(banned->banned_hero_ids, (std::vector<int32_t>{1, 2, 3}));

  auto abilities = decode_abilities_changed_msg(Enc().varint(1, 4).varint(2, 5).varint(3, 1));
  ASSERT_TRUE(abilities.ok());
  EXPECT_EQ(abilities->purchaser_player_slot, 4);
  EXPECT_EQ(abilities->ability_id, 5);
  EXPECT_EQ(abilities->change, 1);

  auto flex = decode_flex_slot_unlocked_msg(Enc().varint(1, 3).varint(2, 2));
  ASSERT_TRUE(flex.ok());
  EXPECT_EQ(flex->team_number, 3);
  EXPECT_EQ(flex->flexslot_unlocked, 2);

  // ability_name appears twice, and the later string wins.
  auto important = decode_important_ability_used_msg(
      Enc().varint(1, 1).varint(2, 2).bytes(3, "first").bytes(3, "second"));
  ASSERT_TRUE(important.ok());
  EXPECT_EQ(important->player, 1);
  EXPECT_EQ(important->caster, 2);
  EXPECT_EQ(important->ability_name, "second");
}

TEST(UserMessages, ErrorsNameTheirFields) {
  EXPECT_EQ(decode_damage_msg(Enc().varint(25, 1)).error().display(),
            kPrefix + "CCitadelUserMessageDamage.effectiveness: invalid wire type: Varint "
                      "(expected ThirtyTwoBit)");
  EXPECT_EQ(decode_damage_msg(Enc().message(5, Enc().varint(2, 1))).error().display(),
            kPrefix + "CMsgVector.y: CCitadelUserMessageDamage.origin: invalid wire type: Varint "
                      "(expected ThirtyTwoBit)");
  // The error names the type member as r#type.
  EXPECT_EQ(decode_damage_msg(Enc().fixed32(3, 1)).error().display(),
            kPrefix + "CCitadelUserMessageDamage.r#type: invalid wire type: ThirtyTwoBit "
                      "(expected Varint)");
  // 0x0E is field 1 with wire type 6, a value outside the known wire types, so the tag is rejected
  // by value.
  EXPECT_EQ(decode_damage_msg(Enc().message(23, Enc().raw({0x0E}))).error().display(),
            kPrefix + "CCitadelUserMessageDamage.damage_direction: invalid wire type value: 6");
  EXPECT_EQ(decode_banned_heroes_msg(Enc().fixed32(1, 1)).error().display(),
            kPrefix + "CCitadelUserMsgBannedHeroes.banned_hero_ids: invalid wire type: "
                      "ThirtyTwoBit (expected Varint)");
  EXPECT_EQ(decode_chat_msg(Enc().bytes(2, "\xC0\x80")).error().display(),
            kPrefix + "CCitadelUserMsgChatMsg.text: invalid string value: data is not UTF-8 "
                      "encoded");
  // The length says 3 but only one byte follows, so reading the packed run underflows.
  EXPECT_EQ(decode_hero_killed_msg(Enc().key(4, 2).raw({3, 1})).error().display(),
            kPrefix + "CCitadelUserMsgHeroKilled.entindex_assisters: buffer underflow");
  // A zero tag byte fails before any field is known, so the text has no field path.
  EXPECT_EQ(decode_game_over_msg(Enc().raw({0x00})).error().display(),
            kPrefix + "invalid tag value: 0");
}

}  // namespace
}  // namespace quarn
