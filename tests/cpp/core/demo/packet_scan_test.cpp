/*
 * Tests scanning a demo for wanted message types. Commands are walked in file order, and packet
 * bodies are split into bit-packed messages whether they are plain, snappy-compressed or held
 * inside full packets. Each wanted message becomes a record with a name, type, tick and body. Game
 * events are named from a game-event list met earlier in the stream, and user messages inside
 * message 72 are matched by their inner type. Built demos cover naming, padding, a cut final
 * header and each failure kind, and the shared replays check counts and stream order.
 */
#include "core/demo/packet_scan.h"

#include <gtest/gtest.h>
#include <snappy.h>

#include <map>

#include "demo_stream_fixtures.h"
#include "test_paths.h"

namespace quarn {
namespace {

using testing::BitWriter;
using testing::Bytes;
using testing::concat;
using testing::DemoBuilder;
using testing::pb_bytes;
using testing::pb_string;
using testing::pb_varint;

// Tick value given to the signon packet command.
constexpr uint32_t kSignon = 0xFFFFFFFF;

// Puts a bit-packed message stream into field 3 of a packet body.
Bytes packet(const BitWriter& inner) { return pb_bytes(3, inner.bytes()); }

Bytes snappy_compress(const Bytes& data) {
  std::string out;
  snappy::Compress(reinterpret_cast<const char*>(data.data()), data.size(), &out);
  return Bytes(out.begin(), out.end());
}

// Field 1 holds the inner user-message type and field 2 holds its data.
Bytes user_message(uint32_t type, const Bytes& data) {
  return concat({pb_varint(1, type), pb_bytes(2, data)});
}

// Declares event 1 "ev" with the single key "k".
Bytes event_list() {
  // Sent as message 205 in the signon packet; later events with id 1 take their name and key from
  // this entry.
  return pb_bytes(1, concat({pb_varint(1, 1), pb_string(2, "ev"),
                             pb_bytes(3, concat({pb_varint(1, 3), pb_string(2, "k")}))}));
}

// Event `id` with one long value 3.
Bytes event(uint32_t id, const char* name = nullptr) {
  // The name goes in field 1 ahead of the id, so an event can carry its own name.
  Bytes e = concat({pb_varint(2, id), pb_bytes(3, pb_varint(4, 3))});
  return name ? concat({pb_string(1, name), e}) : e;
}

Bytes sample_demo(bool with_list) {
  DemoBuilder demo;
  BitWriter signon;
  if (with_list) signon.message(205, event_list());
  // Message 4 is not wanted and must be skipped without stopping the scan.
  signon.message(4, {0xEE});
  demo.command(8, kSignon, packet(signon));
  BitWriter tick10;
  // Types 40 and 455 are in the test's wanted set yet give no record, while 300 sent directly
  // does.
  tick10.message(207, event(1))
      .message(72, user_message(316, {9}))
      .message(72, user_message(999, {}))
      .message(300, {1})
      .message(40, {2})
      .message(455, {3})
      .message(207, event(8, "named"))
      .message(207, event(9));
  demo.command(7, 10, packet(tick10));
  BitWriter tick11;
  tick11.message(145, {4});
  // Command 13 carries its packet as field 2 of the body; the messages inside are read at tick 11.
  demo.command(13, 11, pb_bytes(2, packet(tick11)));
  // With only field 1 and no packet field, this command adds nothing and raises no error.
  demo.command(13, 11, pb_bytes(1, {}));  // a full packet without a packet
  BitWriter tick12;
  tick12.message(450, {5});
  // 7 | 64 marks a packet with a snappy body; its message is still collected at tick 12.
  demo.command(7 | 64, 12, snappy_compress(packet(tick12)));
  demo.command(5, 12, {0xFF, 0xFF});
  demo.command(0, 12, {});
  demo.command(7, 13, packet(tick12));  // after DEM_Stop: not read
  return demo.bytes();
}

struct Expected {
  std::string name;
  uint32_t type;
  uint32_t tick;
  Bytes body;
};

// Event bodies (type 207) are not compared here; the first one is compared whole in the test
// below.
void expect_records(const std::vector<CollectedMessage>& got, const std::vector<Expected>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].name) << i;
    EXPECT_EQ(got[i].msg_type, want[i].type) << i;
    EXPECT_EQ(got[i].tick, want[i].tick) << i;
    if (want[i].type != 207) {
      EXPECT_EQ(got[i].body, want[i].body) << i;
    }
  }
}

