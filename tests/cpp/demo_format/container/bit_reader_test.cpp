/*
 * Checks BitReader, which reads least significant bit first from a byte span up to an optional end
 * given in bits. Most cases either compare against a reference computed bit by bit, or write input
 * with the BitWriter fixture and check both the value and the position afterwards. Failures must
 * be UnexpectedEnd carrying the width that was needed and the bits that were left. Plain reads
 * leave the position untouched on failure. Multi-field readers such as coordinates, varints and
 * ubitvar keep the fields already read.
 */
#include "demo_format/container/bit_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bit_writer.h"

namespace quarn {
namespace {

using testing::BitWriter;

// Asserts that the error is UnexpectedEnd and compares its two counts, both in bits.
void expect_unexpected_end(const DemoError& error, uint64_t needed, uint64_t available) {
  const auto* end = error.get<demo_error::UnexpectedEnd>();
  ASSERT_NE(end, nullptr) << error.display();
  EXPECT_EQ(end->needed, needed);
  EXPECT_EQ(end->available, available);
}

// 0xAB yields 0xB first. The next 8 bits join 0xA from its high half with the 1 from 0x01's low
// half, giving 0x1A. A zero-width read at the end returns 0, not an error.
TEST(BitReader, ReadsLeastSignificantBitFirst) {
  const std::vector<uint8_t> bytes = {0xAB, 0x01};
  BitReader r(bytes);
  EXPECT_EQ(r.read_bits(4).value(), 0xBu);
  EXPECT_EQ(r.read_bits(8).value(), 0x1Au);
  EXPECT_EQ(r.read_bits(4).value(), 0u);
  EXPECT_EQ(r.position(), 16u);
  EXPECT_EQ(r.bits_left(), 0u);
  EXPECT_EQ(r.read_bits(0).value(), 0u);
}

// Widths up to 64 at offsets 0 to 63 must match a reference built bit by bit from the bytes. Pairs
// that would run past the 192 bits are skipped.
TEST(BitReader, SixtyFourBitsAtEveryOffsetMatchBitByBit) {
  std::vector<uint8_t> bytes(24);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  for (uint32_t offset = 0; offset < 64; ++offset) {
    for (uint32_t n : {1u, 7u, 13u, 31u, 57u, 63u, 64u}) {
      if (offset + n > bytes.size() * 8) continue;
      BitReader r(bytes);
      (void)r.read_bits(offset).value();
      uint64_t expected = 0;
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t bit = offset + i;
        expected |= uint64_t{(bytes[bit / 8] >> (bit % 8)) & 1u} << i;
      }
      EXPECT_EQ(r.read_bits(n).value(), expected) << "offset " << offset << " n " << n;
    }
  }
}

// At offset 3 a 64-bit read spans nine bytes, so the ninth byte's low three bits land at bits 61
// to 63. With only eight bytes, 61 bits remain, and the failed read leaves the position at 3.
TEST(BitReader, SixtyFourBitsNeedTheNinthByte) {
  std::vector<uint8_t> nine = {0xFF, 0, 0, 0, 0, 0, 0, 0, 0x05};
  BitReader r(nine);
  (void)r.read_bits(3).value();
  // bits 3..66: five ones from byte 0, zeros, then bits 64..66 = 101 of byte 8 at 61..63.
  EXPECT_EQ(r.read_bits(64).value(), 0x1Fu | (uint64_t{0x5} << 61));

  std::vector<uint8_t> eight(8, 0xFF);
  BitReader short_reader(eight);
  (void)short_reader.read_bits(3).value();
  expect_unexpected_end(short_reader.read_bits(64).error(), 64, 61);
  EXPECT_EQ(short_reader.position(), 3u);
}

// The end is given in bits. A width over 64 fails even when 128 bits remain. Otherwise needed is
// the width and available is the bits left, and the position stays 0.
TEST(BitReader, ShortfallsReportWidthAndBitsLeft) {
  const std::vector<uint8_t> bytes(16, 0);
  struct Case {
    const char* name;
    uint64_t end;
    uint32_t n;
    uint64_t needed, available;
  };
  const Case cases[] = {
      {"over 64 even with room", 128, 65, 65, 128},
      {"one past end", 10, 11, 11, 10},
      {"empty", 0, 1, 1, 0},
      {"end inside a byte", 5, 6, 6, 5},
  };
  for (const Case& c : cases) {
    BitReader r(bytes, c.end);
    SCOPED_TRACE(c.name);
    expect_unexpected_end(r.read_bits(c.n).error(), c.needed, c.available);
    EXPECT_EQ(r.position(), 0u);
  }
}

// With the end at 9, the last 7 bits of the second byte cannot be read.
TEST(BitReader, ShorterEndHidesTrailingBits) {
  const std::vector<uint8_t> bytes = {0xFF, 0xFF};
  BitReader r(bytes, 9);
  EXPECT_EQ(r.read_bits(9).value(), 0x1FFu);
  expect_unexpected_end(r.read_bits(1).error(), 1, 0);
}

// read_bytes must return the written bytes whatever the bit offset before them, and it consumes
// exactly to the end. The 0x5A prefix is cut to offset bits.
TEST(BitReader, ReadBytesAlignedAndUnaligned) {
  std::vector<uint8_t> src(40);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 29 + 3);
  for (uint32_t offset : {0u, 1u, 5u, 8u, 11u}) {
    for (size_t n : {0u, 1u, 7u, 8u, 9u, 17u, 30u}) {
      BitWriter w;
      w.bits(0x5A, offset);
      for (size_t i = 0; i < n; ++i) w.byte(src[i]);
      BitReader r(w.bytes(), w.size_bits());
      (void)r.read_bits(offset).value();
      std::vector<uint8_t> out(n);
      ASSERT_TRUE(r.read_bytes(out).ok());
      EXPECT_TRUE(std::equal(out.begin(), out.end(), src.begin())) << offset << " " << n;
      EXPECT_EQ(r.bits_left(), 0u);
    }
  }
}

