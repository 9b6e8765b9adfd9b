#include "demo_format/container/bit_reader.h"

#include <limits>

namespace quarn {

Status<DemoError> BitReader::read_bytes(std::span<uint8_t> out) {
  const uint64_t n = out.size();
  if (bits_left() / 8 < n) {
    const uint64_t needed = n > std::numeric_limits<uint64_t>::max() / 8
                                ? std::numeric_limits<uint64_t>::max()
                                : n * 8;
    return make_err(DemoError::unexpected_end(needed, bits_left()));
  }
  if (n == 0) return {};
  uint64_t index = position_ >> 3;
  const uint32_t shift = position_ & 7;
  if (shift == 0) {
    std::memcpy(out.data(), data_ + index, n);
  } else {
    // Each output word joins the high bits of one source word with the low bits of the next byte.
    size_t k = 0;
    for (; k + 8 <= n; k += 8, index += 8) {
      const uint64_t next = index + 8 < size_ ? data_[index + 8] : 0;
      const uint64_t word = (load_word(index) >> shift) | (next << (64 - shift));
      std::memcpy(out.data() + k, &word, 8);
    }
    for (; k < n; ++k, ++index) {
      const uint32_t pair = data_[index] | (index + 1 < size_ ? uint32_t{data_[index + 1]} << 8 : 0);
      out[k] = static_cast<uint8_t>(pair >> shift);
    }
  }
  position_ += n * 8;
  return {};
}

DemoResult<size_t> BitReader::read_c_string(std::span<uint8_t> out) {
  size_t stored = 0;
  for (;;) {
    if (bits_left() < 8) return shortfall(8);
    const uint8_t byte = static_cast<uint8_t>(take(8));
    if (byte == 0) return stored;
    if (stored < out.size()) out[stored++] = byte;
  }
}

Err<DemoError> BitReader::skip_coord_tail_shortfall(uint64_t flags) {
  // Replays the steps one by one so the failing step and what was consumed match a real read.
  if (bits_left() < 1) return shortfall(1);
  position_ += 1;
  if (flags & 1) {
    if (bits_left() < 14) return shortfall(14);
    position_ += 14;
  }
  return shortfall(5);
}

}  // namespace quarn
