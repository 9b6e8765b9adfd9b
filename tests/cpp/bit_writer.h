// Builds bit strings least significant bit first, as the game packs them, for hand-made fixtures.
#pragma once

#include <cstdint>
#include <vector>

namespace quarn::testing {

class BitWriter {
 public:
  BitWriter& bits(uint64_t value, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) bit((value >> i) & 1);
    return *this;
  }
  BitWriter& bit(bool b) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= static_cast<uint8_t>(1u << (count_ % 8));
    ++count_;
    return *this;
  }
  BitWriter& byte(uint8_t b) { return bits(b, 8); }
  BitWriter& varint(uint64_t v) {
    do {
      uint8_t b = v & 0x7F;
      v >>= 7;
      byte(v ? (b | 0x80) : b);
    } while (v);
    return *this;
  }
  // The game's variable-width unsigned integer, in its shortest form.
  BitWriter& ubitvar(uint32_t v) {
    if (v < 16) return bits(v, 6);
    if (v < (1u << 8)) return bits((v & 15) | 16, 6).bits(v >> 4, 4);
    if (v < (1u << 12)) return bits((v & 15) | 32, 6).bits(v >> 4, 8);
    return bits((v & 15) | 48, 6).bits(v >> 4, 28);
  }
  BitWriter& c_string(const char* s) {
    while (*s) byte(static_cast<uint8_t>(*s++));
    return byte(0);
  }

  uint64_t size_bits() const { return count_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t count_ = 0;
};

}  // namespace quarn::testing
