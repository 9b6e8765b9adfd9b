// A cursor over a packed bit stream, least significant bit first: stream bit i is bit (i mod 8)
// of byte (i div 8), and the first bit read becomes bit 0 of the result.
//
// Every read checks the bits left before touching anything and reports a shortfall as
// UnexpectedEnd (the width of the failing step, the bits left at it); no read ever touches memory
// outside the slice. The hot reads are inline: this is the innermost loop of entity decoding.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <type_traits>

#include "demo_format/container/demo_error.h"

namespace quarn {

class BitReader {
 public:
  BitReader() = default;
  explicit BitReader(std::span<const uint8_t> data)
      : data_(data.data()), size_(data.size()), end_(uint64_t{data.size()} * 8) {}
  // `end_bits` must not exceed 8 × the slice's length; larger values are clamped to it.
  BitReader(std::span<const uint8_t> data, uint64_t end_bits)
      : data_(data.data()), size_(data.size()),
        end_(end_bits < uint64_t{data.size()} * 8 ? end_bits : uint64_t{data.size()} * 8) {}

  uint64_t position() const { return position_; }
  uint64_t end() const { return end_; }
  uint64_t bits_left() const { return position_ < end_ ? end_ - position_ : 0; }
  std::span<const uint8_t> data() const { return {data_, size_}; }

  [[gnu::always_inline]] DemoResult<uint64_t> read_bits(uint32_t n) {
    if (n == 0) return uint64_t{0};
    const uint64_t left = bits_left();
    if (n > 64 || n > left) [[unlikely]] return shortfall(n);
    return take(n);
  }

  // Steps over n bits without reading them.
  Status<DemoError> skip_bits(uint64_t n) {
    if (n > bits_left()) [[unlikely]] return shortfall(n);
    position_ += n;
    return {};
  }

  // The next n (0 to 64) bits without consuming them; fewer than n left reads the missing bits
  // as zero.
  uint64_t peek_bits(uint32_t n) const {
    if (n == 0 || position_ >= end_) return 0;
    const uint64_t index = position_ >> 3;
    const uint32_t shift = position_ & 7;
    uint64_t value = load_word(index) >> shift;
    if (shift + n > 64) value |= uint64_t{index + 8 < size_ ? data_[index + 8] : uint8_t{0}} << (64 - shift);
    const uint64_t left = end_ - position_;
    const uint32_t keep = left < n ? static_cast<uint32_t>(left) : n;
    return keep == 64 ? value : value & ((uint64_t{1} << keep) - 1);
  }

  // One bit as a flag.
  [[gnu::always_inline]] DemoResult<bool> read_bit() {
    if (position_ >= end_) [[unlikely]] return shortfall(1);
    const bool bit = (data_[position_ >> 3] >> (position_ & 7)) & 1;
    ++position_;
    return bit;
  }

  [[gnu::always_inline]] DemoResult<uint32_t> read_ubitvar() {
    if (bits_left() >= 34) [[likely]] return read_ubitvar_unchecked();
    if (bits_left() < 6) [[unlikely]] return shortfall(6);
    const uint32_t v = static_cast<uint32_t>(take(6));
    static constexpr uint8_t kExtra[4] = {0, 4, 8, 28};
    const uint32_t extra = kExtra[(v >> 4) & 3];
    if (extra == 0) return v;
    if (bits_left() < extra) [[unlikely]] return shortfall(extra);
    return (v & 15) | static_cast<uint32_t>(take(extra) << 4);
  }

  [[gnu::always_inline]] DemoResult<uint32_t> read_varint32() {
    if (bits_left() >= 40) [[likely]] return read_varint32_unchecked();
    uint32_t result = 0;
    for (int k = 0; k < 5; ++k) {
      if (bits_left() < 8) [[unlikely]] return shortfall(8);
      const uint32_t byte = static_cast<uint32_t>(take(8));
      if (k == 4) return result | ((byte & 0x0F) << 28);
      result |= (byte & 0x7F) << (7 * k);
      if (!(byte & 0x80)) break;
    }
    return result;
  }