TEST(PacketScan, CollectsTheWantedMessagesInFileOrder) {
  const WantedMessageTypes wanted = {207, 316, 999, 300, 40, 455, 145, 450};
  auto collected = scan_packet_messages(sample_demo(true), wanted);
  ASSERT_TRUE(collected.ok()) << collected.error().display();
  // Records follow file order and carry their command's tick. 316 and 999 come from the
  // user-message wrapper, and 999 has no known name, so it becomes UserMessage_999. Events take
  // the list's name, their own name, or event_ plus the id.
  expect_records(*collected, {{"ev", 207, 10, {}},
                              {"k_EUserMsg_PostMatchDetails", 316, 10, {9}},
                              {"UserMessage_999", 999, 10, {}},
                              {"k_EUserMsg_Damage", 300, 10, {1}},
                              {"named", 207, 10, {}},
                              {"event_9", 207, 10, {}},
                              {"UM_ParticleManager", 145, 11, {4}},
                              {"GE_FireBullets", 450, 12, {5}}});
  using Fields = std::vector<std::pair<std::string, std::string>>;
  // The key name comes from the list and the value 3 from the event body.
  EXPECT_EQ((*collected)[0].fields, (Fields{{"k", "3"}}));
  EXPECT_EQ((*collected)[0].body, event(1));
  // Event 8 is not in the list, so its own name is used and no fields are decoded.
  EXPECT_TRUE((*collected)[4].fields.empty());
}

TEST(PacketScan, WithoutAGameEventListEventsAreNamedByThemselves) {
  auto collected = scan_packet_messages(sample_demo(false), {207});
  ASSERT_TRUE(collected.ok()) << collected.error().display();
  // Without the list, even event 1 falls back to event_1.
  expect_records(*collected, {{"event_1", 207, 10, {}}, {"named", 207, 10, {}}, {"event_9", 207, 10, {}}});
}

TEST(PacketScan, AnEmptyWantedSetCollectsNothing) {
  auto collected = scan_packet_messages(sample_demo(true), {});
  ASSERT_TRUE(collected.ok());
  EXPECT_TRUE(collected->empty());
}

// Packets are whole bytes and every message header has an even width, so the bits left after
// the last message are even: 8 are padding, 10 hold another header.
TEST(PacketScan, PaddingOfEightBitsEndsAPacketAndTenDoNot) {
  GameEventDescriptors descriptors;
  std::vector<CollectedMessage> collected;
  std::vector<uint8_t> scratch;
  BitWriter eight;
  eight.message(300, {1}).message(20, {}).bits(0, 8);  // 30 + 18 + 8 bits
  // descriptors, collected and scratch are passed in and kept across calls, so the list read in
  // the third call remains in descriptors afterwards.
  ASSERT_TRUE(visit_packet_messages(eight.bytes(), 3, descriptors, collected, scratch, {300}).ok());
  EXPECT_EQ(collected.size(), 1u);
  BitWriter ten;
  ten.message(300, {1}).bits(0, 10);  // 30 + 10 bits
  auto status = visit_packet_messages(ten.bytes(), 3, descriptors, collected, scratch, {300});
  ASSERT_FALSE(status.ok());
  // The ten leftover bits are read as a message header, and it runs out of data.
  EXPECT_EQ(status.error().display(), "unexpected end of data: needed 8 bits, have 4");
  // Game-event lists are stored even when nothing is wanted.
  BitWriter list;
  list.message(205, event_list());
  // Nothing is wanted here, yet message 205 still fills descriptors.
  ASSERT_TRUE(visit_packet_messages(list.bytes(), 3, descriptors, collected, scratch, {}).ok());
  EXPECT_EQ(descriptors.at(1).name, "ev");
}

TEST(PacketScan, AFileCutInsideACommandHeaderKeepsWhatCameBefore) {
  BitWriter inner;
  inner.message(300, {1});
  // The second command's header is cut off; the scan keeps the record before it and reports
  // success.
  const Bytes file = DemoBuilder().command(7, 4, packet(inner)).raw({7, 0x85}).bytes();
  auto collected = scan_packet_messages(file, {300});
  ASSERT_TRUE(collected.ok()) << collected.error().display();
  EXPECT_EQ(collected->size(), 1u);
}

