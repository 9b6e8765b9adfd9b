// Hand-built demo files for the container tests: a 16-byte header and commands framed with
// varints, each piece written the way the recorder writes it.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace quarn::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes varint_bytes(uint64_t value) {
  Bytes out;
  do {
    uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value) byte |= 0x80;
    out.push_back(byte);
  } while (value);
  return out;
}

class DemoBuilder {
 public:
  DemoBuilder() : bytes_{0x50, 0x42, 0x44, 0x45, 0x4D, 0x53, 0x32, 0x00} { bytes_.resize(16, 0); }

  DemoBuilder& file_info_offset(uint32_t offset) { return put32(8, offset); }
  DemoBuilder& spawn_groups_offset(uint32_t offset) { return put32(12, offset); }

  // One command: cmd (with bit 6 for a compressed body), tick, size and body.
  DemoBuilder& command(uint32_t cmd, uint32_t tick, const Bytes& body) {
    append(varint_bytes(cmd));
    append(varint_bytes(tick));
    append(varint_bytes(body.size()));
    append(body);
    return *this;
  }
  DemoBuilder& raw(const Bytes& bytes) {
    append(bytes);
    return *this;
  }
  DemoBuilder& raw(std::initializer_list<uint8_t> bytes) { return raw(Bytes(bytes)); }

  // File offset of the next command to be added.
  uint32_t offset() const { return static_cast<uint32_t>(bytes_.size()); }
  const Bytes& bytes() const { return bytes_; }

 private:
  DemoBuilder& put32(size_t at, uint32_t value) {
    std::memcpy(bytes_.data() + at, &value, 4);
    return *this;
  }
  void append(const Bytes& more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }

  Bytes bytes_;
};

// Packs a packet's inner-message stream, least significant bit first.
class BitWriter {
 public:
  BitWriter& bits(uint64_t value, int count) {
    for (int i = 0; i < count; ++i, ++length_) {
      if (length_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(1u << (length_ % 8));
    }
    return *this;
  }
  // The game's variable-width integer: 4 low bits, 2 selector bits, then 0, 4, 8 or 28 bits.
  BitWriter& ubitvar(uint32_t value) {
    if (value < 16) return bits(value, 6);
    if (value < 256) return bits((value & 15) | 16, 6).bits(value >> 4, 4);
    if (value < 4096) return bits((value & 15) | 32, 6).bits(value >> 4, 8);
    return bits((value & 15) | 48, 6).bits(value >> 4, 28);
  }
  BitWriter& varint(uint32_t value) {
    for (uint8_t byte : varint_bytes(value)) bits(byte, 8);
    return *this;
  }
  BitWriter& raw(const Bytes& data) {
    for (uint8_t byte : data) bits(byte, 8);
    return *this;
  }
  // One inner message: type, size and body.
  BitWriter& message(uint32_t type, const Bytes& body) { return ubitvar(type).varint(body.size()).raw(body); }

  uint64_t length() const { return length_; }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  uint64_t length_ = 0;
};

// A length-delimited protobuf field.
inline Bytes pb_bytes(uint32_t field, const Bytes& value) {
  Bytes out = varint_bytes(uint64_t{field} << 3 | 2);
  for (uint8_t b : varint_bytes(value.size())) out.push_back(b);
  out.insert(out.end(), value.begin(), value.end());
  return out;
}
inline Bytes pb_string(uint32_t field, const std::string& value) {
  return pb_bytes(field, Bytes(value.begin(), value.end()));
}
inline Bytes pb_varint(uint32_t field, uint64_t value) {
  Bytes out = varint_bytes(uint64_t{field} << 3);
  for (uint8_t b : varint_bytes(value)) out.push_back(b);
  return out;
}
inline Bytes pb_float(uint32_t field, float value) {
  Bytes out = varint_bytes(uint64_t{field} << 3 | 5);
  uint8_t raw[4];
  std::memcpy(raw, &value, 4);
  out.insert(out.end(), raw, raw + 4);
  return out;
}
inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace quarn::testing
