/*
 * Checks decode_demo_packet and decode_demo_full_packet on protobuf bodies built with Enc. The
 * cases cover absent fields, repeated and merged fields, wire-type and tag errors, and truncation
 * at every byte. Errors are compared by display text, which after the common prefix names each
 * enclosing field from innermost to outermost. A last test walks the commands of each replay in
 * kDemoNames and decodes every packet and full packet.
 */
#include "demo_format/proto/demo_messages.h"

#include <gtest/gtest.h>

#include "proto_encoder.h"
#include "replay_commands.h"
#include "test_paths.h"

namespace quarn {
namespace {

using testing::Enc;

// Every decode error's display text starts with this prefix.
const std::string kPrefix = "failed to decode Protobuf message: ";

TEST(DemoPacket, EmptyBodyHasNoData) {
  // With no bytes, the optional data stays empty rather than holding an empty vector.
  auto p = decode_demo_packet({});
  ASSERT_TRUE(p.ok());
  EXPECT_FALSE(p->data.has_value());
}

TEST(DemoPacket, OtherFieldsAreSkippedAndTheLastDataWins) {
  // Fields 1 and 2 are skipped; field 3 appears twice, and the second value replaces the first.
  auto p = decode_demo_packet(Enc().varint(1, 5).bytes(3, "first").varint(2, 9).bytes(3, "xy"));
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->data, (Bytes{'x', 'y'}));
}

TEST(DemoPacket, DataAsVarintNamesBothTypes) {
  auto p = decode_demo_packet(Enc().varint(3, 1));
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().display(),
            kPrefix + "CDemoPacket.data: invalid wire type: Varint (expected LengthDelimited)");
  // Tag 0 is rejected before any field is read.
  EXPECT_EQ(decode_demo_packet(Enc().raw({0x00})).error().display(),
            kPrefix + "invalid tag value: 0");
  // A key of 1 << 32 does not fit and is reported with its full value.
  EXPECT_EQ(decode_demo_packet(Enc().raw_varint(1ull << 32)).error().display(),
            kPrefix + "invalid key value: 4294967296");
}

// One table item: field 1 is its str and field 2 its data.
Enc items(const char* key, const char* data) { return Enc().bytes(1, key).bytes(2, data); }

TEST(DemoFullPacket, DecodesTablesAndPacket) {
  // Table fields are 1 name, 2 items, 3 items_clientside and 4 flags; 0xFFFFFFFF in field 4 comes
  // back as table_flags -1.
  Enc table = Enc()
                  .bytes(1, "userinfo")
                  .message(2, items("a", "1"))
                  .message(2, items("b", ""))
                  .message(3, items("c", "3"))
                  .varint(4, 0xFFFFFFFF);
  auto p = decode_demo_full_packet(
      Enc().message(1, Enc().message(1, table).message(1, Enc())).message(2, Enc().bytes(3, "P")));
  ASSERT_TRUE(p.ok()) << p.error().display();
  ASSERT_TRUE(p->string_table.has_value());
  const auto& tables = p->string_table->tables;
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].table_name, "userinfo");
  ASSERT_EQ(tables[0].items.size(), 2u);
  EXPECT_EQ(tables[0].items[0].str, "a");
  // An empty data field is present as an empty vector.
  EXPECT_EQ(tables[0].items[1].data, Bytes{});
  ASSERT_EQ(tables[0].items_clientside.size(), 1u);
  EXPECT_EQ(tables[0].items_clientside[0].data, (Bytes{'3'}));
  EXPECT_EQ(tables[0].table_flags, -1);
  EXPECT_FALSE(tables[1].table_name.has_value());
  EXPECT_EQ(p->packet->data, (Bytes{'P'}));
}

TEST(DemoFullPacket, PresenceOfPacketAndData) {
  auto none = decode_demo_full_packet(Enc().message(1, Enc()));
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->packet.has_value());
  // An empty packet message sets packet but leaves its data unset.
  auto empty = decode_demo_full_packet(Enc().message(2, Enc()));
  ASSERT_TRUE(empty.ok());
  ASSERT_TRUE(empty->packet.has_value());
  EXPECT_FALSE(empty->packet->data.has_value());
}

TEST(DemoFullPacket, RepeatedMessagesMerge) {
  // The two packet messages merge field by field, so the later one without data keeps "keep"; the
  // two string table messages append their tables.
  auto p = decode_demo_full_packet(Enc()
                                       .message(2, Enc().bytes(3, "keep"))
                                       .message(2, Enc().varint(1, 4))
                                       .message(1, Enc().message(1, Enc().bytes(1, "t1")))
                                       .message(1, Enc().message(1, Enc().bytes(1, "t2"))));
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->packet->data, (Bytes{'k', 'e', 'e', 'p'}));
  ASSERT_EQ(p->string_table->tables.size(), 2u);
  EXPECT_EQ(p->string_table->tables[1].table_name, "t2");
}

