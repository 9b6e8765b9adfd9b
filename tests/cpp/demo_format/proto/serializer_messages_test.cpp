/*
 * Tests decode_flattened_serializer, which reads a varint length prefix and then decodes
 * everything after it as the flattened serializer message. It also tests decode_demo_send_tables,
 * whose data field the replay test hands to the serializer decoder. Hand-built messages check
 * members, merges and error paths, and cutting the input at every byte checks that only two error
 * kinds come out. On the replays, every symbol and field index must point inside its list.
 */
#include "demo_format/proto/serializer_messages.h"

#include <gtest/gtest.h>

#include "proto_encoder.h"
#include "replay_commands.h"
#include "test_paths.h"

namespace quarn {
namespace {

using testing::Enc;

// Message decoding errors get this longer prefix and kind 12; a short or missing length prefix
// gives kind 2 with its own text.
const std::string kPrefix = "protobuf decode error: failed to decode Protobuf message: ";

// Prepends the message's byte length as a varint, the framing the serializer decoder expects.
Bytes with_prefix(const Enc& message) {
  Enc out;
  out.raw_varint(message.out.size()).raw(message.out);
  return out.out;
}

TEST(FlattenedSerializer, MissingOrCutPrefixIsAnUnexpectedEnd) {
  // No data, no bytes, and runs of 3 or 9 continuation bytes all end before the prefix varint
  // does, so each must report the next 8 bits as missing.
  const std::optional<Bytes> cases[] = {std::nullopt, Bytes{}, Bytes{0x80, 0x80, 0x80},
                                        Bytes(9, 0x80)};
  for (const auto& data : cases) {
    auto r = decode_flattened_serializer(data);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind_number(), 2);
    EXPECT_EQ(r.error().display(), "unexpected end of data: needed 8 bits, have 0");
  }
}

TEST(FlattenedSerializer, PrefixValueIsIgnored) {
  // The prefix says 5; all of the message after it is decoded anyway.
  Enc message;
  // Eight symbols of 5 bytes each make 40 bytes, well past the prefix value of 5.
  for (int i = 0; i < 8; ++i) message.bytes(2, "sym");
  Bytes data = Enc().raw_varint(5).raw(message.out).out;
  auto r = decode_flattened_serializer(data);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->symbols.size(), 8u);

  // Ten bytes with the top bit set form the whole prefix; the last two bytes are the message.
  Bytes ten(10, 0x80);
  // 0x12 is field 2 with the length-delimited wire type, and 0x00 gives it length 0, so one empty
  // symbol results.
  ten.push_back(0x12);
  ten.push_back(0x00);
  auto t = decode_flattened_serializer(ten);
  ASSERT_TRUE(t.ok()) << t.error().display();
  EXPECT_EQ(t->symbols, (std::vector<std::string>{""}));

  // A zero prefix with nothing after it decodes to a serializer whose three lists are all empty.
  auto empty = decode_flattened_serializer(Bytes{0x00});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->serializers.empty() && empty->symbols.empty() && empty->fields.empty());
}

