/*
 * Checks the decoders for the modifier table entry and its nested vector message by feeding them
 * bytes built with the test encoder Enc and comparing the decoded members or the displayed error.
 * The entry decoder returns a result whose optional members stay absent unless their field number
 * appears. Repeated vectors merge component by component, repeated strings keep the last value,
 * and unlisted numbers are skipped whatever their wire type. Error text lists the innermost
 * message first and the outer field after it, behind a fixed prefix.
 */
#include "demo_format/proto/modifier_messages.h"

#include <gtest/gtest.h>

#include "proto_encoder.h"

namespace quarn {
namespace {

using testing::Enc;

// Every error display in this file starts with this text, before the field path.
const std::string kPrefix = "failed to decode Protobuf message: ";

TEST(ModifierTableEntry, EmptyDataLeavesEveryMemberAbsent) {
  auto e = decode_modifier_table_entry({});
  ASSERT_TRUE(e.ok());
  // Each member checked here is optional, so an empty buffer must leave every one unset rather
  // than zero.
  EXPECT_FALSE(e->entry_type || e->parent || e->duration || e->in_aura_range || e->bool4 ||
               e->int1 || e->float16 || e->uint4 || e->vec1 || e->vec4 || e->string1 ||
               e->attributes);
}

TEST(ModifierTableEntry, DecodesEveryListedField) {
  Enc data;
  // Varint fields with the number as the value, floats as number + 0.5.
  const int varints[] = {1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 16, 25, 26, 27, 28, 35, 36, 37, 38};
  // Float fields decode to their number plus 0.5, so field 7 reads back as last_applied_time 7.5.
  const int floats[] = {7, 8, 15, 30, 31, 32, 33, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60};
  // Bools are written as 7, so any nonzero varint must read as true.
  const int bools[] = {14, 20, 21, 22, 23};
  for (int n : varints) data.varint(n, n);
  for (int n : floats) data.float32(n, n + 0.5f);
  for (int n : bools) data.varint(n, 7);
  // Vector fields 40 to 43 carry x in field 1 and w in field 4, so vec4 from field 43 gives w =
  // -43 while y stays absent.
  for (int n = 40; n <= 43; ++n) data.message(n, Enc().float32(1, n).float32(4, -n));
  for (int n = 45; n <= 48; ++n) data.bytes(n, "s" + std::to_string(n));
  // The entry does not list these numbers, including 1000, so each must be skipped; the next line
  // repeats some of them as bytes, fixed32 and fixed64 so each skip path is used.
  for (int n : {17, 18, 19, 24, 29, 34, 39, 44, 61, 1000}) data.varint(n, 1);
  data.bytes(17, "skipped").fixed32(24, 0).fixed64(29, 0);
  auto e = decode_modifier_table_entry(data);
  ASSERT_TRUE(e.ok()) << e.error().display();
  EXPECT_EQ(e->entry_type, 1);
  EXPECT_EQ(e->max_stack_count, 6);
  EXPECT_EQ(e->caster, 9);
  EXPECT_EQ(e->aura_provider_ehandle, 12);
  EXPECT_EQ(e->attributes, 16);
  EXPECT_EQ(e->int1, 25);
  EXPECT_EQ(e->int4, 28);
  EXPECT_EQ(e->uint1, 35u);
  EXPECT_EQ(e->uint4, 38u);
  EXPECT_EQ(e->last_applied_time, 7.5f);
  EXPECT_EQ(e->duration, 8.5f);
  EXPECT_EQ(e->creation_time, 15.5f);
  EXPECT_EQ(e->float1, 30.5f);
  EXPECT_EQ(e->float4, 33.5f);
  EXPECT_EQ(e->float5, 49.5f);
  EXPECT_EQ(e->float16, 60.5f);
  EXPECT_EQ(e->in_aura_range, true);
  EXPECT_EQ(e->bool1, true);
  EXPECT_EQ(e->bool4, true);
  ASSERT_TRUE(e->vec1 && e->vec4);
  EXPECT_EQ(e->vec1->x, 40.0f);
  EXPECT_FALSE(e->vec1->y.has_value());
  EXPECT_EQ(e->vec4->w, -43.0f);
  EXPECT_EQ(e->string1, "s45");
  EXPECT_EQ(e->string4, "s48");
}

TEST(ModifierTableEntry, IntegerWidthsAndMerges) {
  // Field 35, uint1, keeps all 64 bits of 1 << 40. Field 25, int1, is expected to read 0, which
  // matches keeping only the low 32 bits, all zero for 1 << 40.
  auto e = decode_modifier_table_entry(Enc()
                                           .varint(35, 1ull << 40)
                                           .varint(25, 1ull << 40)
                                           .message(41, Enc().float32(1, 1).float32(2, 2))
                                           .message(41, Enc().float32(3, 3))
                                           .bytes(45, "a")
                                           .bytes(45, "b"));
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e->uint1, 1ull << 40);
  EXPECT_EQ(e->int1, 0);
  // The two vec2 occurrences merge: x and y come from the first, z from the second, and w stays
  // absent.
  EXPECT_EQ(e->vec2->x, 1.0f);
  EXPECT_EQ(e->vec2->y, 2.0f);
  EXPECT_EQ(e->vec2->z, 3.0f);
  EXPECT_FALSE(e->vec2->w.has_value());
  // The later string replaces the earlier one.
  EXPECT_EQ(e->string1, "b");

