// A small protobuf encoder for test fixtures, written apart from the decoder so the two cannot
// share a mistake. Build messages by appending fields: `Enc().varint(1, 5).bytes(2, "ab")`.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace quarn::testing {

class Enc {
 public:
  // Every method appends its encoding to out and returns *this, so a message is built in one
  // chained expression and read back through out or the conversions below.
  std::vector<uint8_t> out;

  Enc& raw(std::initializer_list<uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Enc& raw(const std::vector<uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Enc& raw_varint(uint64_t v) {
    // Seven bits at a time, lowest first, with the high bit set on every byte but the last: 300
    // becomes 0xAC 0x02.
    while (v >= 0x80) {
      out.push_back(static_cast<uint8_t>(v | 0x80));
      v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  // The tag is the field number shifted left by three with the wire type in the low bits; field 3
  // as a varint gives 0x18.
  Enc& key(uint64_t number, unsigned wire) { return raw_varint(number << 3 | wire); }
  Enc& varint(uint64_t number, uint64_t v) { return key(number, 0).raw_varint(v); }
  // Negative values travel as 10-byte sign-extended varints.
  Enc& int32(uint64_t number, int32_t v) {
    return varint(number, static_cast<uint64_t>(static_cast<int64_t>(v)));
  }
  Enc& fixed32(uint64_t number, uint32_t v) {
    key(number, 5);
    // Little-endian, lowest byte first, as fixed-width fields require.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Enc& float32(uint64_t number, float f) {
    uint32_t bits;
    // memcpy copies the float's bit pattern without an aliasing cast; 1.0f is written as 00 00 80
    // 3F.
    std::memcpy(&bits, &f, 4);
    return fixed32(number, bits);
  }
  Enc& fixed64(uint64_t number, uint64_t v) {
    key(number, 1);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Enc& bytes(uint64_t number, const std::vector<uint8_t>& b) {
    key(number, 2).raw_varint(b.size());
    return raw(b);
  }
  Enc& bytes(uint64_t number, const std::string& s) {
    return bytes(number, std::vector<uint8_t>(s.begin(), s.end()));
  }
  Enc& bytes(uint64_t number, const char* s) { return bytes(number, std::string(s)); }
  Enc& message(uint64_t number, const Enc& inner) { return bytes(number, inner.out); }
  // All values go into one length-delimited field: packed(4, {1, 300}) gives 0x22, length 3, then
  // 01 AC 02.
  Enc& packed(uint64_t number, std::initializer_list<uint64_t> values) {
    Enc body;
    for (uint64_t v : values) body.raw_varint(v);
    return bytes(number, body.out);
  }
  Enc& packed_floats(uint64_t number, std::initializer_list<float> values) {
    Enc body;
    for (float f : values) {
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      for (int i = 0; i < 4; ++i) body.out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    return bytes(number, body.out);
  }
  operator const std::vector<uint8_t>&() const { return out; }
  // The span views out directly, so it is valid only while this Enc lives and nothing more is
  // appended.
  operator std::span<const uint8_t>() const { return out; }
};

}  // namespace quarn::testing
