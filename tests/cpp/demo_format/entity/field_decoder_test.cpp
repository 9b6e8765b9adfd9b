/*
 * Tests for `field_decoder` on every `FieldDecoderKind`. It checks the value each decoder reads
 * and the exact number of bits it consumes. It checks that `skip_field_value` consumes the same
 * number of bits, and that `decode_field_value_into` stores the same value with and without
 * trailing room. The `max_bits` each decoder claims must bound every value it reads, because reads
 * with enough room skip per-read checks. Further tests cover the error widths on empty input, the
 * string and binary-block size limits, tick-interval validation, and the text forms of decoders.
 */
#include "demo_format/entity/field_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <limits>
#include <random>

#include "bit_writer.h"
#include "demo_format/entity/field_state.h"

namespace quarn {
namespace {

using testing::BitWriter;
using K = FieldDecoderKind;

// The other limits stay at their defaults; `decoded_bytes` is 1048576, as the limit test asserts.
PacketDecodeContext make_context() {
  PacketDecodeContext context;
  context.scratch.reserve(512);
  context.tick_interval = kDefaultTickInterval;
  return context;
}

// Fails the test unless the error is UnexpectedEnd with exactly these needed and available bit
// counts.
void expect_unexpected_end(const DemoError& error, uint64_t needed, uint64_t available) {
  const auto* end = error.get<demo_error::UnexpectedEnd>();
  ASSERT_NE(end, nullptr) << error.display();
  EXPECT_EQ(end->needed, needed);
  EXPECT_EQ(end->available, available);
}

FieldDecoder plain(K kind) { return FieldDecoder(kind); }

struct DecodeCase {
  const char* name;
  FieldDecoder decoder;
  BitWriter bits;
  FieldValue value;
  // `consumed` is the reader position in bits after one decode, and it is also what a skip must
  // reach.
  uint64_t consumed;
};

TEST(FieldDecoder, DecodesAndSkipsEachKind) {
  // With 10 bits over the range 0 to 1 and no flags, raw 0 reads as 0.0 and raw 1023 reads as 1.0.
  const FieldDecoder quantized =
      FieldDecoder::quantized_float(build_quantized_float(10, std::nullopt, 0.0f, 1.0f).value());
  // Worked values: the I64 varint uses zigzag, so 1 reads as -1 and 2 as 1. A varint of 300 takes
  // two bytes, 16 bits. Thirty ticks times the default interval give 1.0. Ammo reads value minus
  // one with a floor of 0, so 0 and 1 read as 0 and 5 as 4. An 8-bit pitch/yaw of 64 is 90 degrees
  // and 128 is 180, and 2-bit counts step by 90. For the precise angle, a raw 0 pitch reads as
  // -180, while the raw form maps 1<<19 of 20 bits to 180.
  const DecodeCase cases[] = {
      {"bool", plain(K::Bool), BitWriter().bit(1), FieldValue(true), 1},
      {"zigzag 1 is -1", plain(K::I64), BitWriter().varint(1), FieldValue(int64_t{-1}), 8},
      {"zigzag 2 is 1", plain(K::I64), BitWriter().varint(2), FieldValue(int64_t{1}), 8},
      {"u64", plain(K::U64), BitWriter().varint(300), FieldValue(uint64_t{300}), 16},
      {"default reads like u64", plain(K::Default), BitWriter().varint(7), FieldValue(uint64_t{7}), 8},
      {"fixed8 signed", plain(K::I64Fixed8), BitWriter().byte(0xFF), FieldValue(int64_t{-1}), 8},
      {"fixed8 unsigned", plain(K::U64Fixed8), BitWriter().byte(0xFF), FieldValue(uint64_t{255}), 8},
      {"fixed64", plain(K::U64Fixed64), BitWriter().bits(~uint64_t{0}, 64),
       FieldValue(~uint64_t{0}), 64},
      {"no scale", plain(K::F32NoScale), BitWriter().bits(0x3FC00000, 32), FieldValue(1.5f), 32},
      {"simulation time 30 ticks", plain(K::F32SimulationTime), BitWriter().varint(30),
       FieldValue(1.0f), 8},
      {"coord", plain(K::F32Coord), BitWriter().bits(0, 2), FieldValue(0.0f), 2},
      {"normal", plain(K::F32Normal), BitWriter().bit(1).bits(2047, 11), FieldValue(-1.0f), 12},
      {"quantized", quantized, BitWriter().bits(1023, 10), FieldValue(1.0f), 10},
      {"ammo 0", plain(K::Ammo), BitWriter().varint(0), FieldValue(int32_t{0}), 8},
      {"ammo 1", plain(K::Ammo), BitWriter().varint(1), FieldValue(int32_t{0}), 8},
      {"ammo 5", plain(K::Ammo), BitWriter().varint(5), FieldValue(int32_t{4}), 8},
      {"empty string", plain(K::String), BitWriter().byte(0), FieldValue(std::string()), 8},
      {"string", plain(K::String), BitWriter().c_string("hi"), FieldValue(std::string("hi")), 24},
      {"binary block", plain(K::BinaryBlock), BitWriter().varint(2).byte(0).byte(9),
       FieldValue(std::string("\0\x09", 2)), 24},
      {"vector2 of no-scale", FieldDecoder::with_inner(K::Vector2, plain(K::F32NoScale)),
       BitWriter().bits(0x3F800000, 32).bits(0x40000000, 32), FieldValue(Vector2{1.0f, 2.0f}), 64},
      {"vector3 of quantized", FieldDecoder::with_inner(K::Vector3, quantized),
       BitWriter().bits(0, 10).bits(1023, 10).bits(0, 10), FieldValue(Vector3{0.0f, 1.0f, 0.0f}),
       30},
      {"vector4 of non-float components counts 0.0",
       FieldDecoder::with_inner(K::Vector4, plain(K::U64)),
       BitWriter().varint(1).varint(2).varint(3).varint(4), FieldValue(Vector4{}), 32},
      {"normal vector without flags", plain(K::Vector3Normal), BitWriter().bit(0).bit(0).bit(0),
       FieldValue(Vector3{0.0f, 0.0f, 1.0f}), 3},
      {"normal vector negative z", plain(K::Vector3Normal), BitWriter().bit(0).bit(0).bit(1),
       FieldValue(Vector3{0.0f, 0.0f, -1.0f}), 3},
      {"normal vector full x", plain(K::Vector3Normal),
       BitWriter().bit(1).bit(0).bit(0).bits(2047, 11).bit(1), FieldValue(Vector3{1.0f, 0.0f, -0.0f}),
       15},
      {"float vec", FieldDecoder::float_vec(2, plain(K::F32NoScale)),
       BitWriter().bits(0x3F800000, 32).bits(0, 32), FieldValue(std::vector<float>{1.0f, 0.0f}), 64},
      {"poly keeps the first bit", plain(K::Poly), BitWriter().bit(1).bits(0x2F, 6).bits(0x12, 8),
       FieldValue(true), 15},
      {"precise without flags", plain(K::QAnglePrecise), BitWriter().bits(0, 3), FieldValue(QAngle{}),
       3},
      {"precise zero pitch", plain(K::QAnglePrecise), BitWriter().bit(1).bit(0).bit(0).bits(0, 20),
       FieldValue(QAngle{-180.0f, 0.0f, 0.0f}), 23},
      {"precise raw", plain(K::QAnglePreciseRaw),
       BitWriter().bit(0).bit(1).bit(0).bits(1u << 19, 20), FieldValue(QAngle{0.0f, 180.0f, 0.0f}),
       23},
      {"pitch yaw", FieldDecoder::angle_bits(K::QAnglePitchYaw, 8),
       BitWriter().bits(64, 8).bits(128, 8), FieldValue(QAngle{90.0f, 180.0f, 0.0f}), 16},
      {"bit count", FieldDecoder::angle_bits(K::QAngleBitCount, 2),
       BitWriter().bits(1, 2).bits(2, 2).bits(3, 2), FieldValue(QAngle{90.0f, 180.0f, 270.0f}), 6},
      {"coord angle", plain(K::QAngleCoord),
       BitWriter().bit(0).bit(0).bit(1).bit(1).bit(0).bit(0).bits(9, 14),
       FieldValue(QAngle{0.0f, 0.0f, 10.0f}), 20},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    PacketDecodeContext context = make_context();
    BitReader r(c.bits.bytes(), c.bits.size_bits());
    auto value = decode_field_value(c.decoder, context, r);
    ASSERT_TRUE(value.ok()) << value.error().display();
    EXPECT_EQ(value.value().index(), c.value.index());
    EXPECT_TRUE(value.value() == c.value);
    // `==` treats -0.0 and 0.0 as equal, so the sign of float values is compared on its own.
    if (const float* f = std::get_if<float>(&c.value)) {
      EXPECT_EQ(std::signbit(*f), std::signbit(std::get<float>(value.value())));
    }
    EXPECT_EQ(r.position(), c.consumed);
    // Skipping works on a fresh reader and must land on the same bit as decoding.
    BitReader s(c.bits.bytes(), c.bits.size_bits());
    ASSERT_TRUE(skip_field_value(c.decoder, s).ok());
    EXPECT_EQ(s.position(), c.consumed);
    // Stored into a map, both with exactly the value's bits and with room to read it unchecked.
    for (const uint32_t padding : {0u, 1100u}) {
      BitWriter padded = c.bits;
      // Padding is appended in 32-bit words of 0xA5 bits, so 1100 rounds up to 35 words, or 1120
      // bits. That is enough room for the unchecked path.
      for (uint32_t i = 0; i < padding; i += 32) padded.bits(0xA5A5A5A5, 32);
      BitReader t(padded.bytes(), padded.size_bits());
      FieldStateMap fields;
      // The value goes into slot 7 of a fresh map and must equal the one `decode_field_value`
      // returned.
      ASSERT_TRUE(decode_field_value_into(c.decoder, context, t, fields, 7).ok());
      ASSERT_NE(fields.value(7), nullptr);
      EXPECT_TRUE(*fields.value(7) == c.value) << "padding " << padding;
      EXPECT_EQ(t.position(), c.consumed);
    }
  }
}

// A value whose decoder has room for its widest form is read without per-read checks, so the
// width each decoder claims must bound every value it can read.
TEST(FieldDecoder, WidestFormBoundsEveryValue) {
  const QuantizedFloat all_flags = build_quantized_float(31, 7, -3.0f, 5.0f).value();
  const std::vector<FieldDecoder> decoders = [&] {
    std::vector<FieldDecoder> out;
    // Kinds numbered 0 through `K::Default` are built plainly. Kinds that need an inner decoder, a
    // count or a bit width are built separately below.
    for (int k = 0; k <= static_cast<int>(K::Default); ++k) {
      const K kind = static_cast<K>(k);
      const bool needs_more = kind == K::Vector2 || kind == K::Vector3 || kind == K::Vector4 ||
                              kind == K::FloatVecN || kind == K::QAnglePitchYaw ||
                              kind == K::QAngleBitCount;
      if (!needs_more) out.emplace_back(kind);
    }
    out.push_back(FieldDecoder::quantized_float(all_flags));
    for (K k : {K::Vector2, K::Vector3, K::Vector4})
      for (K inner : {K::F32NoScale, K::F32Coord, K::U64, K::F32SimulationTime})
        out.push_back(FieldDecoder::with_inner(k, FieldDecoder(inner)));
    out.push_back(FieldDecoder::with_inner(K::Vector3, FieldDecoder::quantized_float(all_flags)));
    out.push_back(FieldDecoder::float_vec(6, FieldDecoder(K::F32NoScale)));
    out.push_back(FieldDecoder::float_vec(4, FieldDecoder(K::U64Fixed64)));
    // Widths 1, 20 and 64 cover the smallest, a middle and the largest accepted angle widths.
    for (uint64_t n : {1, 20, 64}) {
      out.push_back(FieldDecoder::angle_bits(K::QAnglePitchYaw, n));
      out.push_back(FieldDecoder::angle_bits(K::QAngleBitCount, n));
    }
    return out;
  }();
  // The fixed seed keeps the random input the same on every run.
  std::mt19937_64 rng(1214);
  for (const FieldDecoder& d : decoders) {
    SCOPED_TRACE(field_decoder_text(d));
    // Strings and binary blocks have no fixed width, so they claim 0 and are not fed random bits.
    if (d.kind == K::String || d.kind == K::BinaryBlock) {
      EXPECT_EQ(d.max_bits, 0u);
      continue;
    }
    ASSERT_NE(d.max_bits, 0u);
    uint64_t widest = 0;
    for (int round = 0; round < 400; ++round) {
      // Mostly set bits: continuation bits and presence flags drive the widest forms.
      std::vector<uint8_t> bytes(160);
      // Even rounds use all-ones bytes and odd rounds use two random draws ORed together, so most
      // bits are set.
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng() | (round % 2 ? rng() : ~0ull));
      PacketDecodeContext context = make_context();
      BitReader r(bytes);
      ASSERT_TRUE(decode_field_value(d, context, r).ok());
      widest = std::max(widest, r.position());
    }
    EXPECT_LE(widest, d.max_bits);
  }
  // A width of 65, or an inner decoder with no bound, also leaves the outer decoder unbounded,
  // with `max_bits` 0.
  EXPECT_EQ(FieldDecoder::angle_bits(K::QAngleBitCount, 65).max_bits, 0u);
  EXPECT_EQ(FieldDecoder::with_inner(K::Vector2, FieldDecoder(K::String)).max_bits, 0u);
}

TEST(FieldDecoder, EmptyReaderFailsWithTheStepWidth) {
  struct Case {
    FieldDecoder decoder;
    uint64_t needed_decode, needed_skip;
  };
  // Decoding reports the width of its first read, while skipping a fixed layout asks for all of it
  // at once. For example, a normal needs 1 bit to decode but 12 to skip (1 plus 11), and 3×7 gives
  // 21 for the bit-count angle.
  const Case cases[] = {
      {plain(K::Bool), 1, 1},           {plain(K::Poly), 1, 1},
      {plain(K::U64), 8, 8},            {plain(K::I64Fixed8), 8, 8},
      {plain(K::U64Fixed64), 64, 64},   {plain(K::F32NoScale), 32, 32},
      {plain(K::F32Normal), 1, 12},     {plain(K::String), 8, 8},
      {plain(K::QAnglePrecise), 1, 1},  {FieldDecoder::angle_bits(K::QAnglePitchYaw, 8), 8, 16},
      {FieldDecoder::angle_bits(K::QAngleBitCount, 7), 7, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(field_decoder_text(c.decoder));
    PacketDecodeContext context = make_context();
    BitReader r(std::span<const uint8_t>{}, 0);
    expect_unexpected_end(decode_field_value(c.decoder, context, r).error(), c.needed_decode, 0);
    BitReader s(std::span<const uint8_t>{}, 0);
    expect_unexpected_end(skip_field_value(c.decoder, s).error(), c.needed_skip, 0);
  }
}

TEST(FieldDecoder, StringAndBlockLimits) {
  PacketDecodeContext context = make_context();
  const uint64_t limit = context.limits.decoded_bytes;
  ASSERT_EQ(limit, 1048576u);
  BitWriter exact;
  // Exactly `limit` bytes plus the terminator is accepted.
  for (uint64_t i = 0; i < limit; ++i) exact.byte('a');
  exact.byte(0);
  BitReader r(exact.bytes(), exact.size_bits());
  auto ok = decode_field_value(plain(K::String), context, r);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(std::get<std::string>(ok.value()).size(), limit);

  BitWriter over;
  for (uint64_t i = 0; i <= limit; ++i) over.byte('a');
  over.byte(0);
  BitReader o(over.bytes(), over.size_bits());
  auto too_long = decode_field_value(plain(K::String), context, o);
  EXPECT_EQ(too_long.error().display(),
            "decoded field string exceeds decode limit: 1048577 > 1048576");
  // On failure the reader stops after limit+1 bytes, the first byte past the limit, without
  // reading on to the terminator.
  EXPECT_EQ(o.position(), (limit + 1) * 8);

  BitWriter block;
  block.varint(limit + 1);
  for (uint64_t i = 0; i <= limit; ++i) block.byte(1);
  BitReader b(block.bytes(), block.size_bits());
  EXPECT_EQ(decode_field_value(plain(K::BinaryBlock), context, b).error().display(),
            "decoded field binary block exceeds decode limit: 1048577 > 1048576");
  // 1048577 takes a 3-byte varint. The limit is checked right after the length is read, before any
  // body byte is read.
  EXPECT_EQ(b.position(), 24u);  // only the length was read
  BitReader sb(block.bytes(), block.size_bits());
  // Skipping applies no decode limit and steps over the whole block.
  ASSERT_TRUE(skip_field_value(plain(K::BinaryBlock), sb).ok());
  EXPECT_EQ(sb.bits_left(), 0u);
}

// Strings are read several bytes at a time where there is room: every length, bit offset and
// limit must read as byte by byte.
TEST(FieldDecoder, StringsAtEveryLengthOffsetAndLimit) {
  const uint64_t limits[] = {5, 7, 8, 14, uint64_t{1} << 20};
  for (const uint64_t limit : limits) {
    for (uint64_t length = 0; length <= 20; ++length) {
      for (uint32_t offset = 0; offset < 8; ++offset) {
        // Lengths up to 20 cross the limits 5, 7, 8 and 14. Bit offsets 0 to 7 misalign the
        // string. 16 padding bytes give the reader room past the terminator.
        for (const uint32_t padding : {0u, 16u}) {
          SCOPED_TRACE(std::to_string(limit) + " " + std::to_string(length) + " " +
                       std::to_string(offset) + " " + std::to_string(padding));
          BitWriter w;
          w.bits(0x55, offset);
          std::string text;
          for (uint64_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + i % 26));
          w.c_string(text.c_str());
          for (uint32_t i = 0; i < padding; ++i) w.byte(0xC3);
          PacketDecodeContext context = make_context();
          context.limits.decoded_bytes = limit;
          BitReader r(w.bytes(), w.size_bits());
          ASSERT_TRUE(r.skip_bits(offset).ok());
          const auto value = decode_field_value(plain(K::String), context, r);
          if (length <= limit) {
            ASSERT_TRUE(value.ok()) << value.error().display();
            EXPECT_EQ(std::get<std::string>(value.value()), text);
            EXPECT_EQ(r.position(), offset + 8 * (length + 1));
          } else {
            EXPECT_EQ(value.error().display(), "decoded field string exceeds decode limit: " +
                                                   std::to_string(limit + 1) + " > " +
                                                   std::to_string(limit));
            // For example, limit 5, length 6 and offset 3 fail as "6 > 5" with the position at 3 +
            // 48 = 51.
            EXPECT_EQ(r.position(), offset + 8 * (limit + 1));
          }
        }
      }
    }
  }
}

TEST(FieldDecoder, TickInterval) {
  PacketDecodeContext context = make_context();
  float state = kDefaultTickInterval;
  struct Bad {
    float value;
    const char* text;
  };
  const Bad bad[] = {{0.0f, "0"},
                     {-0.015625f, "-0.015625"},
                     {std::numeric_limits<float>::infinity(), "inf"},
                     {std::numeric_limits<float>::quiet_NaN(), "NaN"}};
  // Zero, negative, infinite and NaN intervals are all refused, and they leave both the state and
  // the context untouched.
  for (const Bad& b : bad) {
    EXPECT_EQ(set_tick_interval(state, context, b.value).error().display(),
              std::string("parse error: invalid tick interval ") + b.text);
  }
  EXPECT_EQ(state, kDefaultTickInterval);
  EXPECT_EQ(context.tick_interval, kDefaultTickInterval);
  ASSERT_TRUE(set_tick_interval(state, context, 0.015625f).ok());
  EXPECT_EQ(state, 0.015625f);
  EXPECT_EQ(context.tick_interval, 0.015625f);
  // Any positive finite value is accepted, down to the smallest denormal.
  EXPECT_TRUE(set_tick_interval(state, context, std::numeric_limits<float>::denorm_min()).ok());
}

TEST(FieldDecoder, Texts) {
  EXPECT_EQ(field_decoder_text(plain(K::Bool)), "Bool");
  EXPECT_EQ(field_decoder_text(FieldDecoder::with_inner(K::Vector3, plain(K::F32Coord))),
            "Vector3(F32Coord)");
  EXPECT_EQ(field_decoder_text(FieldDecoder::float_vec(4, plain(K::F32NoScale))),
            "FloatVecN { count: 4, inner: F32NoScale }");
  EXPECT_EQ(field_decoder_text(FieldDecoder::angle_bits(K::QAnglePitchYaw, 10)),
            "QAnglePitchYaw { bit_count: 10 }");
  // `high_low_mul` is 2^10 - 1 = 1023 over a range of 1, and `decode_mul` is 1/1023 as printed.
  EXPECT_EQ(field_decoder_text(FieldDecoder::quantized_float(
                build_quantized_float(10, std::nullopt, 0.0f, 1.0f).value())),
            "F32Quantized(QuantizedFloat { bit_count: 10, encode_flags: 0, low_value: 0.0, "
            "high_value: 1.0, high_low_mul: 1023.0, decode_mul: 0.0009775171 })");
  FieldDecoder original = FieldDecoder::with_inner(K::Vector2, plain(K::F32Normal));
  FieldDecoder copy = original;
  // The copy made above keeps its own inner decoder, so changing the original's inner kind leaves
  // the copy's text unchanged.
  original.inner->kind = K::F32Coord;
  EXPECT_EQ(field_decoder_text(copy), "Vector2(F32Normal)");
}

}  // namespace
}  // namespace quarn