  // The field-merging entry point keeps what an earlier call decoded.
  CModifierTableEntry entry;
  // This entry point fills an existing entry, so the second call adds y to vec1 without clearing x
  // or stack_count.
  ASSERT_TRUE(decode_modifier_entry_fields(entry, Enc().varint(5, 3).message(40, Enc().float32(
      1, 1))).ok());
  ASSERT_TRUE(decode_modifier_entry_fields(entry, Enc().message(40, Enc().float32(2, 2))).ok());
  EXPECT_EQ(entry.stack_count, 3);
  EXPECT_EQ(entry.vec1->x, 1.0f);
  EXPECT_EQ(entry.vec1->y, 2.0f);
}

TEST(ModifierTableEntry, Errors) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    std::string expected;
  };
  // vec1 whose x starts two bytes before the end of the vector's range.
  Enc x_past = Enc().key(40, 2).raw_varint(3).key(1, 5).raw({0, 0});
  // With bytes after x_past, the vector's 3-byte limit is hit first and the error names only vec1.
  // When the input simply ends, the float read underflows and CMsgVector.x leads the path.
  const Case cases[] = {
      {"duration as varint", Enc().varint(8, 1),
       "CModifierTableEntry.duration: invalid wire type: Varint (expected ThirtyTwoBit)"},
      {"vec3 as fixed32", Enc().fixed32(42, 0),
       "CModifierTableEntry.vec3: invalid wire type: ThirtyTwoBit (expected LengthDelimited)"},
      {"string4 not UTF-8", Enc().bytes(48, "\xE2\x82"),
       "CModifierTableEntry.string4: invalid string value: data is not UTF-8 encoded"},
      {"x past the vector with more input", Enc(x_past).raw({0, 0, 0x08, 0x01}),
       "CModifierTableEntry.vec1: delimited length exceeded"},
      {"x past the whole input", x_past, "CMsgVector.x: CModifierTableEntry.vec1: buffer underflow"},
      {"component as varint", Enc().message(43, Enc().varint(4, 1)),
       "CMsgVector.w: CModifierTableEntry.vec4: invalid wire type: Varint (expected ThirtyTwoBit)"},
      {"key error inside a vector", Enc().message(40, Enc().raw({0x00})),
       "CModifierTableEntry.vec1: invalid tag value: 0"},
      {"skip error inside a vector", Enc().message(40, Enc().key(9, 4)),
       "CModifierTableEntry.vec1: unexpected end group tag"},
  };
  // Each case must fail, and the whole displayed text, prefix included, must match.
  for (const Case& c : cases) {
    auto e = decode_modifier_table_entry(c.data);
    ASSERT_FALSE(e.ok()) << c.what;
    EXPECT_EQ(e.error().display(), kPrefix + c.expected) << c.what;
  }
}

TEST(MsgVector, MergesOneOccurrence) {
  std::optional<CMsgVector> v;
  // A length prefix of 5 covers exactly the one-byte key of y plus its four float bytes, so
  // decoding consumes the whole cursor.
  Enc body = Enc().raw_varint(5).float32(2, 4.0f);
  proto::WireCursor in(body.out);
  ASSERT_TRUE(decode_msg_vector(WireType::LengthDelimited, v, in).ok());
  EXPECT_EQ(in.remaining(), 0u);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->y, 4.0f);
  EXPECT_FALSE(v->x.has_value());

  std::optional<CMsgVector> untouched;
  proto::WireCursor in2(body.out);
  // A wrong wire type fails with only the prefix and the wire-type message, with no field path.
  auto wrong = decode_msg_vector(WireType::Varint, untouched, in2);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().display(),
            kPrefix + "invalid wire type: Varint (expected LengthDelimited)");

  // Unlisted vector fields skip with budget 99: 99 nested groups are one too many.
  auto groups = [](int depth) {
    // Each level opens a group with field 9 and wire type 3 and later closes it with wire type 4,
    // around a single varint, all inside vec1.
    Enc g;
    for (int i = 0; i < depth; ++i) g.key(9, 3);
    g.varint(1, 1);
    for (int i = 0; i < depth; ++i) g.key(9, 4);
    return Enc().message(40, g);
  };
  // 98 nested groups still fit within the limit.
  EXPECT_TRUE(decode_modifier_table_entry(groups(98)).ok());
  EXPECT_EQ(decode_modifier_table_entry(groups(99)).error().display(),
            kPrefix + "CModifierTableEntry.vec1: recursion limit reached");
}

}  // namespace
}  // namespace quarn
