/*
 * Feeds handle_packet raw packet bits and checks how it frames inner messages and routes them to
 * parser state and the PacketSink. Each inner message is a ubitvar type, a varint byte size and
 * the body, written at any bit alignment, with several messages packed back to back. The tests
 * cover tick-interval updates from server info, string table creation and updates including
 * baseline reloads, error context on framing failures, size limits, and the sink's message
 * collection with its optional type filter. Harness keeps one state, sink and decode context
 * across calls, so a test can handle several packets in sequence.
 */
#include "demo_format/entity/packet_handler.h"

#include <gtest/gtest.h>

#include <functional>

#include "bit_writer.h"
#include "proto_encoder.h"

namespace quarn {
namespace {

using testing::BitWriter;
using testing::Enc;

// One inner message: type, size and body, at whatever bit position the writer is.
void message(BitWriter& w, uint32_t type, const std::vector<uint8_t>& body) {
  // Body bytes follow the header directly, so they are byte-aligned only when the header happens
  // to end on a byte boundary.
  w.ubitvar(type).varint(body.size());
  for (uint8_t b : body) w.byte(b);
}

struct Harness {
  ParserState state;
  PacketSink sink;
  PacketDecodeContext decode = new_decode_context(kDefaultTickInterval, DecodeLimits{});
  std::vector<FieldKey> paths;
  // Copied into each ApplyContext, so a test may change limits before handling.
  DecodeLimits limits;

  // The default tick 9 is handed to the handler; CollectsWhatThePassAsksFor uses 77 to show that
  // the tick reaches collected messages.
  Status<DemoParseError> handle(const BitWriter& w, uint32_t tick = 9) {
    return handle(w.bytes(), tick);
  }
  Status<DemoParseError> handle(const std::vector<uint8_t>& data, uint32_t tick = 9) {
    // No class filter is passed, so packet-entity decoding handles every class.
    ApplyContext context{decode, paths, limits, nullptr};
    return handle_packet(sink, data, tick, state, context);
  }
};

TEST(PacketHandler, ShortPacketsAndPaddingSucceed) {
  Harness h;
  // An empty packet and a single 0xFF byte both succeed with no message read.
  EXPECT_TRUE(h.handle(std::vector<uint8_t>{}).ok());
  EXPECT_TRUE(h.handle(std::vector<uint8_t>{0xFF}).ok());
  BitWriter w;
  message(w, 40, {});  // empty server info: 10 + 8 bits, then padding
  EXPECT_TRUE(h.handle(w).ok());
  // An empty server-info body leaves the tick interval at the default.
  EXPECT_EQ(h.state.tick_interval, kDefaultTickInterval);
}

TEST(PacketHandler, ServerInfoSetsTheTickIntervalEvenUnaligned) {
  Harness h;
  BitWriter w;
  message(w, 40, Enc().float32(13, 0.015625f));  // starts at bit 18
  ASSERT_TRUE(h.handle(w).ok());
  // The interval lands both in the parser state and in the decode context used for later entity
  // decoding.
  EXPECT_EQ(h.state.tick_interval, 0.015625f);
  EXPECT_EQ(h.decode.tick_interval, 0.015625f);
  BitWriter bad;
  message(bad, 40, Enc().float32(13, 0.0f));
  auto result = h.handle(bad);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display(), "parse error: invalid tick interval 0");
  // A zero interval fails and leaves the previously set interval in place.
  EXPECT_EQ(h.state.tick_interval, 0.015625f);
}

TEST(PacketHandler, EntityMessagesAreSteppedOverUnreadWhenTheSinkSkipsThem) {
  BitWriter w;
  message(w, 55, {0xFF, 0xFF, 0xFF});  // not a packet-entities message
  message(w, 40, Enc().float32(13, 0.015625f));
  Harness reading;
  // Without skipping, the type-55 body of three 0xFF bytes fails to decode, so the whole packet
  // fails.
  EXPECT_FALSE(reading.handle(w).ok());
  Harness skipping;
  skipping.sink.skip_entities = true;
  // With skip_entities, the same body is stepped over by its size, and the server info after it
  // still applies.
  ASSERT_TRUE(skipping.handle(w).ok());
  EXPECT_EQ(skipping.state.tick_interval, 0.015625f);
}

TEST(PacketHandler, FramingFailuresCarryThePacketMessageContext) {
  struct Case {
    std::function<void(BitWriter&)> write;
    const char* text;
  };
  // Each case starts at bit 0, so every error is prefixed with bit 0 and the message type, or with
  // None when even the type cannot be read. The first size is one over the default inner-message
  // limit of 67108864; the other cases run out of bits in the body or in its size.
  const Case cases[] = {
      {[](BitWriter& w) { w.ubitvar(99).varint(0x4000001); },
       "packet message at bit 0 (type Some(99)): inner packet message exceeds decode limit: "
       "67108865 > 67108864"},
      {[](BitWriter& w) { w.ubitvar(40).varint(3).byte(0); },
       "packet message at bit 0 (type Some(40)): unexpected end of data: needed 24 bits, have 14"},
      {[](BitWriter& w) { w.ubitvar(5).bits(0xFF, 8); },
       "packet message at bit 0 (type Some(5)): unexpected end of data: needed 8 bits, have 2"},
      {[](BitWriter& w) { w.bits(0x30, 6).bits(0, 4); },
       "packet message at bit 0 (type None): unexpected end of data: needed 28 bits, have 10"},
  };
  for (const Case& c : cases) {
    Harness h;
    BitWriter w;
    c.write(w);
    auto result = h.handle(w);
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.error().display(), c.text);
  }
}

