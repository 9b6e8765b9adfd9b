#include "demo_format/container/snappy.h"

#include <gtest/gtest.h>
#include <snappy.h>

#include <random>
#include <string>
#include <vector>

#include "test_paths.h"

namespace quarn {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Ours, as a caller uses it: length from the preamble, then the whole block.
Result<Bytes, std::string> ours(const Bytes& block) {
  auto length = snappy_decompressed_length(block);
  if (!length) return make_err(length.error().message());
  Bytes out(*length);
  auto status = snappy_decompress(block, out);
  if (!status) return make_err(status.error().message());
  return out;
}

std::optional<Bytes> reference(const Bytes& block) {
  size_t length = 0;
  const char* in = reinterpret_cast<const char*>(block.data());
  if (!snappy::GetUncompressedLength(in, block.size(), &length)) return std::nullopt;
  std::string out(length, '\0');
  if (!snappy::RawUncompress(in, block.size(), out.data())) return std::nullopt;
  return to_bytes(out);
}

Bytes compress(const Bytes& data) {
  std::string out;
  snappy::Compress(reinterpret_cast<const char*>(data.data()), data.size(), &out);
  return to_bytes(out);
}

// The compressed command bodies of a replay (flag 64 on the command number).
std::vector<Bytes> compressed_bodies(const std::string& name) {
  const Bytes file = testing::read_file(testing::demo_path(name));
  std::vector<Bytes> bodies;
  size_t pos = 16;
  auto varint = [&]() {
    uint32_t value = 0;
    for (int i = 0; i < 5 && pos < file.size(); ++i) {
      const uint8_t byte = file[pos++];
      value |= static_cast<uint32_t>(byte & (i == 4 ? 0x0F : 0x7F)) << (7 * i);
      if (byte < 0x80 || i == 4) break;
    }
    return value;
  };
  while (pos < file.size()) {
    const uint32_t cmd = varint();
    varint();
    const uint32_t size = varint();
    if (size > file.size() - pos) break;
    if (cmd & 64) bodies.emplace_back(file.begin() + pos, file.begin() + pos + size);
    pos += size;
  }
  return bodies;
}

TEST(Snappy, DecompressesEveryCompressedBodyOfTheReplaysLikeTheReference) {
  for (const char* name : testing::kDemoNames) {
    const auto bodies = compressed_bodies(name);
    ASSERT_GT(bodies.size(), 10u) << name;
    for (const Bytes& body : bodies) {
      auto expected = reference(body);
      ASSERT_TRUE(expected.has_value());
      auto got = ours(body);
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(*got, *expected);
    }
  }
}

// Inputs that exercise every element kind the compressor emits: incompressible bytes (long
// literals), short repeating patterns (overlapping copies), long runs and text-like data.
TEST(Snappy, RoundTripsGeneratedInputs) {
  std::mt19937_64 rng(20240611);
  for (int round = 0; round < 200; ++round) {
    const size_t size = round < 20 ? static_cast<size_t>(round) : rng() % 200000;
    Bytes data(size);
    const int shape = round % 5;
    const size_t period = 1 + rng() % 12;
    for (size_t i = 0; i < size; ++i) {
      switch (shape) {
        case 0: data[i] = static_cast<uint8_t>(rng()); break;
        case 1: data[i] = static_cast<uint8_t>(i % period); break;
        case 2: data[i] = static_cast<uint8_t>(i / 5000); break;
        case 3: data[i] = static_cast<uint8_t>("the quick brown fox "[rng() % 20]); break;
        default: data[i] = (rng() % 8 == 0) ? static_cast<uint8_t>(rng()) : data[i ? i - 1 : 0];
      }
    }
    const Bytes block = compress(data);
    auto got = ours(block);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, data) << "round " << round;
  }
}

// The compressor never emits four-byte offsets or literals with 3- and 4-byte lengths; build
// them by hand.
TEST(Snappy, DecodesElementsTheCompressorDoesNotEmit) {
  Bytes literal(70000);
  for (size_t i = 0; i < literal.size(); ++i) literal[i] = static_cast<uint8_t>(i * 7);
  const std::vector<Bytes> blocks = [&] {
    std::vector<Bytes> out;
    // Literal of 70000 bytes with a 3-byte length, then a copy-4 of 64 bytes at offset 70000.
    Bytes b = {0xB0, 0xA3, 0x04};  // preamble 70064
    b.insert(b.end(), {62 << 2, 0x6F, 0x11, 0x01});  // length - 1 = 69999
    b.insert(b.end(), literal.begin(), literal.end());
    b.insert(b.end(), {(63 << 2) | 3, 0x70, 0x11, 0x01, 0x00});
    out.push_back(b);
    // Literal of 5 bytes written with a 4-byte length, then copy-2 with offset 1 (a run).
    Bytes c = {10, 63 << 2, 4, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', (4 << 2) | 2, 1, 0};
    out.push_back(c);
    return out;
  }();
  for (const Bytes& block : blocks) {
    auto expected = reference(block);
    ASSERT_TRUE(expected.has_value());
    auto got = ours(block);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, *expected);
  }
}

