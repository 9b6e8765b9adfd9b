// Raw-block Snappy decompression (no framing, no checksum). A block is a varint preamble holding
// the decompressed length, then literal and copy elements. Every failure is a value whose text
// names what went wrong; no input can make the decompressor read or write outside its buffers.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "demo_format/result.h"

namespace quarn {

class SnappyError {
 public:
  enum class Kind : uint8_t {
    TooBig,          // a: announced length
    Empty,           //
    Header,          //
    HeaderMismatch,  // a: expected length, b: bytes produced
    Literal,         // a: length, b: remaining src, c: remaining dst
    CopyRead,        // a: length, b: remaining src
    CopyWrite,       // a: length, b: remaining dst
    Offset,          // a: offset, b: dst position
  };

  SnappyError(Kind kind, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0)
      : kind_(kind), a_(a), b_(b), c_(c) {}

  Kind kind() const { return kind_; }
  std::string message() const;

 private:
  Kind kind_;
  uint64_t a_, b_, c_;
};

template <class T>
using SnappyResult = Result<T, SnappyError>;

// Largest decompressed length a block may announce.
inline constexpr uint64_t kSnappyMaxLength = 0xFFFFFFFFu;

// The decompressed length announced by the block's preamble. Fails on an empty block, an
// unreadable preamble or a length above kSnappyMaxLength.
SnappyResult<uint64_t> snappy_decompressed_length(std::span<const uint8_t> block);

// Decompresses the whole block into `out`, sized to the announced length (a block that does not
// fill `out` exactly fails).
Status<SnappyError> snappy_decompress(std::span<const uint8_t> block, std::span<uint8_t> out);

// Whether a block of this many bytes could possibly expand to `length` bytes. When it cannot,
// decompression is bound to fail, so callers can learn the failure from snappy_check without
// allocating the announced length first.
bool snappy_length_plausible(uint64_t block_size, uint64_t length);

// Runs the decompressor over the block without producing output and returns the failure it
// would report for an output of the announced length (success when the block is sound).
Status<SnappyError> snappy_check(std::span<const uint8_t> block);

}  // namespace quarn
