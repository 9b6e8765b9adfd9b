/*
 * Checks name lookup for user and packet message numbers, and the decoding of user message
 * wrappers and legacy game events built from protobuf fields encoded by hand.
 * game_event_value_text renders game event keys to text. legacy_game_event_record joins an event
 * with the descriptors stored from game event lists. Descriptors must be stored before events
 * become records, and a later list replaces the descriptor for an id.
 */
#include "demo_format/proto/collected_messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "demo_format/proto/message_names.h"
#include "demo_stream_fixtures.h"

namespace quarn {
namespace {

using testing::Bytes;
using testing::concat;
using testing::pb_bytes;
using testing::pb_float;
using testing::pb_string;
using testing::pb_varint;

TEST(MessageNames, UserMessageNames) {
  // Known numbers give table names; any other number, negative ones included, gives UserMessage_
  // followed by the number.
  EXPECT_EQ(user_message_name(316), "k_EUserMsg_PostMatchDetails");
  EXPECT_EQ(user_message_name(300), "k_EUserMsg_Damage");
  EXPECT_EQ(user_message_name(373), "k_EUserMsg_HeroReleaseVote");
  EXPECT_EQ(user_message_name(301), "UserMessage_301");
  EXPECT_EQ(user_message_name(999), "UserMessage_999");
  EXPECT_EQ(user_message_name(-5), "UserMessage_-5");
  EXPECT_EQ(user_message_name(117), "UserMessage_117") << "the engine table is not consulted";
}

// packet_message_name spans several tables: 450 and 466 name GE messages while 455 and 460 between
// them do not. Base UM names run from 101 up to 200 with gaps, and 300 names a k_EUserMsg entry.
// Numbers outside the tables or in their gaps give nullptr.
TEST(MessageNames, NamingRuleOfBareTypes) {
  struct Case {
    uint32_t type;
    const char* name;  // nullptr: no name
  };
  const Case cases[] = {
      {450, "GE_FireBullets"},   {455, nullptr},      {460, nullptr},
      {466, "GE_RemoveBullet"},  {117, "UM_SayText"}, {101, "UM_AchievementEvent"},
      {200, "UM_MAX_BASE"},      {100, nullptr},      {201, nullptr},
      {300, "k_EUserMsg_Damage"}, {359, nullptr},     {374, nullptr},
      {40, nullptr},             {207, nullptr},      {72, nullptr},
  };
  for (const Case& c : cases) {
    const char* name = packet_message_name(c.type);
    if (c.name) {
      ASSERT_NE(name, nullptr) << c.type;
      EXPECT_STREQ(name, c.name);
    } else {
      EXPECT_EQ(name, nullptr) << c.type;
    }
  }
}

TEST(MessageNames, TablesKnowTheirNumbers) {
  // Counts how many numbers below 1000 each table recognizes; the expected counts are 67 and 53.
  int citadel = 0, base = 0;
  for (int64_t n = 0; n < 1000; ++n) {
    if (citadel_user_message_slot(n)) ++citadel;
    if (base_user_message_slot(n)) ++base;
  }
  EXPECT_EQ(citadel, 67);
  EXPECT_EQ(base, 53);
  // For the citadel table, 300 is slot 0 and 373 is slot 73, which agrees with slot = number -
  // 300; the listed gap numbers have no slot.
  EXPECT_EQ(citadel_user_message_slot(300), 0u);
  EXPECT_EQ(citadel_user_message_slot(373), 73u);
  for (int64_t gap : {301, 302, 305, 307, 328, 335, 359})
    EXPECT_FALSE(citadel_user_message_slot(gap).has_value()) << gap;
  EXPECT_EQ(base_user_message_slot(101), 0u);
  EXPECT_STREQ(base_user_message_name(145), "UM_ParticleManager");
  EXPECT_EQ(base_user_message_name(102), nullptr);
}

TEST(CollectedMessages, DecodesTheUserMessageWrapper) {
  // Field 1 is msg_type and field 2 is msg_data; the extra field 3 does not stop decoding.
  auto message = decode_user_message(concat({pb_varint(1, 316), pb_bytes(2, {1, 2}), pb_varint(3, 1)}));
  ASSERT_TRUE(message.ok());
  EXPECT_EQ(message->msg_type, 316);
  EXPECT_EQ(message->msg_data, Bytes({1, 2}));
  // A varint where msg_data expects a length-delimited field fails, and the error names the field
  // and both wire types.
  auto failed = decode_user_message(pb_varint(2, 1));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().display(),
            "failed to decode Protobuf message: CsvcMsgUserMessage.msg_data: invalid wire type: "
            "Varint (expected LengthDelimited)");
}

// Wraps the encoded key as field 3 of a legacy game event and returns its first key; decoding is
// assumed to succeed.
GameEventKeyT key_of(const Bytes& encoded) {
  CMsgSource1LegacyGameEvent event =
      *decode_legacy_game_event(pb_bytes(3, encoded));
  return event.keys.at(0);
}

TEST(CollectedMessages, ValueTextOfEventKeys) {
  struct Case {
    Bytes key;
    const char* text;
  };
  // Field numbers pick the value member: 2 string, 3 float, 4 to 6 integers, 7 bool, 8 unsigned
  // 64-bit. Floats print in plain decimal with no exponent and no surplus digits, so 0.1f prints
  // as 0.1 and 1e20f as a 1 followed by twenty zeros. Field 4 is signed, so 0xFFFFFFFFFFFFFFFD
  // prints -3.
  const Case cases[] = {
      {pb_string(2, "hi"), "hi"},
      {pb_float(3, 2.0f), "2"},
      {pb_float(3, 0.5f), "0.5"},
      {pb_float(3, 0.1f), "0.1"},
      {pb_float(3, -1.25f), "-1.25"},
      {pb_float(3, 1e-7f), "0.0000001"},
      {pb_float(3, 1e20f), "100000000000000000000"},
      {pb_float(3, 123456.7f), "123456.7"},
      {pb_float(3, 0.0f), "0"},
      {pb_float(3, -0.0f), "-0"},
      {pb_float(3, 1.17549435e-38f), "0.000000000000000000000000000000000000011754944"},
      {pb_float(3, std::numeric_limits<float>::quiet_NaN()), "NaN"},
      {pb_float(3, std::numeric_limits<float>::infinity()), "inf"},
      {pb_float(3, -std::numeric_limits<float>::infinity()), "-inf"},
      {pb_varint(4, 0xFFFFFFFFFFFFFFFDull), "-3"},
      {pb_varint(5, 7), "7"},
      {pb_varint(6, 200), "200"},
      {pb_varint(7, 1), "true"},
      {pb_varint(7, 0), "false"},
      {pb_varint(8, 18446744073709551615ull), "18446744073709551615"},
      {concat({pb_varint(4, 5), pb_float(3, 1.5f)}), "1.5"},  // the float comes first
      {pb_varint(1, 3), ""},                                  // no value member
  };
  for (const Case& c : cases) EXPECT_EQ(game_event_value_text(key_of(c.key)), c.text) << c.text;
}

// Builds a game event list with one descriptor: field 1 is the id, field 2 the name, and each key
// is a field 3 holding type 1 and the key name.
Bytes descriptor(int32_t id, const std::string& name, std::initializer_list<const char*> keys) {
  Bytes d = concat({pb_varint(1, static_cast<uint32_t>(id)), pb_string(2, name)});
  for (const char* key : keys) d = concat({d, pb_bytes(3, concat({pb_varint(1, 1), pb_string(2, key)}))});
  return pb_bytes(1, d);
}

TEST(CollectedMessages, LegacyGameEventRecords) {
  GameEventDescriptors map;
  store_game_event_list(*decode_game_event_list(descriptor(5, "player_death", {"a", "b", "c"})), map);
  // A descriptor without a name key gives an empty key name.
  store_game_event_list(*decode_game_event_list(pb_bytes(1, concat({pb_varint(1, 6), pb_bytes(3, {})}))), map);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at(6).key_names, std::vector<std::string>{""});
  EXPECT_EQ(map.at(6).name, "");

