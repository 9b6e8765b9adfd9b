/*
 * Checks QuantizedFloat construction, decoding and skipping against exact float bit patterns, plus
 * the debug and plain text forms of floats. build_quantized_float turns a bit count, optional
 * flags and optional bounds into the parameters that decode_quantized_float and
 * skip_quantized_float then apply to a BitReader. The cases trace values through: a 10-bit unit
 * range reads code 1023 as 1.0. Decoder and skipper must consume the same number of bits.
 */
#include "demo_format/entity/quantized_float.h"

#include <gtest/gtest.h>

#include <cstring>

#include "bit_writer.h"
#include "demo_format/entity/float_text.h"

namespace quarn {
namespace {

using testing::BitWriter;

// Compares by bit pattern, so -0.0 against 0.0 and one-ulp differences fail where plain float
// comparison could pass.
uint32_t bits_of(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

#define EXPECT_SAME_FLOAT(a, b) EXPECT_EQ(bits_of(a), bits_of(b)) << (a) << " vs " << (b)

struct BuildCase {
  const char* name;
  int32_t bit_count;
  std::optional<int32_t> flags;
  std::optional<float> low, high;
  int32_t want_bits, want_flags;
  float want_low, want_high, want_high_low_mul, want_decode_mul;
};

TEST(QuantizedFloat, ConstructionMatchesSender) {
  // The integers case widens 4 bits to 5 and sets high to 31, so high_low_mul is 1. The round-down
  // cases clear their flags and lower high to 255/256 = 0.99609375, with high_low_mul 256. The
  // zero-inside case keeps its flag, with high_low_mul 255 / 2 = 127.5.
  const BuildCase cases[] = {
      {"plain unit range", 10, std::nullopt, 0.0f, 1.0f, 10, 0, 0.0f, 1.0f, 1023.0f, 1.0f / 1023.0f},
      {"integers exactly widens", 4, 8, 0.0f, 20.0f, 5, 8, 0.0f, 31.0f, 1.0f, 1.0f / 31.0f},
      {"zero inside range survives", 8, 4, -1.0f, 1.0f, 8, 4, -1.0f, 1.0f, 127.5f, 1.0f / 255.0f},
      {"zero at low turns into round down", 8, 4, 0.0f, 1.0f, 8, 0, 0.0f, 0.99609375f, 256.0f,
       1.0f / 255.0f},
      {"round down moves high then goes", 8, 1, 0.0f, 1.0f, 8, 0, 0.0f, 0.99609375f, 256.0f,
       1.0f / 255.0f},
      {"absent bounds", 8, std::nullopt, std::nullopt, std::nullopt, 8, 0, 0.0f, 0.0f, 255.0f,
       1.0f / 255.0f},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QuantizedFloat q = build_quantized_float(c.bit_count, c.flags, c.low, c.high).value();
    EXPECT_EQ(q.bit_count, c.want_bits);
    EXPECT_EQ(q.encode_flags, c.want_flags);
    EXPECT_SAME_FLOAT(q.low_value, c.want_low);
    EXPECT_SAME_FLOAT(q.high_value, c.want_high);
    EXPECT_SAME_FLOAT(q.high_low_mul, c.want_high_low_mul);
    EXPECT_SAME_FLOAT(q.decode_mul, c.want_decode_mul);
  }
}

TEST(QuantizedFloat, WorkedDecodes) {
  struct Case {
    const char* name;
    QuantizedFloat q;
    BitWriter bits;
    float value;
    uint64_t consumed;
  };
  const QuantizedFloat unit = build_quantized_float(10, std::nullopt, 0.0f, 1.0f).value();
  const QuantizedFloat integers = build_quantized_float(4, 8, 0.0f, 20.0f).value();
  const QuantizedFloat zero = build_quantized_float(8, 4, -1.0f, 1.0f).value();
  const QuantizedFloat absent = build_quantized_float(8, std::nullopt, std::nullopt, std::nullopt).value();
  // Code 17 over a range of 31 decodes to 16.999998 rather than 17 through float rounding. The
  // zero-flag quantizer reads one flag bit first: a set bit yields 0.0 after one bit, and a clear
  // bit is followed by the 8-bit code. Absent bounds decode any code to 0.0.
  const Case cases[] = {
      {"top code", unit, BitWriter().bits(1023, 10), 1.0f, 10},
      {"bottom code", unit, BitWriter().bits(0, 10), 0.0f, 10},
      {"integer 3", integers, BitWriter().bits(3, 5), 3.0f, 5},
      {"integer 17", integers, BitWriter().bits(17, 5), 16.999998f, 5},
      {"zero flag", zero, BitWriter().bit(1), 0.0f, 1},
      {"zero flag clear", zero, BitWriter().bit(0).bits(255, 8), 1.0f, 9},
      {"absent bounds", absent, BitWriter().bits(200, 8), 0.0f, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitReader r(c.bits.bytes(), c.bits.size_bits());
    EXPECT_SAME_FLOAT(decode_quantized_float(c.q, r).value(), c.value);
    EXPECT_EQ(r.position(), c.consumed);
    BitReader s(c.bits.bytes(), c.bits.size_bits());
    // Skipping must advance exactly as far as decoding.
    ASSERT_TRUE(skip_quantized_float(c.q, s).ok());
    EXPECT_EQ(s.position(), c.consumed);
  }
  EXPECT_EQ(float_debug_text(unit.decode_mul), "0.0009775171");
  EXPECT_EQ(float_debug_text(integers.decode_mul), "0.032258064");
}

TEST(QuantizedFloat, BitCountOutOfRange) {
  // Zero, 32 and above, and negative counts are rejected when asked for directly.
  for (int32_t bits : {0, 32, 33, -1}) {
    auto result = build_quantized_float(bits, std::nullopt, 0.0f, 1.0f);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().display(),
              "parse error: quantized float bit_count out of range: " + std::to_string(bits));
  }
}

TEST(QuantizedFloat, ExtremeIntegerBoundsDoNotWrap) {
  // Although 32 bits is rejected as input, widening for integer bounds of ±3e9 reaches 32, and an
  // all-ones 32-bit code decodes without error.
  const QuantizedFloat q = build_quantized_float(8, 8, -3e9f, 3e9f).value();
  EXPECT_EQ(q.bit_count, 32);
  BitWriter w;
  w.bits(0xFFFFFFFF, 32);
  BitReader r(w.bytes(), w.size_bits());
  EXPECT_TRUE(decode_quantized_float(q, r).ok());
  EXPECT_EQ(r.position(), 32u);
}

TEST(QuantizedFloat, ShortfallsOfFlagsAndCode) {
  const QuantizedFloat zero = build_quantized_float(8, 4, -1.0f, 1.0f).value();
  // With no bits, the flag read fails first and reports needing one bit.
  BitReader empty(std::span<const uint8_t>{}, 0);
  const auto flag_missing = decode_quantized_float(zero, empty);
  const auto* end = flag_missing.error().get<demo_error::UnexpectedEnd>();
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->needed, 1u);
  BitWriter w;
  // The flag is clear, then only 5 of the 8 code bits follow; the shortfall counts just the code
  // bits.
  w.bit(0).bits(0, 5);
  BitReader r(w.bytes(), w.size_bits());
  const auto code_short = skip_quantized_float(zero, r);
  end = code_short.error().get<demo_error::UnexpectedEnd>();
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->needed, 8u);
  EXPECT_EQ(end->available, 5u);
}

TEST(QuantizedFloat, Text) {
  EXPECT_EQ(quantized_float_text(build_quantized_float(10, std::nullopt, 0.0f, 1.0f).value()),
            "QuantizedFloat { bit_count: 10, encode_flags: 0, low_value: 0.0, high_value: 1.0, "
            "high_low_mul: 1023.0, decode_mul: 0.0009775171 }");
}

TEST(FloatText, DebugAndPlainForms) {
  struct Case {
    float value;
    const char* debug;
    const char* plain;
  };
  // The plain form never uses an exponent and expands 1e16 and 1.5e20 to digits. The debug form
  // keeps a trailing .0 on whole numbers and uses exponent form for the smallest and largest
  // values here.
  const Case cases[] = {
      {1023.0f, "1023.0", "1023"},          {0.0f, "0.0", "0"},
      {-0.5f, "-0.5", "-0.5"},              {9.536752e-7f, "9.536752e-7", "0.0000009536752"},
      {1e16f, "1e16", "10000000000000000"}, {0.0001f, "0.0001", "0.0001"},
      {1.5e20f, "1.5e20", "150000000000000000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(float_debug_text(c.value), c.debug);
    EXPECT_EQ(float_plain_text(c.value), c.plain);
  }
  EXPECT_EQ(float_plain_text(std::numeric_limits<float>::infinity()), "inf");
  EXPECT_EQ(float_plain_text(-std::numeric_limits<float>::infinity()), "-inf");
  EXPECT_EQ(float_plain_text(std::numeric_limits<float>::quiet_NaN()), "NaN");
}

}  // namespace
}  // namespace quarn