// Kind numbers match the header reader's: 15 for a short file, 10 for bad magic, 2 for data that
// runs out, 13 for snappy failures and 12 for protobuf decoding.
TEST(PacketScan, ReportsEachFailure) {
  struct Case {
    Bytes file;
    int kind;
    const char* text;
  };
  const auto with_packet = [](const BitWriter& inner) {
    return DemoBuilder().command(7, 1, packet(inner)).bytes();
  };
  BitWriter past_end, unwanted_past_end, cut_type, cut_size, bad_user_message;
  // Bits left count the packet's padding up to its last byte.
  past_end.ubitvar(300).varint(5).raw({1, 2});  // 22 + 16 of 40 bits
  // Type 40 is not wanted, yet its announced size running past the packet end still fails.
  unwanted_past_end.ubitvar(40).varint(9).raw({1});  // 18 + 8 of 32 bits
  cut_type.bits(48, 6).bits(0, 4);  // 28 more bits announced, 10 left
  cut_size.ubitvar(300).bits(0x80, 8).bits(0, 2);
  bad_user_message.message(72, pb_varint(2, 1));
  const Case cases[] = {
      {Bytes(15, 0), 15, "parse error: file too small for demo header"},
      {Bytes(16, 0), 10,
       "invalid demo file: magic bytes mismatch (expected PBDEMS2\\0, got [0, 0, 0, 0, 0, 0, 0, 0])"},
      {DemoBuilder().raw({7, 1, 9, 0}).bytes(), 2, "unexpected end of data: needed 72 bits, have 8"},
      {DemoBuilder().raw({5, 1, 9, 0}).bytes(), 2, "unexpected end of data: needed 72 bits, have 8"},
      {DemoBuilder().command(7 | 64, 1, {}).bytes(), 13,
       "decompression error: snappy: corrupt input (empty)"},
      {DemoBuilder().command(7, 1, pb_varint(3, 1)).bytes(), 12,
       "protobuf decode error: failed to decode Protobuf message: CDemoPacket.data: invalid wire "
       "type: Varint (expected LengthDelimited)"},
      {DemoBuilder().command(13, 1, pb_bytes(2, pb_varint(3, 1))).bytes(), 12,
       "protobuf decode error: failed to decode Protobuf message: CDemoPacket.data: "
       "CDemoFullPacket.packet: invalid wire type: Varint (expected LengthDelimited)"},
      {with_packet(past_end), 2, "unexpected end of data: needed 40 bits, have 18"},
      {with_packet(unwanted_past_end), 2, "unexpected end of data: needed 72 bits, have 14"},
      {with_packet(cut_type), 2, "unexpected end of data: needed 28 bits, have 10"},
      {with_packet(cut_size), 2, "unexpected end of data: needed 8 bits, have 2"},
      {with_packet(bad_user_message), 12,
       "protobuf decode error: failed to decode Protobuf message: CsvcMsgUserMessage.msg_data: "
       "invalid wire type: Varint (expected LengthDelimited)"},
  };
  // Every case scans for type 300 only.
  for (const Case& c : cases) {
    auto collected = scan_packet_messages(c.file, {300});
    ASSERT_FALSE(collected.ok()) << c.text;
    EXPECT_EQ(collected.error().kind_number(), c.kind) << c.text;
    EXPECT_EQ(collected.error().display(), c.text);
  }
}

// The counts map must match exactly, so no name outside each list may appear; the 10423 replay
// yields only the version event.
TEST(PacketScan, OfTheRealReplays) {
  const WantedMessageTypes wanted = {207, 300, 308, 145, 450, 461, 316, 346, 366};
  struct Expect {
    const char* name;
    std::map<std::string, size_t> counts;
  };
  const Expect expects[] = {
      {"deadlock_hltv_10423.dem", {{"hltv_versioninfo", 1}}},
      {"deadlock_hltv_10524.dem",
       {{"hltv_versioninfo", 1},
        {"k_EUserMsg_Damage", 12},
        {"k_EUserMsg_TriggerDamageFlash", 12},
        {"UM_ParticleManager", 53},
        {"GE_FireBullets", 9},
        {"GE_BulletImpact", 10}}},
  };
  for (const Expect& e : expects) {
    const Bytes file = testing::read_file(testing::demo_path(e.name));
    auto collected = scan_packet_messages(file, wanted);
    ASSERT_TRUE(collected.ok()) << collected.error().display();
    std::map<std::string, size_t> counts;
    uint32_t last_tick = 0;
    for (const CollectedMessage& m : *collected) {
      ++counts[m.name];
      // Ticks may repeat but never decrease from one record to the next.
      EXPECT_GE(m.tick, last_tick) << "records come in stream order";
      last_tick = m.tick;
    }
    EXPECT_EQ(counts, e.counts) << e.name;
    const CollectedMessage& version = collected->front();
    EXPECT_EQ(version.name, "hltv_versioninfo");
    EXPECT_EQ(version.tick, 1u);
    EXPECT_EQ(version.fields, (std::vector<std::pair<std::string, std::string>>{{"version", "1"}}));
  }
}

}  // namespace
}  // namespace quarn