// The byte read's shortfall is reported in bits: 4 bytes need 32, and 31 remain after the first
// bit.
TEST(BitReader, ReadBytesShortfall) {
  const std::vector<uint8_t> bytes(4, 0);
  BitReader r(bytes);
  (void)r.read_bits(1).value();
  std::vector<uint8_t> out(4);
  expect_unexpected_end(r.read_bytes(out).error(), 32, 31);
  EXPECT_EQ(r.position(), 1u);
}

// Integer flag, then fraction flag, then a sign bit only if either is set. A 14-bit integer stored
// one less follows, then a 5-bit fraction in 32nds. "minus one and a half" is sign 1, integer 0 +
// 1, fraction 16/32 → −1.5 in 22 bits. memcmp compares the float's bits, so the sign of zero
// counts.
TEST(BitReader, Coordinates) {
  struct Case {
    const char* name;
    BitWriter bits;
    float value;
    uint64_t consumed;
  };
  const Case cases[] = {
      {"both flags clear", BitWriter().bits(0, 2), 0.0f, 2},
      {"minus one and a half", BitWriter().bit(1).bit(1).bit(1).bits(0, 14).bits(16, 5), -1.5f, 22},
      {"integer only", BitWriter().bit(1).bit(0).bit(0).bits(99, 14), 100.0f, 17},
      {"fraction only", BitWriter().bit(0).bit(1).bit(1).bits(31, 5), -0.96875f, 8},
      {"largest", BitWriter().bit(1).bit(1).bit(0).bits(16383, 14).bits(31, 5), 16384.96875f, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitReader r(c.bits.bytes(), c.bits.size_bits());
    const float v = r.read_bit_coord().value();
    EXPECT_EQ(std::memcmp(&v, &c.value, 4), 0) << v;
    EXPECT_EQ(r.position(), c.consumed);
    BitReader s(c.bits.bytes(), c.bits.size_bits());
    ASSERT_TRUE(s.skip_bit_coord().ok());
    EXPECT_EQ(s.position(), c.consumed);
  }
}

// Each field that runs short reports its own width, such as 14 for the integer and 5 for the
// fraction. The position stays after the fields already read, for example 3 after both flags and
// the sign. The skip path must fail the same way.
TEST(BitReader, CoordinateShortfalls) {
  struct Case {
    const char* name;
    BitWriter bits;
    uint64_t needed, available, position_after;
  };
  const Case cases[] = {
      {"no bits", BitWriter(), 1, 0, 0},
      {"fraction flag missing", BitWriter().bit(1), 1, 0, 1},
      {"sign missing", BitWriter().bit(1).bit(0), 1, 0, 2},
      {"integer short", BitWriter().bit(1).bit(1).bit(0).bits(0, 13), 14, 13, 3},
      {"fraction short", BitWriter().bit(1).bit(1).bit(0).bits(0, 14).bits(0, 4), 5, 4, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitReader r(c.bits.bytes(), c.bits.size_bits());
    expect_unexpected_end(r.read_bit_coord().error(), c.needed, c.available);
    EXPECT_EQ(r.position(), c.position_after);
    BitReader s(c.bits.bytes(), c.bits.size_bits());
    expect_unexpected_end(s.skip_bit_coord().error(), c.needed, c.available);
    EXPECT_EQ(s.position(), c.position_after);
  }
}

// A normal is a sign bit then 11 bits, where 2047 gives 1.0 and a set sign with 0 gives −0.0. An
// n-bit angle is value × 360 / 2^n, so 64 of 256 gives 90 and 3 of 4 gives 270.
TEST(BitReader, NormalsAndAngles) {
  BitWriter w;
  w.bit(0).bits(2047, 11).bit(1).bits(0, 11).bits(64, 8).bits(3, 2);
  BitReader r(w.bytes(), w.size_bits());
  EXPECT_FLOAT_EQ(r.read_bit_normal().value(), 1.0f);
  const float negative_zero = r.read_bit_normal().value();
  EXPECT_TRUE(negative_zero == 0.0f && std::signbit(negative_zero));
  EXPECT_EQ(r.read_bit_angle(8).value(), 90.0f);
  EXPECT_EQ(r.read_bit_angle(2).value(), 270.0f);

  BitWriter short_normal;
  short_normal.bit(0).bits(0, 10);
  BitReader s(short_normal.bytes(), short_normal.size_bits());
  expect_unexpected_end(s.read_bit_normal().error(), 11, 10);
  EXPECT_EQ(s.position(), 1u);
}

// Each byte adds 7 bits and its high bit says another follows, so 0xAC 0x02 is 0x2C + 2 × 128 =
// 300. The 32-bit reader stops after five bytes, keeping the fifth byte's low four bits. The
// 64-bit reader goes on to the sixth byte, giving 36 one-bits.
TEST(BitReader, Varints) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint64_t value32, value64;
    uint64_t consumed32, consumed64;
  };
  const Case cases[] = {
      {"one byte", {0x05}, 5, 5, 8, 8},
      {"two bytes", {0xAC, 0x02}, 300, 300, 16, 16},
      {"fifth byte keeps low four bits and ends", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
       0xFFFFFFFF, 0xFFFFFFFFF, 40, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitReader r(c.bytes);
    EXPECT_EQ(r.read_varint32().value(), c.value32);
    EXPECT_EQ(r.position(), c.consumed32);
    BitReader r64(c.bytes);
    EXPECT_EQ(r64.read_varint64().value(), c.value64);
    EXPECT_EQ(r64.position(), c.consumed64);
  }
  // Ten 0xFF bytes give all 64 ones and consume 80 bits.
  const std::vector<uint8_t> ten(10, 0xFF);
  BitReader r(ten);
  EXPECT_EQ(r.read_varint64().value(), ~uint64_t{0});
  EXPECT_EQ(r.position(), 80u);

  // Running out mid-varint reports 8 needed for the next byte. Bytes already read stay consumed,
  // leaving the position at 8.
  const std::vector<uint8_t> unfinished = {0x80, 0x80};
  BitReader u(unfinished);
  expect_unexpected_end(u.read_varint32().error(), 8, 0);
  BitWriter odd;
  odd.byte(0x80).bits(0, 5);
  BitReader o(odd.bytes(), odd.size_bits());
  expect_unexpected_end(o.read_varint64().error(), 8, 5);
  EXPECT_EQ(o.position(), 8u);
}

// Varints read with one load when enough bits follow and byte by byte near the end: both give
// the value and length that the byte rules give, at every bit offset.
TEST(BitReader, VarintsAgreeWhateverFollows) {
  // The last ones have a different 7-bit group in every place, so a group joined in the wrong
  // place shows.
  const uint64_t values[] = {0, 1, 127, 128, 300, 0xFFFFFFFFull, uint64_t{1} << 35,
                             uint64_t{1} << 49, uint64_t{1} << 56, ~uint64_t{0},
                             0x00FEDCBA98765432ull, 0x0123456789ABCDEFull, 0x2D5B6E9F1A3C47ull};
  // The values are encoded by hand: 7 bits per byte, low group first, and the high bit is set
  // while more than 7 bits remain.
  for (uint64_t v : values) {
    std::vector<uint8_t> encoded;
    for (uint64_t rest = v;; rest >>= 7) {
      encoded.push_back(static_cast<uint8_t>((rest & 0x7F) | (rest > 0x7F ? 0x80 : 0)));
      if (rest <= 0x7F) break;
    }
    // By the byte rules: at most 5 bytes for 32 bits, the fifth keeping its low four bits.
    uint32_t want32 = 0;
    // A reference 32-bit result is built by the byte rules: it stops at a byte without the high
    // bit, or at the fifth byte, of which only the low four bits count.
    size_t bytes32 = 0;
    for (; bytes32 < encoded.size() && bytes32 < 5; ++bytes32) {
      const uint32_t b = encoded[bytes32];
      want32 |= bytes32 == 4 ? (b & 0x0F) << 28 : (b & 0x7F) << (7 * bytes32);
      if (!(b & 0x80) || bytes32 == 4) break;
    }
    // The loop breaks on the last byte's index, so the increment turns that index into a byte
    // count.
    ++bytes32;
    // Every offset within a byte, and tails from none to 90 bits, push reads through both the
    // single-load path and the byte-by-byte path near the end.
    for (uint32_t offset = 0; offset < 8; ++offset) {
      for (uint32_t tail : {0u, 3u, 40u, 90u}) {
        SCOPED_TRACE(::testing::Message() << v << " offset " << offset << " tail " << tail);
        BitWriter w;
        w.bits(0, offset);
        for (uint8_t b : encoded) w.byte(b);
        // Alternating tail bits make a read that runs past the varint show up as a wrong value.
        for (uint32_t i = 0; i < tail; ++i) w.bit(i & 1);
        BitReader r64(w.bytes(), w.size_bits());
        ASSERT_TRUE(r64.skip_bits(offset).ok());
        EXPECT_EQ(r64.read_varint64().value(), v);
        EXPECT_EQ(r64.position(), offset + 8 * encoded.size());
        BitReader r32(w.bytes(), w.size_bits());
        ASSERT_TRUE(r32.skip_bits(offset).ok());
        EXPECT_EQ(r32.read_varint32().value(), want32);
        EXPECT_EQ(r32.position(), offset + 8 * bytes32);
      }
    }
  }
}

// The buffer holds 3 bytes, so "abc" is returned. The whole string and its terminator are still
// consumed: 1 + 7 × 8 = 57 bits. The empty string gives 0. At the end of the data, 8 bits are
// needed and none remain.
TEST(BitReader, CStrings) {
  BitWriter w;
  w.bit(1).c_string("abcdef").c_string("");
  BitReader r(w.bytes(), w.size_bits());
  (void)r.read_bits(1).value();
  uint8_t out[3];
  EXPECT_EQ(r.read_c_string(out).value(), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "abc");
  EXPECT_EQ(r.position(), 57u);
  EXPECT_EQ(r.read_c_string(out).value(), 0u);
  expect_unexpected_end(r.read_c_string(out).error(), 8, 0);

  BitWriter unterminated;
  unterminated.byte('x').bits(0, 3);
  BitReader u(unterminated.bytes(), unterminated.size_bits());
  // The missing terminator is reported as a byte needed, with only 3 bits left.
  expect_unexpected_end(u.read_c_string(out).error(), 8, 3);
}

// Six bits come first, and their top two choose how many more bits follow: none, 4, 8 or 28. The
// low four bits stay below the extra bits. For example, 0x1F then 0xA gives 0xA << 4 | 0xF = 0xAF.
TEST(BitReader, Ubitvar) {
  struct Case {
    const char* name;
    BitWriter bits;
    uint32_t value;
    uint64_t consumed;
  };
  const Case cases[] = {
      {"small", BitWriter().bits(0x0F, 6), 15, 6},
      {"four more", BitWriter().bits(0x1F, 6).bits(0xA, 4), 0xAF, 10},
      {"eight more", BitWriter().bits(0x2F, 6).bits(0x12, 8), 0x12F, 14},
      {"28 more kept to 32 bits", BitWriter().bits(0x3F, 6).bits(0xFFFFFFF, 28), 0xFFFFFFFF, 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitReader r(c.bits.bytes(), c.bits.size_bits());
    EXPECT_EQ(r.read_ubitvar().value(), c.value);
    EXPECT_EQ(r.position(), c.consumed);
  }
  // Header 0x3F asks for 28 more bits while 20 remain. The header stays consumed, leaving the
  // position at 6. An empty reader reports the 6-bit header itself.
  BitWriter w;
  w.bits(0x3F, 6).bits(0, 20);
  BitReader r(w.bytes(), w.size_bits());
  expect_unexpected_end(r.read_ubitvar().error(), 28, 20);
  EXPECT_EQ(r.position(), 6u);
  BitReader empty(std::span<const uint8_t>{}, 0);
  expect_unexpected_end(empty.read_ubitvar().error(), 6, 0);
}

// With the end at 2, only bits 0 and 1 of 0x02 are readable: false, then true, then a shortfall.
TEST(BitReader, ReadBitFlag) {
  const std::vector<uint8_t> bytes = {0x02};
  BitReader r(bytes, 2);
  EXPECT_FALSE(r.read_bit().value());
  EXPECT_TRUE(r.read_bit().value());
  expect_unexpected_end(r.read_bit().error(), 1, 0);
}

}  // namespace
}  // namespace quarn