  DemoResult<uint64_t> read_varint64() {
    if (bits_left() >= 80) [[likely]] return read_varint64_unchecked();
    uint64_t result = 0;
    int k = 0;
    if (bits_left() >= 56) {
      const VarintStart start = first_seven_varint_bytes();
      if (start.complete) return start.value;
      result = start.value;
      k = 7;
    }
    for (; k < 10; ++k) {
      if (bits_left() < 8) [[unlikely]] return shortfall(8);
      const uint64_t byte = take(8);
      result |= (byte & 0x7F) << (7 * k);  // the tenth byte keeps only its lowest bit, at 63
      if (!(byte & 0x80)) break;
    }
    return result;
  }

  DemoResult<float> read_bit_angle(uint32_t n) {
    return angle_of(QUARN_TRY(read_bits(n)), n);
  }

  DemoResult<float> read_bit_coord() {
    if (bits_left() >= 22) [[likely]] return read_bit_coord_unchecked();
    if (bits_left() < 2) [[unlikely]] return bits_left() < 1 ? shortfall(1) : coord_tail_shortfall();
    const uint64_t flags = take(2);
    const bool has_int = flags & 1;
    const bool has_frac = flags & 2;
    if (!has_int && !has_frac) return 0.0f;
    if (bits_left() < 1) [[unlikely]] return shortfall(1);
    const bool negative = take(1);
    float value = 0.0f;
    if (has_int) {
      if (bits_left() < 14) [[unlikely]] return shortfall(14);
      value = static_cast<float>(take(14) + 1);
    }
    if (has_frac) {
      if (bits_left() < 5) [[unlikely]] return shortfall(5);
      value = value + static_cast<float>(take(5)) * 0.03125f;
    }
    return negative ? -value : value;
  }

  Status<DemoError> skip_bit_coord() {
    if (bits_left() < 2) [[unlikely]] return bits_left() < 1 ? shortfall(1) : coord_tail_shortfall();
    const uint64_t flags = take(2);
    if (flags == 0) return {};
    const uint32_t tail = 1 + ((flags & 1) ? 14 : 0) + ((flags & 2) ? 5 : 0);
    if (bits_left() < tail) [[unlikely]] return skip_coord_tail_shortfall(flags);
    position_ += tail;
    return {};
  }

  DemoResult<float> read_bit_normal() {
    if (bits_left() >= 12) [[likely]] return read_bit_normal_unchecked();
    if (bits_left() < 1) [[unlikely]] return shortfall(1);
    const bool negative = take(1);
    if (bits_left() < 11) [[unlikely]] return shortfall(11);
    static constexpr float kStep = 1.0f / 2047.0f;
    const float value = static_cast<float>(take(11)) * kStep;
    return negative ? -value : value;
  }

