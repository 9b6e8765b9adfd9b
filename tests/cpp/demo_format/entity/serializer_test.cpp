/*
 * Checks how choose_field_decoder turns a field's type text, name, bit count, range, flags,
 * encoder and serializer presence into a decoder plus an optional special shape, and how
 * parse_field_type splits type text. Each table row goes through builtin_decoder_profile, and its
 * decoder is compared by the text field_decoder_text prints for it. The special kind is compared
 * only when a row expects one. Fixed arrays then also compare their length, and dynamic arrays
 * compare their element decoder. A last test feeds very deep generic nesting to both parsing and
 * decoder choice.
 */
#include "demo_format/entity/serializer.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

using K = FieldDecoderKind;
using SK = FieldSpecial::Kind;

// One row of the decoder table: the optional members stand for absent schema attributes, and the
// trailing members give the expected decoder and special shape.
struct ChoiceCase {
  const char* type;
  const char* name;
  std::optional<int32_t> bits;
  std::optional<float> low, high;
  std::optional<int32_t> flags;
  std::optional<std::string_view> encoder;
  bool has_serializer;
  const char* decoder_text;
  std::optional<SK> special;
  uint64_t length;  // FixedArray only
  const char* element_text;  // DynamicArray only
};

// Rows also cover element handling. The embedded-vector type yields DynamicSerializerArray only
// when a serializer is present, and otherwise a DynamicArray whose element decoder comes from the
// inner type. A pointer-element array decodes as Bool. Padding whitespace is trimmed, and text
// with unbalanced angle brackets falls back to U64.
TEST(DecoderChoice, FollowsTheRulesInOrder) {
  const auto none = std::nullopt;
  // Known count names map to lengths, so MAX_ABILITY_DRAFT_ABILITIES gives 48, and explicit counts
  // such as +3 are used as written. Unknown names, negative counts and empty brackets all give 64.
  // For the quantized Vector, 10 bits give 1023 steps: high_low_mul 5.115 equals 1023 / 200 over
  // the range -100 to 100, and decode_mul 0.0009775171 equals 1 / 1023. The name
  // m_flSimulationTime wins over the bit count, while 32 or 40 bits give F32NoScale. fixed64
  // changes only uint64, and fixed8 gives the signed form only for int32.
  const ChoiceCase cases[] = {
      {"CHandle< CBaseEntity >", "h", none, none, none, none, none, false, "U64", none, 0, ""},
      {"char[128]", "s", none, none, none, none, none, false, "String", none, 0, ""},
      {"char", "c", none, none, none, none, none, false, "U64", none, 0, ""},
      {"CUtlVector< int32 >", "v", none, none, none, none, none, false, "U64", SK::DynamicArray, 0,
       "I64"},
      {"CUtlVectorEmbeddedNetworkVar< CFoo >", "v", none, none, none, none, none, true, "U64",
       SK::DynamicSerializerArray, 0, ""},
      {"CUtlVectorEmbeddedNetworkVar< float32 >", "v", none, none, none, none, none, false, "U64",
       SK::DynamicArray, 0, "F32NoScale"},
      {"int32[MAX_ABILITY_DRAFT_ABILITIES]", "a", none, none, none, none, none, false, "I64",
       SK::FixedArray, 48, ""},
      {"int32[SOMETHING_ELSE]", "a", none, none, none, none, none, false, "I64", SK::FixedArray, 64, ""},
      {"int32[+3]", "a", none, none, none, none, none, false, "I64", SK::FixedArray, 3, ""},
      {"int32[-3]", "a", none, none, none, none, none, false, "I64", SK::FixedArray, 64, ""},
      {"int32[]", "a", none, none, none, none, none, false, "I64", SK::FixedArray, 64, ""},
      {"CHandle<X>*[4]", "a", none, none, none, none, none, false, "Bool", SK::FixedArray, 4, ""},
      {"QAngle", "q", none, none, none, none, "qangle_precise", false, "QAnglePreciseRaw", none, 0, ""},
      {"QAngle", "q", 10, none, none, none, none, false, "QAngleBitCount { bit_count: 10 }", none, 0, ""},
      {"QAngle", "q", 10, none, none, none, "qangle_pitch_yaw", false,
       "QAnglePitchYaw { bit_count: 10 }", none, 0, ""},
      {"QAngle", "q", none, none, none, none, none, false, "QAngleCoord", none, 0, ""},
      {"Vector", "v", none, none, none, none, "normal", false, "Vector3Normal", none, 0, ""},
      {"Vector", "v", 10, -100.0f, 100.0f, none, none, false,
       "Vector3(F32Quantized(QuantizedFloat { bit_count: 10, encode_flags: 0, low_value: -100.0, "
       "high_value: 100.0, high_low_mul: 5.115, decode_mul: 0.0009775171 }))",
       none, 0, ""},
      {"float32", "m_flSimulationTime", 10, 0.0f, 1.0f, none, none, false, "F32SimulationTime", none,
       0, ""},
      {"float32", "f", 40, none, none, none, none, false, "F32NoScale", none, 0, ""},
      {"float32", "f", 32, none, none, none, none, false, "F32NoScale", none, 0, ""},
      {"float32", "f", none, none, none, none, "coord", false, "F32Coord", none, 0, ""},
      {"int32", "i", none, none, none, none, "fixed8", false, "I64Fixed8", none, 0, ""},
      {"bool", "b", none, none, none, none, "fixed8", false, "U64Fixed8", none, 0, ""},
      {"float32", "f", none, none, none, none, "fixed8", false, "U64Fixed8", none, 0, ""},
      {"uint64", "u", none, none, none, none, "fixed64", false, "U64Fixed64", none, 0, ""},
      {"int32", "i", none, none, none, none, "fixed64", false, "I64", none, 0, ""},
      {"CBodyComponentBaseAnimatingOverlay", "c", none, none, none, none, none, false, "Bool",
       SK::Pointer, 0, ""},
      {"CBodyComponentDCGBaseAnimating", "c", none, none, none, none, none, false, "Bool",
       SK::Pointer, 0, ""},
      {"CEntityIdentity*", "p", none, none, none, none, none, false, "Bool", SK::Pointer, 0, ""},
      {"m_SpeechBubbles", "s", none, none, none, none, none, false, "U64",
       SK::DynamicSerializerArray, 0, ""},
      {"CUtlVector< CUtlVector< int32 > >", "v", none, none, none, none, none, false, "U64",
       SK::DynamicArray, 0, "U64"},
      {"Quaternion", "q", none, none, none, none, none, false,
       "FloatVecN { count: 4, inner: F32NoScale }", none, 0, ""},
      {"CTransform", "t", none, none, none, none, "coord", false,
       "FloatVecN { count: 6, inner: F32Coord }", none, 0, ""},
      {"CUtlSymbolLarge", "s", none, none, none, none, none, false, "String", none, 0, ""},
      {"CUtlBinaryBlock", "s", none, none, none, none, none, false, "BinaryBlock", none, 0, ""},
      {"uint32", "u", none, none, none, none, none, false, "U64", none, 0, ""},
      {"  int16\t", "i", none, none, none, none, none, false, "I64", none, 0, ""},
      {"a>b<c", "m", none, none, none, none, none, false, "U64", none, 0, ""},
  };
  // SCOPED_TRACE labels failures with the type text, since many rows share a one-letter name.
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.type);
    const DecoderChoice choice =
        choose_field_decoder(builtin_decoder_profile(), c.type, c.name, c.bits, c.low, c.high,
                             c.flags, c.encoder, c.has_serializer);
    EXPECT_EQ(field_decoder_text(choice.decoder), c.decoder_text);
    // ASSERT ends the row before choice.special is dereferenced when presence differs.
    ASSERT_EQ(choice.special.has_value(), c.special.has_value());
    // Rows without a special shape are fully checked by the decoder text alone.
    if (!c.special) continue;
    EXPECT_EQ(choice.special->kind, *c.special);
    if (*c.special == SK::FixedArray) {
      EXPECT_EQ(choice.special->length, c.length);
    }
    if (*c.special == SK::DynamicArray) {
      EXPECT_EQ(field_decoder_text(choice.special->decoder), c.element_text);
    }
  }
}

