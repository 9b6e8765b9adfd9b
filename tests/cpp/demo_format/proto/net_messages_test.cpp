/*
 * Tests the engine network message decoders, first on hand-built bodies and then on every command
 * of the sample replays. The replay walk takes class info, plain packets and full packets out of
 * the raw commands. It reads each embedded message as a bit-variable type, a varint size and that
 * many bytes, then decodes the four message types it knows. Counts at the end show the walk
 * reached them.
 */
#include "demo_format/proto/net_messages.h"

#include <gtest/gtest.h>

#include "demo_format/container/bit_reader.h"
#include "demo_format/proto/class_info_message.h"
#include "demo_format/proto/demo_messages.h"
#include "proto_encoder.h"
#include "replay_commands.h"
#include "test_paths.h"

namespace quarn {
namespace {

using testing::Enc;

TEST(NetMessages, PacketEntitiesKeepsPresenceAndSkipsUnlistedNumbers) {
  // Field 14 is unknown to the decoder and must be skipped without upsetting the fields after it,
  // including the alternate baseline message and the packed status run.
  const Enc body = Enc()
                       .varint(2, 3)
                       .bytes(7, std::vector<uint8_t>{1, 2, 3})
                       .varint(14, 9)  // not listed
                       .varint(16, 1)
                       .message(15, Enc().varint(1, 4).varint(2, 5))
                       .packed(22, {1, 2});
  auto message = decode_message<CsvcMsgPacketEntities>(body);
  ASSERT_TRUE(message.ok()) << message.error().display();
  EXPECT_EQ(message->updated_entries, 3);
  EXPECT_EQ(*message->entity_data, (Bytes{1, 2, 3}));
  EXPECT_EQ(message->has_pvs_vis_bits_deprecated, 1);
  ASSERT_EQ(message->alternate_baselines.size(), 1u);
  EXPECT_EQ(message->alternate_baselines[0].baseline_index, 5);
  EXPECT_EQ(message->cmd_recv_status, (std::vector<int32_t>{1, 2}));
  // max_entries was never written, so it must stay unset rather than zero.
  EXPECT_FALSE(message->max_entries.has_value());
}

TEST(NetMessages, MalformedFieldsNameTheirMessage) {
  auto bad_interval = decode_message<CsvcMsgServerInfo>(Enc().varint(13, 1));
  ASSERT_FALSE(bad_interval.ok());
  EXPECT_EQ(bad_interval.error().display(),
            "failed to decode Protobuf message: CsvcMsgServerInfo.tick_interval: invalid wire type: "
            "Varint (expected ThirtyTwoBit)");
  // The bad varint sits three messages deep, so the display lists the alias name first, then the
  // alias list, then the server info's session config field.
  auto bad_alias = decode_message<CsvcMsgServerInfo>(
      Enc().message(19, Enc().message(20, Enc().varint(1, 3))));
  ASSERT_FALSE(bad_alias.ok());
  EXPECT_EQ(bad_alias.error().display(),
            "failed to decode Protobuf message: QuantizedFloatEncoderAliasT.name: "
            "CsvcMsgGameSessionConfiguration.quantized_float_encoder_aliases: "
            "CsvcMsgServerInfo.game_session_config: invalid wire type: Varint (expected "
            "LengthDelimited)");
  // Field 1 of class info holds classes, and class_id arrives as bytes instead of a varint.
  auto bad_class = decode_message<CDemoClassInfo>(Enc().message(1, Enc().bytes(1, "x")));
  ASSERT_FALSE(bad_class.ok());
  EXPECT_EQ(bad_class.error().display(),
            "failed to decode Protobuf message: ClassT.class_id: CDemoClassInfo.classes: invalid "
            "wire type: LengthDelimited (expected Varint)");
}

// Every engine message of both replays decodes; the counts show the walk reached them.
TEST(NetMessages, DecodeEveryMessageOfTheReplays) {
  for (const char* name : testing::kDemoNames) {
    std::vector<testing::RawCommand> commands;
    ASSERT_TRUE(testing::walk_commands(testing::read_file(testing::demo_path(name)), commands));
    int classes = 0, server_infos = 0, creates = 0, updates = 0, entity_messages = 0;
    for (const auto& command : commands) {
      // Command 5 holds class info; the count is overwritten, so the last class info in the replay
      // is the one checked.
      if (command.id == 5) {
        auto info = decode_message<CDemoClassInfo>(command.body);
        ASSERT_TRUE(info.ok()) << info.error().display();
        classes = static_cast<int>(info->classes.size());
        // Every class must carry a non-empty network name.
        for (const ClassT& c : info->classes) EXPECT_FALSE(c.network_name.value_or("").empty());
      }
      std::optional<Bytes> data;
      // Commands 7 and 8 carry a packet directly, and command 13 a full packet whose packet part
      // may be absent; other commands are skipped.
      if (command.id == 7 || command.id == 8) {
        data = decode_demo_packet(command.body)->data;
      } else if (command.id == 13) {
        auto full = decode_demo_full_packet(command.body);
        ASSERT_TRUE(full.ok());
        if (full->packet) data = full->packet->data;
      }
      if (!data) continue;
      BitReader reader{std::span<const uint8_t>(*data)};
      while (reader.bits_left() >= 9) {
        const uint32_t type = reader.read_ubitvar().value();
        const uint32_t size = reader.read_varint32().value();
        Bytes body(size);
        // Bodies of types outside the switch are still read, so the reader stays aligned on the
        // next message.
        ASSERT_TRUE(reader.read_bytes(body).ok());
        bool ok = true;
        switch (type) {
          case 40: ok = decode_message<CsvcMsgServerInfo>(body).ok(); ++server_infos; break;
          case 44: ok = decode_message<CsvcMsgCreateStringTable>(body).ok(); ++creates; break;
          case 45: ok = decode_message<CsvcMsgUpdateStringTable>(body).ok(); ++updates; break;
          case 55: ok = decode_message<CsvcMsgPacketEntities>(body).ok(); ++entity_messages; break;
        }
        EXPECT_TRUE(ok) << name << " type " << type;
      }
    }
    // Lower bounds and the single server info show the walk reached the messages in both replays.
    EXPECT_GT(classes, 100) << name;
    EXPECT_EQ(server_infos, 1) << name;
    EXPECT_GT(creates, 5) << name;
    EXPECT_GT(entity_messages, 40) << name;
    (void)updates;
  }
}

}  // namespace
}  // namespace quarn