  // The same reads without their checks, for a stretch the caller has checked to hold every bit
  // they take (a varint64 may take 80 bits, a varint32 40, a ubitvar 34, a coordinate 22).
  [[gnu::always_inline]] uint64_t read_bits_unchecked(uint32_t n) { return n == 0 ? 0 : take(n); }
  // The 56 bits from `position` on, bits past the slice read as zero.
  [[gnu::always_inline]] static uint64_t window56(const uint8_t* data, size_t size,
                                                  uint64_t position) {
    return word_at(data, size, position >> 3) >> (position & 7);
  }
  // The next n (1 to 56) bits without consuming them, and a step over n bits.
  [[gnu::always_inline]] uint64_t peek_bits_unchecked(uint32_t n) const {
    return (load_word(position_ >> 3) >> (position_ & 7)) & ((uint64_t{1} << n) - 1);
  }
  [[gnu::always_inline]] void skip_unchecked(uint64_t n) { position_ += n; }
  [[gnu::always_inline]] bool read_bit_unchecked() {
    const bool bit = (data_[position_ >> 3] >> (position_ & 7)) & 1;
    ++position_;
    return bit;
  }
  [[gnu::always_inline]] uint32_t read_ubitvar_unchecked() {
    const uint32_t v = static_cast<uint32_t>(take(6));
    static constexpr uint8_t kExtra[4] = {0, 4, 8, 28};
    const uint32_t extra = kExtra[(v >> 4) & 3];
    if (extra == 0) return v;
    return (v & 15) | static_cast<uint32_t>(take(extra) << 4);
  }
  [[gnu::always_inline]] uint32_t read_varint32_unchecked() {
    // One load holds any varint32; its length comes from the continuation bits, not a loop.
    const uint64_t word = load_word(position_ >> 3) >> (position_ & 7);
    const uint64_t stops = ~word & 0x80808080u;
    if (stops == 0) [[unlikely]] {
      position_ += 40;
      return static_cast<uint32_t>(varint_groups(word & 0xFFFFFFFFu) | ((word >> 32) & 0x0F) << 28);
    }
    const uint32_t bytes = (static_cast<uint32_t>(std::countr_zero(stops)) >> 3) + 1;
    position_ += 8 * bytes;
    return static_cast<uint32_t>(varint_groups(word & ((uint64_t{1} << (8 * bytes)) - 1)));
  }
  [[gnu::always_inline]] uint64_t read_varint64_unchecked() {
    const VarintStart start = first_seven_varint_bytes();
    if (start.complete) return start.value;
    uint64_t result = start.value;
    for (int k = 7; k < 10; ++k) {
      const uint64_t byte = take(8);
      result |= (byte & 0x7F) << (7 * k);  // the tenth byte keeps only its lowest bit, at 63
      if (!(byte & 0x80)) break;
    }
    return result;
  }
  [[gnu::always_inline]] float read_bit_angle_unchecked(uint32_t n) {
    return angle_of(read_bits_unchecked(n), n);
  }
  [[gnu::always_inline]] float read_bit_coord_unchecked() {
    const uint64_t flags = take(2);
    if (flags == 0) return 0.0f;
    const bool negative = take(1);
    float value = 0.0f;
    if (flags & 1) value = static_cast<float>(take(14) + 1);
    if (flags & 2) value = value + static_cast<float>(take(5)) * 0.03125f;
    return negative ? -value : value;
  }
  [[gnu::always_inline]] float read_bit_normal_unchecked() {
    const bool negative = take(1);
    static constexpr float kStep = 1.0f / 2047.0f;
    const float value = static_cast<float>(take(11)) * kStep;
    return negative ? -value : value;
  }

  // Copies `out.size()` bytes, each 8 bits from the current position.
  Status<DemoError> read_bytes(std::span<uint8_t> out);

  // Reads a NUL-terminated string, consuming it whole; stores at most `out.size()` bytes and
  // returns how many were stored.
  DemoResult<size_t> read_c_string(std::span<uint8_t> out);

 private:
  static float angle_of(uint64_t v, uint32_t n) {
    const float scale = n >= 64 ? 18446744073709551616.0f : static_cast<float>(uint64_t{1} << n);
    return static_cast<float>(v) * 360.0f / scale;
  }

  // Up to seven varint bytes from one load, at least 56 bits being left: the whole varint when it
  // ends within them, else their 49 value bits with all seven consumed.
  struct VarintStart {
    uint64_t value;
    bool complete;
  };
  [[gnu::always_inline]] VarintStart first_seven_varint_bytes() {
    const uint64_t word = load_word(position_ >> 3) >> (position_ & 7);
    const uint64_t stops = ~word & 0x0080808080808080ull;
    if (stops == 0) [[unlikely]] {
      position_ += 56;
      return {varint_groups(word & 0x00FFFFFFFFFFFFFFull), false};
    }
    // The length from the first byte without a continuation bit, not from a loop over bytes.
    const uint32_t bytes = (static_cast<uint32_t>(std::countr_zero(stops)) >> 3) + 1;
    position_ += 8 * bytes;
    return {varint_groups(word & ((uint64_t{1} << (8 * bytes)) - 1)), true};
  }

