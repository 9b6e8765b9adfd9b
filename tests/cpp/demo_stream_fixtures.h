// Hand-built demo files for the container tests: a 16-byte header and commands framed with
// varints, each piece written the way the recorder writes it.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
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

}  // namespace quarn::testing