  // Event id 5 in field 2 and event_name in field 1, then five keys: long 1, string x, bool true,
  // long 4 and long 5.
  const Bytes five_keys = concat({pb_varint(2, 5), pb_string(1, "ignored"),
                                  pb_bytes(3, pb_varint(4, 1)), pb_bytes(3, pb_string(2, "x")),
                                  pb_bytes(3, pb_varint(7, 1)), pb_bytes(3, pb_varint(4, 4)),
                                  pb_bytes(3, pb_varint(4, 5))});
  const CollectedMessage declared =
      legacy_game_event_record(*decode_legacy_game_event(five_keys), five_keys, map, 77);
  EXPECT_EQ(declared.name, "player_death") << "the descriptor's name wins over event_name";
  using Fields = std::vector<std::pair<std::string, std::string>>;
  // Only as many keys as the descriptor names become fields, so the last two values are dropped.
  EXPECT_EQ(declared.fields, (Fields{{"a", "1"}, {"b", "x"}, {"c", "true"}}));
  EXPECT_EQ(declared.body, five_keys);
  EXPECT_EQ(declared.tick, 77u);
  EXPECT_EQ(declared.msg_type, 207u);

  const Bytes named = concat({pb_varint(2, 42), pb_string(1, "round_start"), pb_bytes(3, pb_varint(4, 1))});
  const CollectedMessage by_name = legacy_game_event_record(*decode_legacy_game_event(named), named, map, 1);
  // Without a descriptor, event_name names the record, and no keys become fields because no key
  // names are known.
  EXPECT_EQ(by_name.name, "round_start");
  EXPECT_TRUE(by_name.fields.empty());
  const Bytes bare = pb_varint(2, 42);
  // With neither a descriptor nor an event_name, the name falls back to event_ plus the id; an
  // absent id counts as 0.
  EXPECT_EQ(legacy_game_event_record(*decode_legacy_game_event(bare), bare, map, 1).name, "event_42");
  const Bytes no_id;
  EXPECT_EQ(legacy_game_event_record(*decode_legacy_game_event(no_id), no_id, map, 1).name, "event_0");

  // A list declaring id 5 again replaces its descriptor for later events.
  store_game_event_list(*decode_game_event_list(descriptor(5, "renamed", {"z"})), map);
  const CollectedMessage again =
      legacy_game_event_record(*decode_legacy_game_event(five_keys), five_keys, map, 78);
  EXPECT_EQ(again.name, "renamed");
  // The new descriptor names one key, so only the first value, 1, is kept, under z.
  EXPECT_EQ(again.fields, (Fields{{"z", "1"}}));
}

}  // namespace
}  // namespace quarn