  // The 7-bit value groups of up to seven varint bytes, joined; continuation bits dropped. Pairs
  // of groups are joined, then pairs of pairs, then the two halves: three steps, not seven.
  [[gnu::always_inline]] static uint64_t varint_groups(uint64_t v) {
    v = (v & 0x007F007F007F007Full) | ((v & 0x7F007F007F007F00ull) >> 1);
    v = (v & 0x00003FFF00003FFFull) | ((v & 0x3FFF00003FFF0000ull) >> 2);
    return (v & 0x000000000FFFFFFFull) | ((v & 0x0FFFFFFF00000000ull) >> 4);
  }

  // The word starting at byte `index`, with bytes past the slice read as zero.
  [[gnu::always_inline]] uint64_t load_word(uint64_t index) const {
    return word_at(data_, size_, index);
  }
  [[gnu::always_inline]] static uint64_t word_at(const uint8_t* data, size_t size, uint64_t index) {
    uint64_t word = 0;
    if (index + 8 <= size) [[likely]] {
      std::memcpy(&word, data + index, 8);
    } else if (index < size) {
      std::memcpy(&word, data + index, size - index);
    }
    return word;  // little-endian hosts only (x86-64, arm64)
  }

  // n in 1..64 bits, already checked to be available.
  [[gnu::always_inline]] uint64_t take(uint32_t n) {
    const uint64_t index = position_ >> 3;
    const uint32_t shift = position_ & 7;
    uint64_t value = load_word(index) >> shift;
    if (shift + n > 64) {
      const uint64_t next = index + 8 < size_ ? data_[index + 8] : 0;
      value |= next << (64 - shift);
    }
    position_ += n;
    return n == 64 ? value : value & ((uint64_t{1} << n) - 1);
  }

  [[gnu::cold, gnu::noinline]] Err<DemoError> shortfall(uint64_t needed) const {
    return make_err(DemoError::unexpected_end(needed, bits_left()));
  }
  // Exactly one bit left before a coordinate: the first flag is read, the second is missing.
  [[gnu::cold, gnu::noinline]] Err<DemoError> coord_tail_shortfall() {
    position_ += 1;
    return shortfall(1);
  }
  [[gnu::cold, gnu::noinline]] Err<DemoError> skip_coord_tail_shortfall(uint64_t flags);

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  uint64_t position_ = 0;
  uint64_t end_ = 0;
};

// A read that cannot fail: it has the shape of a DemoResult, so code written once against the
// checked reads (QUARN_TRY and all) also runs over UncheckedBitReader, with the failure branches
// folded away.
template <class T>
struct Sure {
  T v;
  [[gnu::always_inline]] Sure(T value) : v(value) {}
  // Only a read that can fail whatever the bits left (a length over its limit) converts an error
  // here, and no such read runs unchecked.
  [[noreturn]] Sure(Err<DemoError>&&) { std::abort(); }
  static constexpr bool ok() { return true; }
  [[gnu::always_inline]] T value() && { return v; }
  [[noreturn]] Err<DemoError> take_err() && { std::abort(); }
};

// BitReader's reads under the same names, without their checks: for a stretch the caller has
// checked to hold every bit the reads take. They advance a copy of the reader, which `cursor`
// hands back, so that the caller's own reader never has its address taken and stays in registers.
class UncheckedBitReader {
 public:
  explicit UncheckedBitReader(const BitReader& reader) : reader_(reader) {}

  const BitReader& cursor() const { return reader_; }
  // `read(BitReader&)` on a checked copy of the cursor, whose position is taken back after: for
  // the few reads without an unchecked form, so that this reader's own cursor is never handed out.
  template <class Read>
  auto on_checked_copy(Read&& read) {
    BitReader copy = reader_;
    auto out = read(copy);
    reader_ = copy;
    return out;
  }
  uint64_t bits_left() const { return reader_.bits_left(); }
  [[gnu::always_inline]] Sure<uint64_t> read_bits(uint32_t n) {
    return {reader_.read_bits_unchecked(n)};
  }
  [[gnu::always_inline]] Sure<bool> read_bit() { return {reader_.read_bit_unchecked()}; }
  [[gnu::always_inline]] Sure<uint32_t> read_ubitvar() {
    return {reader_.read_ubitvar_unchecked()};
  }
  [[gnu::always_inline]] Sure<uint32_t> read_varint32() {
    return {reader_.read_varint32_unchecked()};
  }
  [[gnu::always_inline]] Sure<uint64_t> read_varint64() {
    return {reader_.read_varint64_unchecked()};
  }
  [[gnu::always_inline]] Sure<float> read_bit_angle(uint32_t n) {
    return {reader_.read_bit_angle_unchecked(n)};
  }
  [[gnu::always_inline]] Sure<float> read_bit_coord() {
    return {reader_.read_bit_coord_unchecked()};
  }
  [[gnu::always_inline]] Sure<float> read_bit_normal() {
    return {reader_.read_bit_normal_unchecked()};
  }