TEST(FlattenedSerializer, DecodesEveryCarriedMember) {
  // Field 11 appears twice, once empty, and the test checks only has_polymorphic_types for it.
  Enc field_full = Enc()
                       .varint(1, 0).varint(2, 1).varint(3, 0).float32(4, -1.5f)
                       .float32(5, 2.5f).varint(6, 4).varint(7, 5).varint(8, 1).varint(9, 6)
                       .varint(10, 7)
                       .message(11, Enc().varint(1, 1).varint(2, 0))
                       .message(11, Enc())
                       .varint(12, 8).message(13, Enc().varint(1, 1));
  // fields_index mixes packed runs with a single value, and they must append in wire order as {0,
  // 1, 2, 3}; the trailing field 9 must not stop the decode.
  Enc message = Enc()
                    .message(1, Enc().varint(1, 2).varint(2, 0).packed(3, {0, 1}).varint(3, 2)
                                     .packed(3, {3}))
                    .message(1, Enc())
                    .bytes(2, "int32").bytes(2, "m_iHealth").bytes(2, "CBaseEntity")
                    .message(3, field_full)
                    .message(3, Enc().varint(2, 1))
                    .message(4, Enc().varint(1, 11).varint(6, 8))
                    .message(4, Enc().varint(2, 5))
                    .varint(9, 99);
  auto r = decode_flattened_serializer(with_prefix(message));
  ASSERT_TRUE(r.ok()) << r.error().display();
  ASSERT_EQ(r->serializers.size(), 2u);
  EXPECT_EQ(r->serializers[0].serializer_name_sym, 2);
  EXPECT_EQ(r->serializers[0].fields_index, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_FALSE(r->serializers[1].serializer_name_sym.has_value());
  EXPECT_EQ(r->symbols, (std::vector<std::string>{"int32", "m_iHealth", "CBaseEntity"}));
  ASSERT_EQ(r->fields.size(), 2u);
  const FlatFieldRecord& f = r->fields[0];
  EXPECT_EQ(f.var_type_sym, 0);
  EXPECT_EQ(f.var_name_sym, 1);
  EXPECT_EQ(f.bit_count, 0);  // present zero
  EXPECT_EQ(f.low_value, -1.5f);
  EXPECT_EQ(f.high_value, 2.5f);
  EXPECT_EQ(f.encode_flags, 4);
  EXPECT_EQ(f.field_serializer_name_sym, 5);
  EXPECT_EQ(f.send_node_sym, 6);
  EXPECT_EQ(f.var_encoder_sym, 7);
  EXPECT_TRUE(f.has_polymorphic_types);
  const FlatFieldRecord& g = r->fields[1];
  // The second field sets only var_name_sym, so every other optional stays absent and the flag
  // reads false.
  EXPECT_FALSE(g.bit_count.has_value());
  EXPECT_FALSE(g.var_type_sym || g.low_value || g.high_value || g.encode_flags ||
               g.field_serializer_name_sym || g.send_node_sym || g.var_encoder_sym);
  EXPECT_FALSE(g.has_polymorphic_types);
}

TEST(FlattenedSerializer, ErrorsNameTheirFields) {
  struct Case {
    Enc message;
    std::string expected;
  };
  // Nested errors list the innermost message first; a key with no value after it, as in the coord
  // size case, reports an invalid varint.
  const Case cases[] = {
      {Enc().message(3, Enc().varint(4, 1)),
       "ProtoFlattenedSerializerFieldT.low_value: CsvcMsgFlattenedSerializer.fields: invalid "
       "wire type: Varint (expected ThirtyTwoBit)"},
      {Enc().bytes(2, "\xC3\x28"),
       "CsvcMsgFlattenedSerializer.symbols: invalid string value: data is not UTF-8 encoded"},
      {Enc().message(1, Enc().fixed32(3, 1)),
       "ProtoFlattenedSerializerT.fields_index: CsvcMsgFlattenedSerializer.serializers: invalid "
       "wire type: ThirtyTwoBit (expected Varint)"},
      {Enc().message(3, Enc().message(11, Enc().fixed64(2, 0))),
       "PolymorphicFieldT.polymorphic_field_serializer_version: "
       "ProtoFlattenedSerializerFieldT.polymorphic_types: CsvcMsgFlattenedSerializer.fields: "
       "invalid wire type: SixtyFourBit (expected Varint)"},
      {Enc().message(3, Enc().message(13, Enc().bytes(1, ""))),
       "ProtoEnumInfoT.is_signed_enum: ProtoFlattenedSerializerFieldT.var_enum_info: "
       "CsvcMsgFlattenedSerializer.fields: invalid wire type: LengthDelimited (expected Varint)"},
      {Enc().message(4, Enc().key(6, 0)),
       "ProtoCoordSizeParamsT.angle_bits: CsvcMsgFlattenedSerializer.coord_size_params: invalid "
       "varint"},
      {Enc().message(3, Enc().varint(13, 0)),
       "ProtoFlattenedSerializerFieldT.var_enum_info: CsvcMsgFlattenedSerializer.fields: invalid "
       "wire type: Varint (expected LengthDelimited)"},
  };
  for (const Case& c : cases) {
    auto r = decode_flattened_serializer(with_prefix(c.message));
    ASSERT_FALSE(r.ok()) << c.expected;
    // All failures here are Protobuf errors, kind 12.
    EXPECT_EQ(r.error().kind_number(), 12);
    EXPECT_EQ(r.error().display(), kPrefix + c.expected);
  }
}

TEST(FlattenedSerializer, TruncatedAtEveryByte) {
  Enc message = Enc()
                    .message(1, Enc().varint(1, 0).packed(3, {0, 1}))
                    .bytes(2, "float32")
                    .message(3, Enc().varint(1, 0).float32(4, 1).message(11, Enc().varint(1, 2)))
                    .message(4, Enc().varint(1, 14));
  Bytes whole = with_prefix(message);
  // A cut may fail only with a Protobuf error or an unexpected end; some cuts can still succeed
  // because the prefix value is not checked against the length.
  for (size_t n = 0; n < whole.size(); ++n) {
    auto r = decode_flattened_serializer(Bytes(whole.begin(), whole.begin() + n));
    if (!r.ok()) {
      EXPECT_TRUE(r.error().kind_number() == 12 || r.error().kind_number() == 2) << n;
    }
  }
  EXPECT_TRUE(decode_flattened_serializer(whole).ok());
}

TEST(SendTables, DataFailureNamesSendTables) {
  auto r = decode_demo_send_tables(Enc().varint(1, 3));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(),
            "failed to decode Protobuf message: CDemoSendTables.data: invalid wire type: Varint "
            "(expected LengthDelimited)");
  // A varint in field 2 before data must not stop the decode.
  auto ok = decode_demo_send_tables(Enc().varint(2, 3).bytes(1, "x"));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->data, (Bytes{'x'}));
}