// The long form of a literal may carry any length; ending a block with a short one leaves fewer
// than 4 bytes after its tag, which must not be mistaken for a cut-off long literal.
TEST(Snappy, AShortLiteralInTheLongFormMayEndTheBlock) {
  const std::vector<Bytes> blocks = {
      {1, 60 << 2, 0, 'z'},                             // 1-byte length, 1 byte
      {2, 60 << 2, 1, 'y', 'z'},                        // 1-byte length, 2 bytes
      {1, 61 << 2, 0, 0, 'z'},                          // 2-byte length, 1 byte
      {4, 0x04, 'a', 'b', 60 << 2, 1, 'c', 'd'},        // after a plain literal
  };
  for (const Bytes& block : blocks) {
    auto expected = reference(block);
    ASSERT_TRUE(expected.has_value());
    auto got = ours(block);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, *expected);
    EXPECT_TRUE(snappy_check(block).ok());
  }
  // A short tail that cannot hold its literal keeps the short-tail report.
  for (const Bytes& block : {Bytes{3, 60 << 2, 2, 'a', 'b'}, Bytes{1, 60 << 2, 1, 'a', 'b'},
                             Bytes{3, 61 << 2, 2}}) {
    EXPECT_FALSE(reference(block).has_value());
    auto got = ours(block);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().rfind("snappy: corrupt input (expected literal read of length 4; "
                                "remaining src: ",
                                0),
              0u)
        << got.error();
  }
}

TEST(Snappy, ReportsEachFailureWithItsText) {
  struct Case {
    Bytes block;
    const char* text;
  };
  const Case cases[] = {
      {{}, "snappy: corrupt input (empty)"},
      {{0x80}, "snappy: corrupt input (invalid header)"},
      {Bytes(11, 0x80), "snappy: corrupt input (invalid header)"},
      {{0x80, 0x80, 0x80, 0x80, 0x10},
       "snappy: input buffer (size = 4294967296) is larger than allowed (size = 4294967295)"},
      // 10 bytes, the last one contributing only bit 63.
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
       "snappy: input buffer (size = 9223372036854775808) is larger than allowed (size = "
       "4294967295)"},
      {{5, 0x08, 'a', 'b', 'c'},
       "snappy: corrupt input (header mismatch; expected 5 decompressed bytes but got 3)"},
      {{3, 0x10, 'a', 'b'},
       "snappy: corrupt input (expected literal read of length 5; remaining src: 2; remaining "
       "dst: 3)"},
      {{1, 0x04, 'a', 'b'},
       "snappy: corrupt input (expected literal read of length 2; remaining src: 2; remaining "
       "dst: 1)"},
      {{100, 60 << 2, 99},
       "snappy: corrupt input (expected literal read of length 4; remaining src: 1; remaining "
       "dst: 100)"},
      {{8, 0x00, 'a', 0x01},
       "snappy: corrupt input (expected copy read of length 1; remaining src: 0)"},
      {{8, 0x00, 'a', 0x02, 0x01},
       "snappy: corrupt input (expected copy read of length 2; remaining src: 1)"},
      {{8, 0x00, 'a', 0x03, 1, 0, 0},
       "snappy: corrupt input (expected copy read of length 4; remaining src: 3)"},
      {{8, 0x00, 'a', 0x01, 0x00},
       "snappy: corrupt input (expected valid offset but got offset 0; dst position: 1)"},
      {{8, 0x00, 'a', 0x01, 0x02},
       "snappy: corrupt input (expected valid offset but got offset 2; dst position: 1)"},
      {{4, 0x00, 'a', 0x01, 0x01},
       "snappy: corrupt input (expected copy write of length 4; remaining dst: 3)"},
  };
  for (const Case& c : cases) {
    auto got = ours(c.block);
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_EQ(got.error(), c.text);
    if (auto length = snappy_decompressed_length(c.block)) {
      auto checked = snappy_check(c.block);
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error().message(), c.text) << "a dry run reports what a real one does";
    }
  }
}

TEST(Snappy, AnOutputOfAnotherSizeIsNeverReportedFilled) {
  const Bytes block = compress(Bytes(100, 7));
  Bytes larger(101), smaller(99);
  auto too_large = snappy_decompress(block, larger);
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(too_large.error().message(),
            "snappy: corrupt input (header mismatch; expected 101 decompressed bytes but got 100)");
  EXPECT_FALSE(snappy_decompress(block, smaller).ok());
}

TEST(Snappy, AgreesWithTheReferenceOnCorruptedBodies) {
  std::mt19937_64 rng(77);
  const auto bodies = compressed_bodies(testing::kDemoNames[1]);
  int failures = 0;
  for (int round = 0; round < 400; ++round) {
    Bytes block = bodies[rng() % bodies.size()];
    // Keep the preamble: the reference reads it as a 32-bit varint, we as a 64-bit one.
    auto preamble = snappy_decompressed_length(block);
    ASSERT_TRUE(preamble.ok());
    size_t skip = 1;
    while (block[skip - 1] & 0x80) ++skip;
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int f = 0; f < flips && block.size() > skip; ++f)
      block[skip + rng() % (block.size() - skip)] ^= static_cast<uint8_t>(1 + rng() % 255);
    if (round % 3 == 0) block.resize(skip + rng() % (block.size() - skip + 1));
    auto expected = reference(block);
    auto got = ours(block);
    ASSERT_EQ(got.ok(), expected.has_value()) << (got.ok() ? "" : got.error());
    if (got.ok()) {
      EXPECT_EQ(*got, *expected);
    } else {
      ++failures;
      auto checked = snappy_check(block);
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error().message(), got.error());
    }
  }
  EXPECT_GT(failures, 100);
}

TEST(Snappy, LengthPlausibilityNeverRejectsWhatABlockCanProduce) {
  // Runs compress to about 3 bytes per 64 output bytes, the densest the format allows.
  for (size_t size : {0, 1, 63, 64, 65, 1000, 100000, 1 << 20}) {
    const Bytes block = compress(Bytes(size, 0x5A));
    EXPECT_TRUE(snappy_length_plausible(block.size(), size)) << size;
  }
  EXPECT_FALSE(snappy_length_plausible(10, 100000));
}

}  // namespace
}  // namespace quarn
