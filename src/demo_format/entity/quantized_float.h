// Floats sent as an n-bit code spread evenly between two bounds, optionally preceded by one-bit
// codes for exactly the low bound, the high bound or zero. Construction adjusts flags, bounds and
// sometimes the bit count exactly as the sender does, so decoding reads the same bits and yields
// the same values bit for bit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "demo_format/container/bit_reader.h"

namespace quarn {

namespace quantized_flags {
inline constexpr int32_t kRoundDown = 1;
inline constexpr int32_t kRoundUp = 2;
inline constexpr int32_t kEncodeZero = 4;
inline constexpr int32_t kEncodeIntegers = 8;
}  // namespace quantized_flags

struct QuantizedFloat {
  int32_t bit_count = 0;
  int32_t encode_flags = 0;
  float low_value = 0.0f;
  float high_value = 0.0f;
  float high_low_mul = 0.0f;
  float decode_mul = 0.0f;
};

// Fails with "quantized float bit_count out of range: " when the bit count is outside 1..31.
DemoResult<QuantizedFloat> build_quantized_float(int32_t bit_count,
                                                 std::optional<int32_t> encode_flags,
                                                 std::optional<float> low_value,
                                                 std::optional<float> high_value);

// "QuantizedFloat { bit_count: 10, encode_flags: 0, low_value: 0.0, ... }"
std::string quantized_float_text(const QuantizedFloat& q);

template <class Reader>
[[gnu::always_inline]] inline ReadResult<Reader, float> decode_quantized_float(const QuantizedFloat& q, Reader& reader) {
  using namespace quantized_flags;
  if (q.encode_flags & kRoundDown) {
    if (QUARN_TRY(reader.read_bit())) return q.low_value;
  }
  if (q.encode_flags & kRoundUp) {
    if (QUARN_TRY(reader.read_bit())) return q.high_value;
  }
  if (q.encode_flags & kEncodeZero) {
    if (QUARN_TRY(reader.read_bit())) return 0.0f;
  }
  const uint64_t code = QUARN_TRY(reader.read_bits(static_cast<uint32_t>(q.bit_count)));
  return q.low_value + (q.high_value - q.low_value) * (static_cast<float>(code) * q.decode_mul);
}

inline Status<DemoError> skip_quantized_float(const QuantizedFloat& q, BitReader& reader) {
  using namespace quantized_flags;
  if (q.encode_flags & kRoundDown) {
    if (QUARN_TRY(reader.read_bit())) return {};
  }
  if (q.encode_flags & kRoundUp) {
    if (QUARN_TRY(reader.read_bit())) return {};
  }
  if (q.encode_flags & kEncodeZero) {
    if (QUARN_TRY(reader.read_bit())) return {};
  }
  QUARN_TRY(reader.read_bits(static_cast<uint32_t>(q.bit_count)));
  return {};
}

}  // namespace quarn
