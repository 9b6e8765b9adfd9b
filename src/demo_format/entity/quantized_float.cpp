/*
 * Builds the quantization parameters of a float field so that they match the sender's, and formats
 * them as text. build_quantized_float first reconciles the one-bit flags with the bounds. It then
 * moves one bound by one step for round-down or round-up, widens the bit count for integer
 * encoding and picks the encode multiplier. Last, it drops any flag whose value the plain code
 * already reproduces exactly. decode_quantized_float and skip_quantized_float read the resulting
 * QuantizedFloat.
 */
#include "demo_format/entity/quantized_float.h"

#include <cmath>
#include <limits>

#include "demo_format/entity/float_text.h"

namespace quarn {
namespace {

using namespace quantized_flags;

// Truncation toward zero, saturating at the 32-bit limits, NaN giving 0.
int32_t saturating_trunc(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (v < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Counts the significant bits: 0 gives 0, and 100 (binary 1100100) gives 7.
uint32_t binary_digits(uint64_t v) {
  uint32_t k = 0;
  while (v) {
    ++k;
    v >>= 1;
  }
  return k;
}

}  // namespace

DemoResult<QuantizedFloat> build_quantized_float(int32_t bit_count,
                                                 std::optional<int32_t> encode_flags,
                                                 std::optional<float> low_value,
                                                 std::optional<float> high_value) {
  // The upper limit keeps `1 << bits` well inside 64 bits and `steps - 1` inside uint32.
  if (bit_count < 1 || bit_count > 31) {
    return make_err(
        DemoError::parse("quantized float bit_count out of range: " + std::to_string(bit_count)));
  }
  // Absent bounds and flags read as 0, so a field without flags skips all flag handling.
  float low = low_value.value_or(0.0f);
  float high = high_value.value_or(0.0f);
  int32_t flags = encode_flags.value_or(0);
  // Kept 64 bits wide: the integers-exactly rule may raise the bit count to 32.
  uint32_t bits = static_cast<uint32_t>(bit_count);
  uint64_t steps = uint64_t{1} << bits;

  if (flags != 0) {
    // When the low bound is zero, zero is already the low bound. The zero code is dropped under
    // round-down, or under round-up with a zero high bound; otherwise it becomes the round-down
    // code.
    if (low == 0.0f) {
      if ((flags & kRoundDown) || ((flags & kRoundUp) && high == 0.0f)) flags &= ~kEncodeZero;
      if (flags & kEncodeZero) {
        flags &= ~kEncodeZero;
        flags |= kRoundDown;
      }
    } else if ((flags & kRoundUp) && high == 0.0f) {
      flags &= ~kEncodeZero;
    }
    // Zero that is not strictly inside the range gets no code of its own. If it had one and the
    // high bound is 0, the round-up code takes its place.
    if (!(low < 0.0f && 0.0f < high)) {
      const bool had_zero = flags & kEncodeZero;
      flags &= ~kEncodeZero;
      if (had_zero && high == 0.0f) flags |= kRoundUp;
    }
    if (flags & kEncodeIntegers) flags &= ~(kRoundDown | kRoundUp | kEncodeZero);

    const float offset = (high - low) / static_cast<float>(steps);
    if (flags & kRoundDown) {
      high = high - offset;
    } else if (flags & kRoundUp) {
      low = low + offset;
    }

    // Example: bits 4, low 0, high 100. The delta of 100 has 7 binary digits, so range is 128. The
    // bits grow to 7 and steps to 128, and high becomes 128 - 128/128 = 127.
    if (flags & kEncodeIntegers) {
      // The difference of two saturated 32-bit values needs 33 bits; computing it wide keeps
      // extreme bounds from wrapping into a tiny range.
      const int64_t delta = int64_t{saturating_trunc(high)} - int64_t{saturating_trunc(low)};
      const uint64_t d = delta >= 2 ? static_cast<uint64_t>(delta) : 1;
      const uint64_t range = uint64_t{1} << binary_digits(d);
      uint32_t b = bits;
      while ((uint64_t{1} << b) < range) ++b;
      if (b > bits) {
        bits = b;
        steps = uint64_t{1} << b;
      }
      const float range_f = static_cast<float>(range);
      high = (low + range_f) - range_f / static_cast<float>(steps);
    }
  }

  // Example without flags: bits 10, low 0, high 1 give steps 1024, m 1023 and base 1023. Since
  // 1023 * 1 is not above 1023, high_low_mul is 1023 and decode_mul is 1/1023.
  const float r = high - low;
  const uint32_t m = static_cast<uint32_t>(steps - 1);
  const float base = static_cast<float>(static_cast<double>(m) / static_cast<double>(r));
  // The first candidate whose product with the range stays at or below m is kept, and base * 0.7
  // is used if none does. A near-zero range takes m itself: low equal to high gives r 0 and an
  // infinite base, so m is chosen.
  const float candidates[5] = {std::fabs(r) <= 0.001f ? static_cast<float>(m) : base,
                               base * 0.9999f, base * 0.99f, base * 0.9f, base * 0.8f};
  float high_low_mul = base * 0.7f;
  for (float c : candidates) {
    if (!(static_cast<double>(c) * static_cast<double>(r) > static_cast<double>(m))) {
      high_low_mul = c;
      break;
    }
  }
  const float decode_mul = 1.0f / static_cast<float>(steps - 1);

  // A remaining one-bit code is dropped when encoding its value through the plain code already
  // lands on that value exactly, so the decoder reads no extra bit for it.
  if (flags != 0) {
    const auto quantize = [&](float v) {
      const int32_t i = saturating_trunc((v - low) * high_low_mul);
      return low + ((static_cast<float>(i) * decode_mul) * r);
    };
    if ((flags & kRoundDown) && quantize(std::fmin(low, high)) == low) flags &= ~kRoundDown;
    if ((flags & kRoundUp) && quantize(std::fmax(low, high)) == high) flags &= ~kRoundUp;
    if (flags & kEncodeZero) {
      const float z = low > 0.0f ? low : (high < 0.0f ? high : 0.0f);
      if (quantize(z) == 0.0f) flags &= ~kEncodeZero;
    }
  }

  return QuantizedFloat{static_cast<int32_t>(bits), flags, low, high, high_low_mul, decode_mul};
}

std::string quantized_float_text(const QuantizedFloat& q) {
  return "QuantizedFloat { bit_count: " + std::to_string(q.bit_count) +
         ", encode_flags: " + std::to_string(q.encode_flags) +
         ", low_value: " + float_debug_text(q.low_value) +
         ", high_value: " + float_debug_text(q.high_value) +
         ", high_low_mul: " + float_debug_text(q.high_low_mul) +
         ", decode_mul: " + float_debug_text(q.decode_mul) + " }";
}

}  // namespace quarn
