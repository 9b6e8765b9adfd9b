#include "core/frame/utf8.h"

#include <cstdint>
#include <cstring>

namespace quarn::frame {

namespace {

// Length of the valid sequence starting at `i`, or the length of its maximal invalid subpart
// (at least 1) with `valid` false.
size_t sequence_length(std::string_view s, size_t i, bool& valid) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t lead = byte(i);
  valid = true;
  if (lead < 0x80) return 1;
  size_t need;
  uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    valid = false;
    return 1;
  }
  size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) break;
    const uint8_t next = byte(i + k);
    const uint8_t lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
    if (next < lo || next > hi) break;
  }
  if (k > need) return need + 1;
  valid = false;
  return k;
}

}  // namespace

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    bool valid;
    const size_t length = sequence_length(bytes, i, valid);
    if (valid)
      out.append(bytes.substr(i, length));
    else
      out.append("\xEF\xBF\xBD");
    i += length;
  }
  return out;
}

size_t first_invalid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    // ASCII runs eight bytes a step: catalog texts are nearly all ASCII.
    if (i + 8 <= bytes.size()) {
      uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    bool valid;
    const size_t length = sequence_length(bytes, i, valid);
    if (!valid) return i;
    i += length;
  }
  return bytes.size();
}

}  // namespace quarn::frame