TEST(DemoFullPacket, ErrorsCarryEveryLevel) {
  // ItemsT.data's length runs past the end of the whole body.
  Enc cut_items = Enc().bytes(1, "k").key(2, 2).raw_varint(50);
  // The cut ItemsT sits four messages deep, so the error lists four field names.
  Enc body = Enc().message(1, Enc().message(1, Enc().message(2, cut_items)));
  auto underflow = decode_demo_full_packet(body);
  ASSERT_FALSE(underflow.ok());
  EXPECT_EQ(underflow.error().display(),
            kPrefix + "ItemsT.data: TableT.items: CDemoStringTables.tables: "
                      "CDemoFullPacket.string_table: buffer underflow");

  // ItemsT.data ends inside the body but past the ItemsT.
  Enc past = Enc().key(2, 2).raw_varint(2);  // the 2 bytes follow outside the ItemsT
  Enc table;
  // The table's item claims only the length of past, but past's data length reaches two bytes
  // beyond it. This is reported as the delimited length being exceeded, not as an underflow.
  table.key(2, 2).raw_varint(past.out.size()).raw(past.out).raw({'a', 'b'});
  auto exceeded = decode_demo_full_packet(Enc().message(1, Enc().message(1, table)));
  ASSERT_FALSE(exceeded.ok());
  EXPECT_EQ(exceeded.error().display(),
            kPrefix + "TableT.items: CDemoStringTables.tables: CDemoFullPacket.string_table: "
                      "delimited length exceeded");

  auto bad_name = decode_demo_full_packet(
      Enc().message(1, Enc().message(1, Enc().bytes(1, "\xFF\xFE"))));
  ASSERT_FALSE(bad_name.ok());
  EXPECT_EQ(bad_name.error().display(),
            kPrefix + "TableT.table_name: CDemoStringTables.tables: CDemoFullPacket.string_table: "
                      "invalid string value: data is not UTF-8 encoded");
}

TEST(DemoFullPacket, TruncatedAtEveryByte) {
  Enc body = Enc()
                 .message(1, Enc().message(1, Enc().bytes(1, "name").message(2, items("k", "v"))
                                                  .varint(4, 3)))
                 .message(2, Enc().varint(1, 1).bytes(3, "payload"));
  // Tries every proper prefix of the body.
  for (size_t n = 0; n < body.out.size(); ++n) {
    std::vector<uint8_t> cut(body.out.begin(), body.out.begin() + n);
    auto r = decode_demo_full_packet(cut);
    // Only the cut between the two top-level fields, and the empty body, are whole messages.
    bool boundary = n == 0 || n == Enc().message(1, Enc().message(1, Enc().bytes(1, "name")
        .message(2, items("k", "v")).varint(4, 3))).out.size();
    EXPECT_EQ(r.ok(), boundary) << n;
  }
  // The whole body decodes.
  EXPECT_TRUE(decode_demo_full_packet(body).ok());
}

TEST(DemoMessagesOnReplays, EveryPacketAndFullPacketDecodes) {
  for (const char* name : testing::kDemoNames) {
    // Each replay must be larger than 16 bytes and split into raw commands before decoding.
    auto file = testing::read_file(testing::demo_path(name));
    ASSERT_GT(file.size(), 16u) << name;
    std::vector<testing::RawCommand> commands;
    ASSERT_TRUE(testing::walk_commands(file, commands)) << name;
    size_t packets = 0, full_packets = 0, payload = 0, tables = 0;
    for (const auto& c : commands) {
      // Command ids 7 and 8 hold packets and 13 holds a full packet; other ids are skipped.
      if (c.id == 7 || c.id == 8) {
        auto p = decode_demo_packet(c.body);
        ASSERT_TRUE(p.ok()) << name << " tick " << c.tick << ": " << p.error().display();
        ++packets;
        if (p->data) payload += p->data->size();
      } else if (c.id == 13) {
        auto p = decode_demo_full_packet(c.body);
        ASSERT_TRUE(p.ok()) << name << " tick " << c.tick << ": " << p.error().display();
        ++full_packets;
        ASSERT_TRUE(p->string_table.has_value());
        // The full packet in these replays must carry both string tables and packet data.
        ASSERT_TRUE(p->packet.has_value() && p->packet->data.has_value());
        tables += p->string_table->tables.size();
        for (const auto& t : p->string_table->tables) EXPECT_TRUE(t.table_name.has_value());
      }
    }
    // Each replay must have at least 50 packets, exactly one full packet, at least one table and
    // some packet payload.
    EXPECT_GE(packets, 50u) << name;
    EXPECT_EQ(full_packets, 1u) << name;
    EXPECT_GT(tables, 0u) << name;
    EXPECT_GT(payload, 0u) << name;
  }
}

}  // namespace
}  // namespace quarn
