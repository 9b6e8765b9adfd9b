#include "demo_format/container/snappy.h"

#include <bit>
#include <cstring>

namespace quarn {

static_assert(std::endian::native == std::endian::little, "loads below assume little-endian");

std::string SnappyError::message() const {
  auto n = [](uint64_t v) { return std::to_string(v); };
  switch (kind_) {
    case Kind::TooBig:
      return "snappy: input buffer (size = " + n(a_) + ") is larger than allowed (size = " +
             n(kSnappyMaxLength) + ")";
    case Kind::Empty:
      return "snappy: corrupt input (empty)";
    case Kind::Header:
      return "snappy: corrupt input (invalid header)";
    case Kind::HeaderMismatch:
      return "snappy: corrupt input (header mismatch; expected " + n(a_) +
             " decompressed bytes but got " + n(b_) + ")";
    case Kind::Literal:
      return "snappy: corrupt input (expected literal read of length " + n(a_) +
             "; remaining src: " + n(b_) + "; remaining dst: " + n(c_) + ")";
    case Kind::CopyRead:
      return "snappy: corrupt input (expected copy read of length " + n(a_) +
             "; remaining src: " + n(b_) + ")";
    case Kind::CopyWrite:
      return "snappy: corrupt input (expected copy write of length " + n(a_) +
             "; remaining dst: " + n(b_) + ")";
    case Kind::Offset:
      return "snappy: corrupt input (expected valid offset but got offset " + n(a_) +
             "; dst position: " + n(b_) + ")";
  }
  return "snappy: corrupt input";
}

namespace {

struct Preamble {
  uint64_t length;
  size_t bytes;
};

SnappyResult<Preamble> read_preamble(std::span<const uint8_t> block) {
  if (block.empty()) return make_err(SnappyError(SnappyError::Kind::Empty));
  // Up to ten groups of seven bits; bits past 64 fall away, an eleventh byte is corrupt.
  uint64_t value = 0;
  const size_t limit = block.size() < 10 ? block.size() : 10;
  for (size_t i = 0; i < limit; ++i) {
    const uint8_t byte = block[i];
    value |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
    if (byte < 0x80) {
      if (value > kSnappyMaxLength) return make_err(SnappyError(SnappyError::Kind::TooBig, value));
      return Preamble{value, i + 1};
    }
  }
  return make_err(SnappyError(SnappyError::Kind::Header));
}

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
// Loads the whole word before storing it, so overlapping ranges copy as a repeating pattern.
inline void copy8(uint8_t* to, const uint8_t* from) {
  uint64_t word;
  std::memcpy(&word, from, 8);
  std::memcpy(to, &word, 8);
}

constexpr uint32_t kWordMask[5] = {0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};

[[gnu::cold, gnu::noinline]] Status<SnappyError> fail(SnappyError::Kind kind, uint64_t a,
                                                      uint64_t b = 0, uint64_t c = 0) {
  return make_err(SnappyError(kind, a, b, c));
}

// Copies `len` bytes from `offset` bytes back; the source may overlap the destination, in which
// case the pattern repeats. `room` is the space left from `op` to the end of the output.
inline void copy_back(uint8_t* op, uint64_t offset, uint64_t len, uint64_t room) {
  const uint8_t* from = op - offset;
  if (offset >= 8 && len <= 16 && room >= 16) {
    copy8(op, from);
    copy8(op + 8, from + 8);
    return;
  }
  if (room >= len + 16) {
    // Writes whole words and may run past `len` (never past `room`): first widen the distance
    // to at least a word by repeating the pattern, then copy word by word.
    int64_t left = static_cast<int64_t>(len);
    while (op - from < 8) {
      copy8(op, from);
      left -= op - from;
      op += op - from;
    }
    while (left > 0) {
      copy8(op, from);
      from += 8;
      op += 8;
      left -= 8;
    }
    return;
  }
  for (uint64_t i = 0; i < len; ++i) op[i] = from[i];
}

// The element loop. Without kWrite it only follows the positions, which is all the failure
// checks depend on, so it reports exactly what a real run would. Kept out of line: inlined into
// its caller the loop ran measurably slower.
template <bool kWrite>
[[gnu::noinline]] Status<SnappyError> run(const uint8_t* src, size_t src_len, uint8_t* dst,
                                          uint64_t dst_len) {
  size_t s = 0;
  uint64_t d = 0;
  while (s < src_len) {
    const uint8_t tag = src[s++];
    if ((tag & 3) == 0) {
      uint64_t len = (tag >> 2) + 1u;
      if (len <= 16 && src_len - s >= 16 && dst_len - d >= 16) {
        if constexpr (kWrite) std::memcpy(dst + d, src + s, 16);
        s += len;
        d += len;
        continue;
      }
      if (len >= 61) {
        const size_t count = len - 60;
        const size_t left = src_len - s;
        uint32_t word = 0;
        if (left >= 4) {
          word = load32(src + s);
        } else if (left >= count) {
          std::memcpy(&word, src + s, left);
        } else {
          return fail(SnappyError::Kind::Literal, 4, left, dst_len - d);
        }
        len = static_cast<uint64_t>(word & kWordMask[count]) + 1;
        // A tail under 4 bytes can only hold a short literal written in the long form: valid,
        // though no compressor writes it. Anything else there is reported as a short tail.
        if (left < 4 && (left - count < len || dst_len - d < len))
          return fail(SnappyError::Kind::Literal, 4, left, dst_len - d);
        s += count;
      }
      if (src_len - s < len || dst_len - d < len)
        return fail(SnappyError::Kind::Literal, len, src_len - s, dst_len - d);
      if constexpr (kWrite) std::memcpy(dst + d, src + s, len);
      s += len;
      d += len;
      continue;
    }
    uint64_t offset;
    uint64_t len;
    switch (tag & 3) {
      case 1:
        if (s >= src_len) return fail(SnappyError::Kind::CopyRead, 1, src_len - s);
        len = 4 + ((tag >> 2) & 7);
        offset = (static_cast<uint64_t>(tag >> 5) << 8) | src[s];
        s += 1;
        break;
      case 2:
        if (src_len - s < 2) return fail(SnappyError::Kind::CopyRead, 2, src_len - s);
        len = (tag >> 2) + 1u;
        offset = load16(src + s);
        s += 2;
        break;
      default:
        if (src_len - s < 4) return fail(SnappyError::Kind::CopyRead, 4, src_len - s);
        len = (tag >> 2) + 1u;
        offset = load32(src + s);
        s += 4;
        break;
    }
    if (offset == 0 || offset > d) return fail(SnappyError::Kind::Offset, offset, d);
    if (dst_len - d < len) return fail(SnappyError::Kind::CopyWrite, len, dst_len - d);
    if constexpr (kWrite) copy_back(dst + d, offset, len, dst_len - d);
    d += len;
  }
  if (d != dst_len) return fail(SnappyError::Kind::HeaderMismatch, dst_len, d);
  return {};
}

}  // namespace

SnappyResult<uint64_t> snappy_decompressed_length(std::span<const uint8_t> block) {
  auto preamble = read_preamble(block);
  if (!preamble) return std::move(preamble).take_err();
  return preamble->length;
}

Status<SnappyError> snappy_decompress(std::span<const uint8_t> block, std::span<uint8_t> out) {
  const Preamble preamble = QUARN_TRY(read_preamble(block));
  // The output's size is the length the block must fill exactly.
  return run<true>(block.data() + preamble.bytes, block.size() - preamble.bytes, out.data(),
                   out.size());
}

bool snappy_length_plausible(uint64_t block_size, uint64_t length) {
  // No element yields more than 64 bytes from fewer than 3 bytes of input.
  if (block_size >= (uint64_t{1} << 40)) return true;
  return length <= (block_size / 3 + 1) * 64;
}

Status<SnappyError> snappy_check(std::span<const uint8_t> block) {
  const Preamble preamble = QUARN_TRY(read_preamble(block));
  return run<false>(block.data() + preamble.bytes, block.size() - preamble.bytes, nullptr,
                    preamble.length);
}

}  // namespace quarn
