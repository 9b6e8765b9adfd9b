/*
 * Tests the decoders for the game event list, made of descriptors that each hold keys, and for
 * single legacy game events. The protobuf input is built with the Enc encoder. The tests check
 * that repeated entries keep their wire order and that fields not sent stay absent. They also
 * check that a repeated scalar keeps its last value and that unrelated top-level fields are
 * dropped. Errors must name the failing field path, innermost message first. A final test checks
 * that skipping nested groups inside a list key stops at a recursion limit.
 */
#include "demo_format/proto/game_event_messages.h"

#include <gtest/gtest.h>

#include "proto_encoder.h"

namespace quarn {
namespace {

using testing::Enc;

// Every decode error's display starts with this text; the expected strings below add the field
// path and description after it.
const std::string kPrefix = "failed to decode Protobuf message: ";

TEST(GameEventList, DecodesDescriptorsAndKeysInOrder) {
  // Two descriptors are sent. The first has eventid 4, a name and two keys; the second holds only
  // field 2. The top-level varint on field 2 is not a descriptor and must not add a third entry.
  auto list = decode_game_event_list(
      Enc()
          .message(1, Enc().varint(1, 4).bytes(2, "player_death")
                          .message(3, Enc().varint(1, 4).bytes(2, "userid").varint(3, 9))
                          .message(3, Enc().varint(1, 1).bytes(2, "weapon")))
          .message(1, Enc().bytes(2, "no_id"))
          .varint(2, 7));
  ASSERT_TRUE(list.ok()) << list.error().display();
  ASSERT_EQ(list->size(), 2u);
  const auto& d = (*list)[0];
  EXPECT_EQ(d.eventid, 4);
  EXPECT_EQ(d.name, "player_death");
  ASSERT_EQ(d.keys.size(), 2u);
  EXPECT_EQ(d.keys[0].type, 4);
  EXPECT_EQ(d.keys[0].name, "userid");
  EXPECT_EQ(d.keys[1].name, "weapon");
  // The second descriptor sent only field 2, so its eventid stays absent rather than defaulting to
  // 0.
  EXPECT_FALSE((*list)[1].eventid.has_value());
  EXPECT_TRUE((*list)[1].keys.empty());

  // Empty input is a valid, empty list and not an error.
  auto empty = decode_game_event_list({});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  // Input with only non-descriptor fields 2 and 3 still decodes, and nothing is added for them.
  auto unlisted = decode_game_event_list(Enc().varint(2, 1).bytes(3, "x"));
  ASSERT_TRUE(unlisted.ok());
  EXPECT_TRUE(unlisted->empty());
}

TEST(LegacyGameEvent, DecodesEveryKeyMember) {
  // The encoding is built separately so that field 4 carries -1 through Enc::int32. The decoded
  // val_long must read back as -1, and its low 32 bits must all be ones.
  Enc ten_byte_minus_one;
  ten_byte_minus_one.int32(4, -1);
  // There are four keys: one with a string and a long, one with float/short/byte/bool/uint64, one
  // with the negative long, and one empty message. The all-ones uint64 checks the full 64-bit
  // range.
  auto event = decode_legacy_game_event(
      Enc()
          .bytes(1, "player_hurt")
          .varint(2, 23)
          .message(3, Enc().varint(1, 1).bytes(2, "s").varint(4, 5))
          .message(3, Enc().float32(3, 0.5f).varint(5, 6).varint(6, 7).varint(7, 2)
                          .varint(8, 0xFFFFFFFFFFFFFFFFull))
          .message(3, ten_byte_minus_one)
          .message(3, Enc())
          .varint(4, 1200)
          .varint(5, 1));
  ASSERT_TRUE(event.ok()) << event.error().display();
  EXPECT_EQ(event->event_name, "player_hurt");
  EXPECT_EQ(event->eventid, 23);
  EXPECT_EQ(event->server_tick, 1200);
  EXPECT_EQ(event->passthrough, 1);
  ASSERT_EQ(event->keys.size(), 4u);
  const auto& k0 = event->keys[0];
  EXPECT_EQ(k0.type, 1);
  EXPECT_EQ(k0.val_string, "s");  // both kept: nothing is cleared
  EXPECT_EQ(k0.val_long, 5);
  const auto& k1 = event->keys[1];
  EXPECT_EQ(k1.val_float, 0.5f);
  EXPECT_EQ(k1.val_short, 6);
  EXPECT_EQ(k1.val_byte, 7);
  EXPECT_EQ(k1.val_bool, true);
  EXPECT_EQ(k1.val_uint64, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(event->keys[2].val_long, -1);
  EXPECT_EQ(static_cast<uint32_t>(*event->keys[2].val_long), 0xFFFFFFFFu);
  // An empty key message still adds a key, with every member absent.
  EXPECT_FALSE(event->keys[3].type || event->keys[3].val_string || event->keys[3].val_uint64);

  auto empty = decode_legacy_game_event({});
  ASSERT_TRUE(empty.ok());
  // An empty event leaves every optional member unset, not zero.
  EXPECT_FALSE(empty->event_name || empty->eventid || empty->server_tick || empty->passthrough);
  EXPECT_TRUE(empty->keys.empty());
}

TEST(LegacyGameEvent, RepeatedKeyMemberTakesTheLastValue) {
  // Fields 2 and 4 each appear twice inside one key message. Each later value replaces the earlier
  // one instead of raising an error.
  auto event = decode_legacy_game_event(
      Enc().message(3, Enc().bytes(2, "a").varint(4, 1).bytes(2, "b").varint(4, 2)));
  ASSERT_TRUE(event.ok());
  EXPECT_EQ(event->keys[0].val_string, "b");
  EXPECT_EQ(event->keys[0].val_long, 2);
}

// The error text lists message.field pairs from the innermost outward, then the description. Here
// a float is sent where the key type expects a varint, two levels below the list.
TEST(GameEvents, ErrorsNameTheirFields) {
  auto list = decode_game_event_list(
      Enc().message(1, Enc().message(3, Enc().float32(1, 1.0f))));
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().display(),
            kPrefix + "KeyT.r#type: DescriptorT.keys: CMsgSource1LegacyGameEventList.descriptors: "
                      "invalid wire type: ThirtyTwoBit (expected Varint)");

  struct Case {
    Enc body;
    std::string expected;
  };
  // Each case breaks one field of a legacy event: a wrong wire type for a float, a uint64,
  // server_tick or the key type, or bytes that are not UTF-8 in a string field.
  const Case cases[] = {
      {Enc().message(3, Enc().varint(3, 1)),
       "KeyT.val_float: CMsgSource1LegacyGameEvent.keys: invalid wire type: Varint (expected "
       "ThirtyTwoBit)"},
      {Enc().message(3, Enc().bytes(2, "\x80")),
       "KeyT.val_string: CMsgSource1LegacyGameEvent.keys: invalid string value: data is not "
       "UTF-8 encoded"},
      {Enc().message(3, Enc().fixed32(8, 0)),
       "KeyT.val_uint64: CMsgSource1LegacyGameEvent.keys: invalid wire type: ThirtyTwoBit "
       "(expected Varint)"},
      {Enc().bytes(1, "\xFF"),
       "CMsgSource1LegacyGameEvent.event_name: invalid string value: data is not UTF-8 encoded"},
      {Enc().fixed64(4, 0),
       "CMsgSource1LegacyGameEvent.server_tick: invalid wire type: SixtyFourBit (expected "
       "Varint)"},
      {Enc().message(3, Enc().fixed32(1, 0)),
       "KeyT.r#type: CMsgSource1LegacyGameEvent.keys: invalid wire type: ThirtyTwoBit (expected "
       "Varint)"},
  };
  // ASSERT_FALSE streams the expected text, so an unexpected success shows which case it was.
  for (const Case& c : cases) {
    auto r = decode_legacy_game_event(c.body);
    ASSERT_FALSE(r.ok()) << c.expected;
    EXPECT_EQ(r.error().display(), kPrefix + c.expected);
  }
}

TEST(GameEvents, ListKeySkipsTheEventKeyFields) {
  // A list key skips fields 3 to 8 with budget 98: 98 nested groups pass, 99 do not.
  auto groups = [](int depth) {
    Enc g;
    for (int i = 0; i < depth; ++i) g.key(5, 3);
    g.varint(1, 1);
    for (int i = 0; i < depth; ++i) g.key(5, 4);
    return Enc().message(1, Enc().message(3, Enc().float32(3, 1).varint(8, 2).raw(g.out)));
  };
  // With 97 nested groups the skip finishes and the list decodes.
  auto ok = decode_game_event_list(groups(97));
  ASSERT_TRUE(ok.ok()) << ok.error().display();
  // The varint on field 1 lies inside the skipped groups, so it is skipped with them and the key's
  // type stays absent.
  EXPECT_FALSE((*ok)[0].keys[0].type.has_value());
  // One more level of nesting crosses the limit. The error's path stops at DescriptorT.keys, with
  // no KeyT entry.
  auto deep = decode_game_event_list(groups(98));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().display(),
            kPrefix + "DescriptorT.keys: CMsgSource1LegacyGameEventList.descriptors: recursion "
                      "limit reached");
}

}  // namespace
}  // namespace quarn