TEST(PacketHandler, StringTableCreationAndUpdates) {
  Harness h;
  BitWriter w;
  message(w, 44, {});  // an empty create makes a table with an empty name
  message(w, 44, Enc().bytes(1, "second").varint(4, 4));  // size without fixed flag: 0
  ASSERT_TRUE(h.handle(w).ok());
  // Both creates add a table, in message order.
  ASSERT_EQ(h.state.string_tables.size(), 2u);
  EXPECT_EQ(h.state.string_tables[0].name, "");
  EXPECT_EQ(h.state.string_tables[1].user_data_size, 0);
  struct Case {
    Enc body;
    const char* text;
  };
  // Update messages name a table by its field-1 ID; with only tables 0 and 1 present, ID 2 is
  // absent, and -1 is rejected as negative.
  const Case cases[] = {
      {Enc().varint(1, 2), "parse error: string table update for non-existent table 2"},
      {Enc().int32(1, -1), "parse error: invalid negative string table ID -1"},
  };
  for (const Case& c : cases) {
    BitWriter u;
    message(u, 45, c.body.out);
    auto result = h.handle(u);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().display(), c.text);
  }
  struct Compressed {
    std::vector<uint8_t> data;
    const char* text;
  };
  // These creates set field 9, so the field-7 data is decompressed with snappy. An announced
  // length of 268435457 fails against the 268435456-byte limit, while a length within the limit
  // but larger than the data fails in snappy itself.
  const Compressed compressed_cases[] = {
      {{}, "decompression error: snappy: corrupt input (empty)"},
      {{0x81, 0x80, 0x80, 0x80, 0x01},
       "decompressed string-table data exceeds decode limit: 268435457 > 268435456"},
      // 200000000 announced by a 7-byte block: its own failure, without reserving the length.
      {{0x80, 0x84, 0xAF, 0x5F, 0x04, 'a', 'b'},
       "decompression error: snappy: corrupt input (header mismatch; expected 200000000 "
       "decompressed bytes but got 2)"},
  };
  for (const Compressed& c : compressed_cases) {
    BitWriter compressed;
    message(compressed, 44, Enc().bytes(1, "z").bytes(7, c.data).varint(9, 1));
    auto result = h.handle(compressed);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().display(), c.text);
  }
  // No failed create adds a table.
  EXPECT_EQ(h.state.string_tables.size(), 2u);
}

