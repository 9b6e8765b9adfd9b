// Random bytes through every field-layer reader: each either decodes or returns an error, never
// reads outside its slice or loops forever (the sanitizer build runs these too).
#include <gtest/gtest.h>

#include <random>

#include "demo_format/entity/field_decoder.h"
#include "demo_format/entity/field_path.h"
#include "demo_format/entity/serializer.h"
#include "demo_format/entity/string_table.h"

namespace quarn {
namespace {

using K = FieldDecoderKind;

std::vector<FieldDecoder> every_decoder() {
  const QuantizedFloat q = build_quantized_float(7, 7, -3.0f, 5.0f).value();
  std::vector<FieldDecoder> out;
  // Creates one decoder for each kind from 0 through Default. Kinds that need settings get fixed
  // ones.
  for (int k = 0; k <= static_cast<int>(K::Default); ++k) {
    const K kind = static_cast<K>(k);
    switch (kind) {
      case K::F32Quantized: out.push_back(FieldDecoder::quantized_float(q)); break;
      case K::Vector2:
      case K::Vector3:
      case K::Vector4: out.push_back(FieldDecoder::with_inner(kind, FieldDecoder(K::F32Coord))); break;
      case K::FloatVecN: out.push_back(FieldDecoder::float_vec(6, FieldDecoder(K::F32Normal))); break;
      case K::QAnglePitchYaw:
      case K::QAngleBitCount: out.push_back(FieldDecoder::angle_bits(kind, 11)); break;
      default: out.push_back(FieldDecoder(kind)); break;
    }
  }
  out.push_back(FieldDecoder::angle_bits(K::QAngleBitCount, ~uint64_t{0}));  // a negative count
  return out;
}

TEST(FieldRandomInput, DecodersPathsAndTablesNeverMisbehave) {
  std::mt19937_64 rng(20261214);
  const std::vector<FieldDecoder> decoders = every_decoder();
  PacketDecodeContext context;
  context.tick_interval = kDefaultTickInterval;
  // A 64-byte cap on decoded data and a 256-path cap keep random input from producing large
  // results.
  context.limits.decoded_bytes = 64;
  DecodeLimits limits;
  limits.entity_field_paths = 256;
  Serializer top;
  top.name = "Random";
  auto inner = std::make_shared<Serializer>();
  for (int i = 0; i < 3; ++i) inner->fields.push_back(std::make_shared<SerializerField>());
  for (int i = 0; i < 5; ++i) {
    auto f = std::make_shared<SerializerField>();
    // Field 2 is a dynamic array over a three-field serializer, so random paths can resolve one
    // level into it.
    if (i == 2) {
      f->special = FieldSpecial::dynamic_array(FieldDecoder(K::U64));
      f->child = inner;
    }
    top.fields.push_back(f);
  }
  std::vector<FieldKey> paths;
  size_t decoded = 0, failed = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes(rng() % 48);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    // The end is cut 0 to 7 bits short of the last byte, so reads stop mid-byte. An empty buffer
    // gets end 0, because size * 8 minus the cut would wrap.
    const uint64_t end = bytes.empty() ? 0 : bytes.size() * 8 - rng() % 8;

    for (const FieldDecoder& d : decoders) {
      BitReader r(bytes, end);
      auto value = decode_field_value(d, context, r);
      value.ok() ? ++decoded : ++failed;
      // Each reader gets a fresh BitReader and must stop at or before end, whether it succeeds or
      // not.
      EXPECT_LE(r.position(), end);
      BitReader s(bytes, end);
      (void)skip_field_value(d, s);
      EXPECT_LE(s.position(), end);
    }

    BitReader r(bytes, end);
    if (read_field_paths(r, paths, limits).ok()) {
      for (const FieldKey p : paths) {
        // The top byte is the index of the last component, which is at most 6 under the limit of 7
        // components.
        EXPECT_LE(p >> 56, 6u);
        (void)resolve_field_path(top, p);
      }
    }

    StringTable table;
    table.flags = static_cast<int32_t>(rng() & 1);
    table.using_varint_bitcounts = rng() & 1;
    table.user_data_fixed_size = (rng() % 4) == 0;
    // Sizes range into negative values as well as positive ones.
    table.user_data_size = static_cast<int32_t>(rng() % 40) - 4;
    table.user_data_size_bits = static_cast<int32_t>(rng() % 300) - 20;
    BitReader t(bytes, end);
    (void)update_string_table(table, t, static_cast<int32_t>(rng() % 6), 4096, 4096);
    // 4096 is the entry cap passed in, so the table may never grow past it.
    EXPECT_LE(table.entries.size(), 4096u);
  }
  // Both counters must move, so the random inputs reach both the success and the error paths.
  EXPECT_GT(decoded, 0u);
  EXPECT_GT(failed, 0u);
}

}  // namespace
}  // namespace quarn