// parse_field_type trims surrounding blanks and splits out one generic argument, a bracketed count
// and a trailing pointer star. Counts that parse as numbers fill count and leave count_text empty.
// Anything else is kept verbatim in count_text, including an empty bracket, a lone sign or a
// number too large to hold.
TEST(FieldTypeText, ParsesStructure) {
  const FieldType handle = parse_field_type(" CHandle< CBaseEntity > ");
  EXPECT_EQ(handle.base, "CHandle");
  ASSERT_TRUE(handle.generic);
  EXPECT_EQ(handle.generic->base, "CBaseEntity");
  EXPECT_FALSE(handle.pointer);

  const FieldType array = parse_field_type("int32[ 48 ]");
  EXPECT_EQ(array.base, "int32");
  EXPECT_EQ(array.count, 48u);
  EXPECT_FALSE(array.count_text);

  const FieldType named = parse_field_type("int32[MAX]");
  EXPECT_EQ(named.count_text, "MAX");
  EXPECT_EQ(parse_field_type("int32[]").count_text, "");
  EXPECT_EQ(parse_field_type("int32[+]").count_text, "+");
  EXPECT_EQ(parse_field_type("int32[99999999999999999999]").count_text, "99999999999999999999");

  const FieldType ptr = parse_field_type("CEntityIdentity *");
  EXPECT_TRUE(ptr.pointer);
  EXPECT_EQ(ptr.base, "CEntityIdentity");

  // The bytes around the name are trimmed away, leaving only the ASCII base.
  EXPECT_EQ(parse_field_type("\xC2\xA0" "float32" "\xE3\x80\x80").base, "float32");
  // Brackets that do not form a generic leave the whole text as the base.
  EXPECT_EQ(parse_field_type("a>b<c").base, "a>b<c");
}

// Builds 200000 nested CUtlVector levels. The parsed chain must stop at 64 generic levels or
// fewer, and decoder choice on the same text must still return normally, giving U64.
TEST(FieldTypeText, DeepNestingIsCappedNotRecursedWithout) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "CUtlVector<";
  text += "int32";
  for (int i = 0; i < 200000; ++i) text += ">";
  const FieldType type = parse_field_type(text);
  int depth = 0;
  // Counts the depth by walking the generic chain in a loop, so the check itself does not recurse.
  for (const FieldType* t = &type; t->generic; t = t->generic.get()) ++depth;
  EXPECT_LE(depth, 64);
  const DecoderChoice choice =
      choose_field_decoder(builtin_decoder_profile(), text, "v", std::nullopt, std::nullopt,
                           std::nullopt, std::nullopt, std::nullopt, false);
  EXPECT_EQ(field_decoder_text(choice.decoder), "U64");
}

}  // namespace
}  // namespace quarn