TEST(PacketHandler, CollectsWhatThePassAsksFor) {
  // Type 72 wraps another message: field 1 gives the inner type 316 and field 2 its body.
  const std::vector<uint8_t> wrapped = Enc().varint(1, 316).bytes(2, "abc").out;
  const std::vector<uint8_t> malformed = {0x08};  // a varint key with no value
  {
    Harness h;  // not collecting: malformed user messages and events are skipped
    BitWriter w;
    message(w, 72, malformed);
    message(w, 207, malformed);
    message(w, 316, {1, 2});
    // Without collect_messages, the malformed bodies of types 72 and 207 are not decoded, so the
    // packet succeeds.
    ASSERT_TRUE(h.handle(w).ok());
    EXPECT_TRUE(h.sink.messages.empty());
    BitWriter list;
    message(list, 205, malformed);  // still decoded
    // The type-205 list is decoded even when not collecting, so its malformed body fails.
    EXPECT_FALSE(h.handle(list).ok());
  }
  {
    Harness h;
    h.sink.collect_messages = true;
    h.sink.message_filter.emplace();
    h.sink.message_filter->insert(316);
    BitWriter w;
    message(w, 72, wrapped);
    message(w, 316, {1, 2});
    message(w, 117, {3});  // filtered out
    message(w, 207, Enc().varint(2, 1));  // filtered out
    ASSERT_TRUE(h.handle(w, 77).ok());
    // The wrapped 316 is collected with its inner body "abc" and the direct 316 with {1, 2}; types
    // 117 and 207 are not in the filter.
    ASSERT_EQ(h.sink.messages.size(), 2u);
    EXPECT_EQ(h.sink.messages[0].name, "k_EUserMsg_PostMatchDetails");
    EXPECT_EQ(h.sink.messages[0].body, (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(h.sink.messages[0].msg_type, 316u);
    EXPECT_EQ(h.sink.messages[0].tick, 77u);
    EXPECT_EQ(h.sink.messages[1].name, "k_EUserMsg_PostMatchDetails");
    EXPECT_EQ(h.sink.messages[1].body, (Bytes{1, 2}));
  }
  {
    Harness h;  // no filter: every named type, unnamed ones skipped
    h.sink.collect_messages = true;
    BitWriter w;
    message(w, 450, {});
    message(w, 455, {});
    message(w, 41, {});
    message(w, 205, Enc().message(1, Enc().varint(1, 42).bytes(2, "fired")));
    message(w, 207, Enc().varint(2, 42));
    ASSERT_TRUE(h.handle(w).ok());
    // Of types 450, 455 and 41, one is collected, named GE_FireBullets. The 207 event takes its
    // name "fired" from the descriptor with ID 42 that the preceding 205 list registered.
    ASSERT_EQ(h.sink.messages.size(), 2u);
    EXPECT_EQ(h.sink.messages[0].name, "GE_FireBullets");
    EXPECT_EQ(h.sink.messages[1].name, "fired");
    EXPECT_EQ(h.sink.messages[1].msg_type, 207u);
  }
}

TEST(PacketHandler, InnerMessageSizeEqualToTheLimitPasses) {
  Harness h;
  h.limits.inner_message_bytes = 2;
  BitWriter at_limit;
  message(at_limit, 99, {1, 2});
  // The limit is inclusive: a 2-byte body passes a limit of 2 and a 3-byte body fails.
  EXPECT_TRUE(h.handle(at_limit).ok());
  BitWriter over;
  message(over, 99, {1, 2, 3});
  auto result = h.handle(over);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display(),
            "packet message at bit 0 (type Some(99)): inner packet message exceeds decode limit: "
            "3 > 2");
}

TEST(PacketHandler, InstanceBaselineTableReloadsBaselinesOnCreateAndUpdate) {
  // One entry: next index, key "1", 17-bit user-data size, then the bytes.
  auto entry = [](std::string_view data) {
    BitWriter w;
    w.bit(1).bit(1).bit(0).c_string("1").bit(1).bits(data.size(), 17);
    for (char c : data) w.byte(static_cast<uint8_t>(c));
    return w.bytes();
  };
  Harness h;
  BitWriter create;
  // Table "other" gets the same kind of entry, yet only a table named instancebaseline fills
  // baselines.
  message(create, 44, Enc().bytes(1, "other").varint(2, 1).bytes(7, entry("no")));
  ASSERT_TRUE(h.handle(create).ok());
  EXPECT_TRUE(h.state.baselines.empty());
  BitWriter baseline;
  message(baseline, 44, Enc().bytes(1, "instancebaseline").varint(2, 1).bytes(7, entry("ab")));
  ASSERT_TRUE(h.handle(baseline).ok());
  ASSERT_EQ(h.state.baselines.size(), 1u);
  // The entry key "1" becomes baseline key 1, with the entry's user data as its bytes.
  EXPECT_EQ(h.state.baselines.at(1), (std::vector<uint8_t>{'a', 'b'}));
  BitWriter changed;
  changed.bit(1).bit(0).bit(1).bits(1, 17).byte('z');  // entry 0 again, new user data only
  BitWriter update;
  // Updates table 1, the instancebaseline table created second, with one changed entry; the
  // baseline is reloaded from the new user data.
  message(update, 45, Enc().varint(1, 1).varint(2, 1).bytes(3, changed.bytes()));
  ASSERT_TRUE(h.handle(update).ok());
  EXPECT_EQ(h.state.baselines.at(1), (std::vector<uint8_t>{'z'}));
}

TEST(PacketHandler, FiltersOnLegacyEventsAndWrappedTypes) {
  Harness h;
  h.sink.collect_messages = true;
  h.sink.message_filter.emplace();  // empty: nothing collected, lists still stored
  BitWriter w;
  message(w, 205, Enc().message(1, Enc().varint(1, 42).bytes(2, "fired")));
  message(w, 72, Enc().varint(1, 316));
  message(w, 207, Enc().varint(2, 42));
  message(w, 316, {1});
  ASSERT_TRUE(h.handle(w).ok());
  // The empty filter collects nothing, yet the 205 descriptor list is still stored.
  EXPECT_TRUE(h.sink.messages.empty());
  EXPECT_EQ(h.sink.game_event_descriptors.size(), 1u);
  h.sink.message_filter->insert(207);
  // Handling the same packet again with 207 in the filter collects only the event, named from the
  // stored descriptor; the wrapped and direct 316 messages stay filtered out.
  ASSERT_TRUE(h.handle(w).ok());
  ASSERT_EQ(h.sink.messages.size(), 1u);
  EXPECT_EQ(h.sink.messages[0].name, "fired");
  EXPECT_EQ(h.sink.messages[0].msg_type, 207u);
}

}  // namespace
}  // namespace quarn