 private:
  BitReader reader_;
};

// Unchecked reads like UncheckedBitReader's (widths up to 56 bits), from a register that holds the
// next bits: a read shifts the register instead of loading from memory at the new position, which
// takes a load off the chain from one variable-width code to the next. `sync` hands the position
// back to the reader, which must not be read in between.
class BufferedBitReader {
 public:
  explicit BufferedBitReader(BitReader& reader)
      : reader_(&reader), data_(reader.data().data()), size_(reader.data().size()),
        position_(reader.position()) {
    refill();
  }

  uint64_t position() const { return position_; }
  void sync() { reader_->skip_unchecked(position_ - reader_->position()); }

  // The next `n` (up to 56) bits, not consumed.
  [[gnu::always_inline]] uint64_t peek(uint32_t n) {
    if (held_ < n) refill();
    return buffer_ & ((uint64_t{1} << n) - 1);
  }
  // At least the next `n` (up to 56) bits and how many are held; bits above those are zero.
  [[gnu::always_inline]] uint64_t peek_held(uint32_t n, uint32_t& held) {
    if (held_ < n) refill();
    held = held_;
    return buffer_;
  }
  [[gnu::always_inline]] void skip(uint32_t n) {
    buffer_ >>= n;
    held_ -= n;
    position_ += n;
  }
  [[gnu::always_inline]] Sure<uint64_t> read_bits(uint32_t n) {
    const uint64_t v = peek(n);
    skip(n);
    return v;
  }
  [[gnu::always_inline]] Sure<bool> read_bit() { return read_bits(1).v != 0; }
  [[gnu::always_inline]] Sure<uint32_t> read_ubitvar() {
    const uint32_t v = static_cast<uint32_t>(read_bits(6).v);
    static constexpr uint8_t kExtra[4] = {0, 4, 8, 28};
    const uint32_t extra = kExtra[(v >> 4) & 3];
    if (extra == 0) return v;
    return (v & 15) | static_cast<uint32_t>(read_bits(extra).v << 4);
  }
  Sure<uint32_t> read_varint32() {
    uint32_t result = 0;
    for (int k = 0; k < 4; ++k) {
      const uint32_t byte = static_cast<uint32_t>(read_bits(8).v);
      result |= (byte & 0x7F) << (7 * k);
      if (!(byte & 0x80)) return result;
    }
    return result | ((static_cast<uint32_t>(read_bits(8).v) & 0x0F) << 28);
  }

 private:
  [[gnu::always_inline]] void refill() {
    buffer_ = BitReader::window56(data_, size_, position_);
    held_ = 56;
  }

  BitReader* reader_;
  const uint8_t* data_;
  size_t size_;
  uint64_t position_;
  uint64_t buffer_ = 0;
  uint32_t held_ = 0;
};

// What a read of T gives through each reader.
template <class Reader, class T>
using ReadResult =
    std::conditional_t<std::is_same_v<Reader, UncheckedBitReader> ||
                         std::is_same_v<Reader, BufferedBitReader>,
                     Sure<T>, DemoResult<T>>;

// `read(BitReader&)` on the reader itself, or on a checked copy of an unchecked reader's cursor.
template <class Read>
auto on_checked_reader(BitReader& reader, Read&& read) {
  return read(reader);
}
template <class Read>
auto on_checked_reader(UncheckedBitReader& reader, Read&& read) {
  return reader.on_checked_copy(read);
}

}  // namespace quarn
