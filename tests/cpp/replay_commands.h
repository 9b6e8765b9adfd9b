// A minimal walk over a replay's command framing for tests: command id, tick and the body,
// Snappy-decompressed by the reference library when flagged.
#pragma once

#include <snappy.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quarn::testing {

struct RawCommand {
  uint32_t id;
  uint32_t tick;
  std::vector<uint8_t> body;
};

inline bool read_varint32(const std::vector<uint8_t>& data, size_t& pos, uint32_t& out) {
  out = 0;
  for (int i = 0; i < 5; ++i) {
    if (pos >= data.size()) return false;
    uint8_t b = data[pos++];
    out |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
    if (b < 0x80) return true;
  }
  return true;
}

// Every command up to the stop command; false when the framing or a body is broken.
inline bool walk_commands(const std::vector<uint8_t>& file, std::vector<RawCommand>& out) {
  size_t pos = 16;
  while (pos < file.size()) {
    uint32_t cmd, tick, size;
    if (!read_varint32(file, pos, cmd) || !read_varint32(file, pos, tick) ||
        !read_varint32(file, pos, size) || size > file.size() - pos)
      return false;
    RawCommand c{cmd & ~64u, tick, {}};
    const char* body = reinterpret_cast<const char*>(file.data() + pos);
    if (cmd & 64) {
      std::string plain;
      if (!snappy::Uncompress(body, size, &plain)) return false;
      c.body.assign(plain.begin(), plain.end());
    } else {
      c.body.assign(file.begin() + pos, file.begin() + pos + size);
    }
    pos += size;
    if (c.id == 0) break;
    out.push_back(std::move(c));
  }
  return true;
}

}  // namespace quarn::testing