TEST(SendTablesOnReplays, DecodeWithConsistentIndexes) {
  for (const char* name : testing::kDemoNames) {
    auto file = testing::read_file(testing::demo_path(name));
    std::vector<testing::RawCommand> commands;
    ASSERT_TRUE(testing::walk_commands(file, commands)) << name;
    // Each replay must hold exactly one send tables command, id 4.
    size_t send_tables = 0;
    for (const auto& c : commands) {
      if (c.id != 4) continue;
      ++send_tables;
      auto body = decode_demo_send_tables(c.body);
      ASSERT_TRUE(body.ok()) << body.error().display();
      auto r = decode_flattened_serializer(std::move(body->data));
      ASSERT_TRUE(r.ok()) << name << ": " << r.error().display();
      EXPECT_GT(r->serializers.size(), 100u) << name;
      EXPECT_GT(r->fields.size(), 1000u) << name;
      // Sizes are cast to int32 so they compare with the signed indexes.
      const auto symbols = static_cast<int32_t>(r->symbols.size());
      const auto fields = static_cast<int32_t>(r->fields.size());
      for (const auto& s : r->serializers) {
        ASSERT_TRUE(s.serializer_name_sym.has_value());
        EXPECT_LT(*s.serializer_name_sym, symbols);
        for (int32_t i : s.fields_index) EXPECT_TRUE(i >= 0 && i < fields);
      }
      for (const auto& f : r->fields) {
        ASSERT_TRUE(f.var_type_sym && f.var_name_sym);
        EXPECT_LT(*f.var_type_sym, symbols);
        EXPECT_LT(*f.var_name_sym, symbols);
      }
    }
    EXPECT_EQ(send_tables, 1u) << name;
  }
}

}  // namespace
}  // namespace quarn
