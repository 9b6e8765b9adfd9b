/*
 * Turns a field's decoder description into bits read from a replay stream. It decodes one value,
 * decodes a whole list of field keys into an entity's field map, skips a value without keeping it,
 * and renders a decoder as text for error messages. Each FieldDecoder carries a kind, an optional
 * width, count or inner decoder, and a precomputed upper bound on the bits one value can take.
 * decode_to is the single decoding switch, templated on the reader and on a sink that receives the
 * plain value; it runs on an unchecked reader when enough bits remain for that bound, else on the
 * checked one. skip_field_value follows the same bit layouts without building values.
 */
#include "demo_format/entity/field_decoder.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

#include "demo_format/entity/field_path.h"
#include "demo_format/entity/field_state.h"
#include "demo_format/entity/serializer.h"
#include "demo_format/entity/float_text.h"

namespace quarn {
namespace {

using K = FieldDecoderKind;

// Indexed by the numeric value of FieldDecoderKind, so the order of the names must follow the
// order of the enumerators.
constexpr const char* kKindNames[] = {
    "Bool",          "I64",        "U64",          "I64Fixed8",        "U64Fixed8",
    "U64Fixed64",    "F32NoScale", "F32SimulationTime", "F32Coord",    "F32Normal",
    "F32Quantized",  "Ammo",       "String",       "Vector2",          "Vector3",
    "Vector3Normal", "Vector4",    "FloatVecN",    "BinaryBlock",      "Poly",
    "QAnglePrecise", "QAnglePreciseRaw", "QAnglePitchYaw", "QAngleBitCount", "QAngleCoord",
    "Default",
};
// Pins the table at 26 names, so adding a kind without a name fails to compile.
static_assert(sizeof(kKindNames) / sizeof(kKindNames[0]) == 26);

template <class Reader>
Err<DemoError> shortfall(uint64_t needed, const Reader& reader) {
  return make_err(DemoError::unexpected_end(needed, reader.bits_left()));
}

// An n-bit angle in degrees; widths past 64 fail like a shortfall, as reading them would.
template <class Reader>
DemoResult<float> read_angle(Reader& reader, uint64_t bit_count) {
  // A width of 70, for example, fails as "needed 70 bits" with whatever is left, without calling
  // the reader.
  if (bit_count > 64) return shortfall(bit_count, reader);
  return QUARN_TRY(reader.read_bit_angle(static_cast<uint32_t>(bit_count)));
}

// Caps the product at the largest value, so a huge angle width times 2 or 3 makes skip_bits fail
// instead of wrapping to a small count.
uint64_t saturating_mul(uint64_t a, uint64_t b) {
  uint64_t product;
  if (__builtin_mul_overflow(a, b, &product)) return std::numeric_limits<uint64_t>::max();
  return product;
}

// Reads a zero-terminated string into the context's scratch buffer and rejects strings longer than
// the decoded_bytes limit; the terminator is consumed but not stored.
DemoResult<FieldValue> decode_string(PacketDecodeContext& context, BitReader& reader) {
  std::vector<uint8_t>& scratch = context.scratch;
  scratch.clear();
  const uint64_t limit = context.limits.decoded_bytes;
  // Seven bytes at a time while they are there and cannot pass the limit; the rest, and any
  // string near the limit, byte by byte below.
  while (reader.bits_left() >= 64 && scratch.size() + 7 <= limit) {
    const uint64_t word = reader.peek_bits_unchecked(56);
    // Standard zero-byte test on the seven bytes: the lowest set bit falls in the first zero byte.
    // With bytes 'a', 'b', 0, the lowest set bit is bit 23, so the length is 2 and 24 bits are
    // skipped, including the terminator.
    const uint64_t zero_bytes = (word - 0x01010101010101ull) & ~word & 0x80808080808080ull;
    if (zero_bytes != 0) {
      const uint32_t length = static_cast<uint32_t>(std::countr_zero(zero_bytes)) >> 3;
      for (uint32_t k = 0; k < length; ++k)
        scratch.push_back(static_cast<uint8_t>(word >> (8 * k)));
      reader.skip_unchecked(8 * (length + 1));
      return FieldValue(std::in_place_type<std::string>, scratch.begin(), scratch.end());
    }
    // No terminator among the seven bytes, so all are kept and the cursor moves 56 bits.
    for (uint32_t k = 0; k < 7; ++k) scratch.push_back(static_cast<uint8_t>(word >> (8 * k)));
    reader.skip_unchecked(56);
  }
  for (;;) {
    const uint8_t byte = static_cast<uint8_t>(QUARN_TRY(reader.read_bits(8)));
    if (byte == 0) break;
    // Checked before appending, so a string of exactly limit bytes passes and the next byte fails.
    // The reported size is limit + 1, except when the limit is the largest value and adding one
    // would wrap.
    if (scratch.size() >= limit) {
      const uint64_t value = limit == std::numeric_limits<uint64_t>::max() ? limit : limit + 1;
      return make_err(DemoError::limit_exceeded("decoded field string", value, limit));
    }
    scratch.push_back(byte);
  }
  return FieldValue(std::in_place_type<std::string>, scratch.begin(), scratch.end());
}

// The length is a varint32 checked against the limit before the buffer is sized, so an oversized
// length allocates nothing. The bytes are returned as a string.
DemoResult<FieldValue> decode_binary_block(PacketDecodeContext& context, BitReader& reader) {
  const uint32_t n = QUARN_TRY(reader.read_varint32());
  if (n > context.limits.decoded_bytes) {
    return make_err(
        DemoError::limit_exceeded("decoded field binary block", n, context.limits.decoded_bytes));
  }
  context.scratch.assign(n, 0);
  QUARN_TRY(reader.read_bytes(context.scratch));
  return FieldValue(std::in_place_type<std::string>, context.scratch.begin(), context.scratch.end());
}

template <class Reader>
[[gnu::always_inline]] inline ReadResult<Reader, Vector3> decode_normal_vector(Reader& reader) {
  // Both presence flags come first, then the present components, then the sign bit of z.
  const bool has_x = QUARN_TRY(reader.read_bit());
  const bool has_y = QUARN_TRY(reader.read_bit());
  Vector3 v;
  if (has_x) v.x = QUARN_TRY(reader.read_bit_normal());
  if (has_y) v.y = QUARN_TRY(reader.read_bit_normal());
  const bool negative = QUARN_TRY(reader.read_bit());
  // z is derived from unit length: x = 0.6 and y = 0 give t = 0.64 and z = 0.8, or -0.8 with the
  // sign bit. A t at or below zero, from rounding, gives z = 0.
  const float t = (1.0f - v.x * v.x) - v.y * v.y;
  v.z = t > 0.0f ? std::sqrt(t) : 0.0f;
  if (negative) v.z = -v.z;
  return v;
}

// Three presence flags, then one angle per present component.
template <class Reader, class ReadAngle>
[[gnu::always_inline]] inline ReadResult<Reader, QAngle> decode_flagged_angle(Reader& reader,
                                                                             ReadAngle read) {
  // All three flags are read before any angle, so the flags sit together in the stream.
  bool present[3];
  for (bool& p : present) p = QUARN_TRY(reader.read_bit());
  float out[3] = {0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 3; ++i) {
    if (present[i]) out[i] = QUARN_TRY(read());
  }
  return QAngle{out[0], out[1], out[2]};
}

// Same layout as decode_flagged_angle with a fixed width for each present component.
Status<DemoError> skip_flagged(BitReader& reader, uint64_t bits_each) {
  bool present[3];
  for (bool& p : present) p = QUARN_TRY(reader.read_bit());
  for (bool p : present) {
    if (p) QUARN_TRY(reader.skip_bits(bits_each));
  }
  return {};
}

// The most bits one value of the decoder can take; 0 for unbounded (strings, blocks) and for
// bounds past kMaxBoundedBits, which are read with checks.
constexpr uint64_t kMaxBoundedBits = 1024;

// A bound over 1024 bits, such as a vector whose component bound multiplies past it, becomes 0 and
// so takes the checked path.
uint32_t bounded(uint64_t bits) {
  return bits <= kMaxBoundedBits ? static_cast<uint32_t>(bits) : 0;
}

// Each value must be at least the most bits the matching decode_to case can consume, since a
// larger need would run the unchecked reader past the end. Vector3Normal is 27 = 2 flags + 2×12 +
// 1 sign bit. QAnglePrecise is 63 = 3 flags + 3×20. QAngleCoord is 69 = 3 flags + 3×22. Vector3
// over a 22-bit F32Coord is 66. An inner bound of 0 makes the whole vector 0.
uint32_t max_value_bits(const FieldDecoder& d) {
  const auto times_inner = [&d](uint64_t n) {
    return d.inner && d.inner->max_bits != 0 ? bounded(saturating_mul(n, d.inner->max_bits)) : 0;
  };
  switch (d.kind) {
    case K::Bool: return 1;
    case K::I64:
    case K::U64:
    case K::Default: return 80;
    case K::I64Fixed8:
    case K::U64Fixed8: return 8;
    case K::U64Fixed64: return 64;
    case K::F32NoScale: return 32;
    case K::F32SimulationTime:
    case K::Ammo: return 40;
    case K::F32Coord: return 22;
    case K::F32Normal: return 12;
    case K::F32Quantized:
      return d.quantized.bit_count >= 0 ? bounded(3 + uint64_t(d.quantized.bit_count)) : 0;
    case K::String:
    case K::BinaryBlock: return 0;
    case K::Vector2: return times_inner(2);
    case K::Vector3: return times_inner(3);
    case K::Vector4: return times_inner(4);
    case K::FloatVecN: return times_inner(d.count);
    case K::Vector3Normal: return 27;
    case K::Poly: return 35;
    case K::QAnglePrecise:
    case K::QAnglePreciseRaw: return 63;
    // A width of 64 gives 128; past 64 the bound is 0, so the checked path runs and read_angle
    // reports the shortfall.
    case K::QAnglePitchYaw: return d.bit_count <= 64 ? static_cast<uint32_t>(2 * d.bit_count) : 0;
    case K::QAngleBitCount: return d.bit_count <= 64 ? static_cast<uint32_t>(3 * d.bit_count) : 0;
    case K::QAngleCoord: return 69;
  }
  return 0;
}

}  // namespace

// The bound depends only on the kind here; each factory below sets its extra fields and then
// recomputes it.
FieldDecoder::FieldDecoder(FieldDecoderKind k) : kind(k) { max_bits = max_value_bits(*this); }

// Deep-copies the inner decoder, so copies never share it.
FieldDecoder::FieldDecoder(const FieldDecoder& other)
    : kind(other.kind), max_bits(other.max_bits), count(other.count), bit_count(other.bit_count),
      quantized(other.quantized),
      inner(other.inner ? std::make_unique<FieldDecoder>(*other.inner) : nullptr) {}

FieldDecoder& FieldDecoder::operator=(const FieldDecoder& other) {
  // Copies through a temporary; assigning a decoder to itself does nothing.
  if (this != &other) *this = FieldDecoder(other);
  return *this;
}

FieldDecoder FieldDecoder::quantized_float(const QuantizedFloat& q) {
  FieldDecoder d(K::F32Quantized);
  d.quantized = q;
  d.max_bits = max_value_bits(d);
  return d;
}

FieldDecoder FieldDecoder::with_inner(FieldDecoderKind k, FieldDecoder component) {
  FieldDecoder d(k);
  d.inner = std::make_unique<FieldDecoder>(std::move(component));
  d.max_bits = max_value_bits(d);
  return d;
}

FieldDecoder FieldDecoder::float_vec(uint64_t count, FieldDecoder element) {
  // with_inner computes the bound while the count is still 0; it is recomputed once the count is
  // set, so six 32-bit F32NoScale elements give 192.
  FieldDecoder d = with_inner(K::FloatVecN, std::move(element));
  d.count = count;
  d.max_bits = max_value_bits(d);
  return d;
}

FieldDecoder FieldDecoder::angle_bits(FieldDecoderKind k, uint64_t bit_count) {
  FieldDecoder d(k);
  d.bit_count = bit_count;
  d.max_bits = max_value_bits(d);
  return d;
}

const char* field_decoder_kind_name(FieldDecoderKind kind) {
  // The kind must be a valid enumerator, since the index is not range-checked.
  return kKindNames[static_cast<size_t>(kind)];
}

// Recurses through inner decoders, giving for example "Vector3(F32Coord)" or "FloatVecN { count:
// 4, inner: F32NoScale }". The vector cases expect an inner decoder to be present.
std::string field_decoder_text(const FieldDecoder& d) {
  const std::string name = field_decoder_kind_name(d.kind);
  switch (d.kind) {
    case K::Vector2:
    case K::Vector3:
    case K::Vector4:
      return name + "(" + field_decoder_text(*d.inner) + ")";
    case K::F32Quantized:
      return name + "(" + quantized_float_text(d.quantized) + ")";
    case K::FloatVecN:
      return name + " { count: " + std::to_string(d.count) +
             ", inner: " + field_decoder_text(*d.inner) + " }";
    case K::QAnglePitchYaw:
    case K::QAngleBitCount:
      return name + " { bit_count: " + std::to_string(d.bit_count) + " }";
    default:
      return name;
  }
}

namespace {

// Declared ahead because other_component, defined before it, calls it.
template <class Reader, class Sink>
inline Status<DemoError> decode_to(const FieldDecoder& d, PacketDecodeContext& context,
                                   Reader& reader, Sink&& sink);

// A component of another kind: its value when that is a float, else 0.0. Kept out of line, so
// the float kinds below inline into every vector.
[[gnu::noinline]] DemoResult<float> other_component(const FieldDecoder& d,
                                                    PacketDecodeContext& context,
                                                    BitReader& reader) {
  // Non-float values reach a sink that ignores them, so a Bool or String component still consumes
  // its bits but yields 0.0.
  float out = 0.0f;
  QUARN_TRY(decode_to(d, context, reader, [&out](auto&& value) {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, float>) out = value;
  }));
  return out;
}

template <class Reader>
[[gnu::always_inline]] inline ReadResult<Reader, float> f32_component(const FieldDecoder& d,
                                                                      PacketDecodeContext& context,
                                                                      Reader& reader) {
  // The float kinds are decoded directly so components never pass through a FieldValue.
  switch (d.kind) {
    case K::F32NoScale: {
      const uint32_t raw = static_cast<uint32_t>(QUARN_TRY(reader.read_bits(32)));
      float f;
      std::memcpy(&f, &raw, 4);
      return f;
    }
    case K::F32SimulationTime:
      return static_cast<float>(QUARN_TRY(reader.read_varint32())) * context.tick_interval;
    case K::F32Coord:
      return QUARN_TRY(reader.read_bit_coord());
    case K::F32Normal:
      return QUARN_TRY(reader.read_bit_normal());
    case K::F32Quantized:
      return QUARN_TRY(decode_quantized_float(d.quantized, reader));
    default:
      return QUARN_TRY(on_checked_reader(
          reader, [&](BitReader& bits) { return other_component(d, context, bits); }));
  }
}

// The value of one field handed to `sink` as its plain alternative, so the caller can put it
// where it belongs without passing it through a result and a FieldValue first. `sink` is called
// once, and only when the whole value was read.
template <class Reader, class Sink>
[[gnu::always_inline]] inline Status<DemoError> decode_to(const FieldDecoder& d,
                                                         PacketDecodeContext& context,
                                                         Reader& reader, Sink&& sink) {
  switch (d.kind) {
    case K::Bool:
      sink(QUARN_TRY(reader.read_bit()));
      return {};
    case K::I64: {
      const uint64_t v = QUARN_TRY(reader.read_varint64());
      // Zigzag decoding: 3 gives 1 ^ -1 = -2, 4 gives 2, and 1 gives -1.
      sink(static_cast<int64_t>((v >> 1) ^ (~(v & 1) + 1)));
      return {};
    }
    case K::U64:
    case K::Default:
      sink(QUARN_TRY(reader.read_varint64()));
      return {};
    case K::I64Fixed8:
      // The byte is sign-extended through int8_t, so 255 gives -1.
      sink(int64_t{static_cast<int8_t>(QUARN_TRY(reader.read_bits(8)))});
      return {};
    case K::U64Fixed8:
      sink(uint64_t{QUARN_TRY(reader.read_bits(8))});
      return {};
    case K::U64Fixed64:
      sink(uint64_t{QUARN_TRY(reader.read_bits(64))});
      return {};
    case K::F32NoScale: {
      const uint32_t raw = static_cast<uint32_t>(QUARN_TRY(reader.read_bits(32)));
      float f;
      std::memcpy(&f, &raw, 4);
      sink(f);
      return {};
    }
    case K::F32SimulationTime:
      sink(static_cast<float>(QUARN_TRY(reader.read_varint32())) * context.tick_interval);
      return {};
    case K::F32Coord:
      sink(QUARN_TRY(reader.read_bit_coord()));
      return {};
    case K::F32Normal:
      sink(QUARN_TRY(reader.read_bit_normal()));
      return {};
    case K::F32Quantized:
      sink(QUARN_TRY(decode_quantized_float(d.quantized, reader)));
      return {};
    case K::Ammo: {
      const uint32_t v = QUARN_TRY(reader.read_varint32());
      // Zero maps to 0, and any other value is one less: 5 gives 4.
      sink(v == 0 ? int32_t{0} : static_cast<int32_t>(v - 1));
      return {};
    }
    case K::String:
    case K::BinaryBlock: {
      // Strings and blocks have no bound, so they are always read with a checked reader, even
      // inside an unchecked decode.
      FieldValue text = QUARN_TRY(on_checked_reader(reader, [&](BitReader& bits) {
        return d.kind == K::String ? decode_string(context, bits)
                                   : decode_binary_block(context, bits);
      }));
      // Both helpers build only the string alternative, so std::get cannot fail here.
      sink(std::move(std::get<std::string>(text)));
      return {};
    }
    case K::Vector2: {
      Vector2 v;
      v.x = QUARN_TRY(f32_component(*d.inner, context, reader));
      v.y = QUARN_TRY(f32_component(*d.inner, context, reader));
      sink(v);
      return {};
    }
    case K::Vector3: {
      Vector3 v;
      v.x = QUARN_TRY(f32_component(*d.inner, context, reader));
      v.y = QUARN_TRY(f32_component(*d.inner, context, reader));
      v.z = QUARN_TRY(f32_component(*d.inner, context, reader));
      sink(v);
      return {};
    }
    case K::Vector4: {
      Vector4 v;
      v.x = QUARN_TRY(f32_component(*d.inner, context, reader));
      v.y = QUARN_TRY(f32_component(*d.inner, context, reader));
      v.z = QUARN_TRY(f32_component(*d.inner, context, reader));
      v.w = QUARN_TRY(f32_component(*d.inner, context, reader));
      sink(v);
      return {};
    }
    case K::Vector3Normal:
      sink(QUARN_TRY(decode_normal_vector(reader)));
      return {};
    case K::FloatVecN: {
      // Counts come from the decoder choice (4 or 6), never from the stream.
      std::vector<float> list;
      list.reserve(d.count);
      for (uint64_t i = 0; i < d.count; ++i) {
        list.push_back(QUARN_TRY(f32_component(*d.inner, context, reader)));
      }
      sink(std::move(list));
      return {};
    }
    case K::Poly: {
      // The variable-length number after the flag is read only to advance the cursor; only the
      // flag is delivered.
      const bool b = QUARN_TRY(reader.read_bit());
      QUARN_TRY(reader.read_ubitvar());
      sink(b);
      return {};
    }
    case K::QAnglePrecise:
      // The precise form shifts each 20-bit angle down by 180 degrees, while the raw form below
      // keeps it as read.
      sink(QUARN_TRY(decode_flagged_angle(reader, [&]() -> ReadResult<Reader, float> {
        return QUARN_TRY(reader.read_bit_angle(20)) - 180.0f;
      })));
      return {};
    case K::QAnglePreciseRaw:
      sink(QUARN_TRY(decode_flagged_angle(reader, [&]() { return reader.read_bit_angle(20); })));
      return {};
    case K::QAnglePitchYaw: {
      QAngle a;
      // Pitch and yaw only; roll keeps the QAngle default. QAngleBitCount below also reads roll.
      a.pitch = QUARN_TRY(read_angle(reader, d.bit_count));
      a.yaw = QUARN_TRY(read_angle(reader, d.bit_count));
      sink(a);
      return {};
    }
    case K::QAngleBitCount: {
      QAngle a;
      a.pitch = QUARN_TRY(read_angle(reader, d.bit_count));
      a.yaw = QUARN_TRY(read_angle(reader, d.bit_count));
      a.roll = QUARN_TRY(read_angle(reader, d.bit_count));
      sink(a);
      return {};
    }
    case K::QAngleCoord:
      sink(QUARN_TRY(decode_flagged_angle(reader, [&]() { return reader.read_bit_coord(); })));
      return {};
  }
  // Reached only for a kind value outside the enumerators, since each named kind returns from its
  // case.
  return make_err(DemoError::parse("unknown field decoder"));
}

}  // namespace

// The sink wraps whichever plain alternative is read into a FieldValue.
DemoResult<FieldValue> decode_field_value(const FieldDecoder& d, PacketDecodeContext& context,
                                          BitReader& reader) {
  FieldValue out;
  QUARN_TRY(decode_to(d, context, reader, [&out](auto&& value) {
    out = FieldValue(std::forward<decltype(value)>(value));
  }));
  return out;
}

namespace {

// One value read with the reader's checks and stored; out of line, for the values whose bits
// may run past the end of the stream (and for strings, which have no bound).
[[gnu::noinline]] Status<DemoError> decode_and_store_checked(const FieldDecoder& d,
                                                             PacketDecodeContext& context,
                                                             BitReader& reader,
                                                             FieldStateMap& fields, FieldKey key) {
  // Every read checks its bits, so a stream that ends mid-value reports a shortfall instead of
  // reading past the end.
  return decode_to(d, context, reader, [&](auto&& value) __attribute__((always_inline)) {
    fields.insert_or_assign(key, std::forward<decltype(value)>(value));
  });
}

// Reads one value and stores it, unchecked when the stream holds the most bits it can take. The
// reader is the caller's local copy: nothing here takes its address.
[[gnu::always_inline]] inline Status<DemoError> decode_and_store(const FieldDecoder& d,
                                                                PacketDecodeContext& context,
                                                                BitReader& reader,
                                                                FieldStateMap& fields,
                                                                FieldKey key) {
  // With Vector3Normal's 27-bit bound, 30 bits left take the unchecked path and 20 bits left take
  // the checked path. A bound of 0 always takes the checked path. The cursor is written back on
  // both paths, even when the decode fails.
  if (d.max_bits != 0 && reader.bits_left() >= d.max_bits) [[likely]] {
    UncheckedBitReader unchecked(reader);
    Status<DemoError> stored =
        decode_to(d, context, unchecked, [&](auto&& value) __attribute__((always_inline)) {
          fields.insert_or_assign(key, std::forward<decltype(value)>(value));
        });
    reader = unchecked.cursor();
    return stored;
  }
  BitReader checked = reader;
  Status<DemoError> stored = decode_and_store_checked(d, context, checked, fields, key);
  reader = checked;
  return stored;
}

[[gnu::cold, gnu::noinline]] DemoError field_failure(size_t path_number, FieldKey key,
                                                     const SerializerField& field,
                                                     const BitReader& reader,
                                                     const DemoError& inner) {
  // Room for "0x", sixteen hex digits and the terminator.
  char hex[24];
  std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(key));
  const uint64_t position = reader.position();
  // A position past the end reports 0 remaining instead of wrapping.
  const uint64_t remaining = position < reader.end() ? reader.end() - position : 0;
  return DemoError::parse("field #" + std::to_string(path_number) + " key=" + hex +
                          " (type: " + field.var_type + ", decoder: " +
                          field_decoder_text(field.decoder) + ", pos: " +
                          std::to_string(position) + ", remaining: " + std::to_string(remaining) +
                          "): " + inner.display());
}

}  // namespace

Status<DemoError> decode_field_value_into(const FieldDecoder& d, PacketDecodeContext& context,
                                          BitReader& reader, FieldStateMap& fields, FieldKey key) {
  return decode_and_store(d, context, reader, fields, key);
}

// Decodes the values of the keys in order into the field map. The cursor is copied back on every
// exit, so the caller sees where decoding stopped, and values stored before a failing key are
// kept.
Status<DemoError> decode_field_values(const Serializer& serializer, std::span<const FieldKey> keys,
                                      PacketDecodeContext& context, BitReader& reader,
                                      FieldStateMap& fields) {
  FieldResolver resolver(serializer);
  // A local copy of the cursor: the stores into the map cannot touch it, so it stays in registers.
  BitReader bits = reader;
  for (size_t i = 0; i < keys.size(); ++i) {
    const FieldKey key = keys[i];
    const SerializerField* field = resolver.resolve(key);
    if (!field) [[unlikely]] {
      reader = bits;
      return resolve_field_path(serializer, key).take_err();
    }
    auto stored = decode_and_store(field->decoder, context, bits, fields, key);
    if (!stored.ok()) [[unlikely]] {
      reader = bits;
      // The error carries the key's ordinal, the key, the field's type and decoder, and the cursor
      // position around the inner error.
      return make_err(field_failure(i, key, *field, reader, stored.error()));
    }
  }
  reader = bits;
  return {};
}

// Consumes the same bits as decoding each kind would, without building values or touching the
// context.
Status<DemoError> skip_field_value(const FieldDecoder& d, BitReader& reader) {
  switch (d.kind) {
    case K::I64:
    case K::U64:
    case K::Default:
    case K::F32SimulationTime:
    case K::Ammo:
      QUARN_TRY(reader.read_varint64());
      return {};
    case K::Bool:
      return reader.skip_bits(1);
    case K::I64Fixed8:
    case K::U64Fixed8:
      return reader.skip_bits(8);
    case K::U64Fixed64:
      return reader.skip_bits(64);
    case K::F32NoScale:
      return reader.skip_bits(32);
    case K::F32Coord:
      return reader.skip_bit_coord();
    case K::F32Normal:
      return reader.skip_bits(12);
    case K::F32Quantized:
      return skip_quantized_float(d.quantized, reader);
    case K::String:
      for (;;) {
        // Reads byte by byte to the terminator; no length limit is applied when skipping.
        if (QUARN_TRY(reader.read_bits(8)) == 0) return {};
      }
    case K::BinaryBlock: {
      const uint32_t n = QUARN_TRY(reader.read_varint32());
      // The byte count is widened before multiplying, so the bit count cannot overflow.
      return reader.skip_bits(uint64_t{n} * 8);
    }
    case K::Vector2:
    case K::Vector3:
    case K::Vector4:
    case K::FloatVecN: {
      // Fixed vectors have 2, 3 or 4 components; FloatVecN uses its stored count. Each component
      // is skipped with the inner decoder.
      const uint64_t times = d.kind == K::Vector2   ? 2
                             : d.kind == K::Vector3 ? 3
                             : d.kind == K::Vector4 ? 4
                                                    : d.count;
      for (uint64_t i = 0; i < times; ++i) QUARN_TRY(skip_field_value(*d.inner, reader));
      return {};
    }
    case K::Vector3Normal: {
      const bool has_x = QUARN_TRY(reader.read_bit());
      const bool has_y = QUARN_TRY(reader.read_bit());
      // Each present component is a 12-bit normal, then one sign bit follows.
      if (has_x) QUARN_TRY(reader.skip_bits(12));
      if (has_y) QUARN_TRY(reader.skip_bits(12));
      return reader.skip_bits(1);
    }
    case K::Poly:
      QUARN_TRY(reader.skip_bits(1));
      QUARN_TRY(reader.read_ubitvar());
      return {};
    case K::QAnglePrecise:
    case K::QAnglePreciseRaw:
      return skip_flagged(reader, 20);
    case K::QAnglePitchYaw:
      return reader.skip_bits(saturating_mul(d.bit_count, 2));
    case K::QAngleBitCount:
      return reader.skip_bits(saturating_mul(d.bit_count, 3));
    case K::QAngleCoord: {
      bool present[3];
      for (bool& p : present) p = QUARN_TRY(reader.read_bit());
      for (bool p : present) {
        if (p) QUARN_TRY(reader.skip_bit_coord());
      }
      return {};
    }
  }
  return make_err(DemoError::parse("unknown field decoder"));
}

// Rejects NaN, infinities, zero and negative intervals, since !(interval > 0) is also true for
// NaN. On success the stored interval and the context's copy change together; on failure neither
// changes.
Status<DemoError> set_tick_interval(float& state_tick_interval, PacketDecodeContext& context,
                                    float interval) {
  if (!std::isfinite(interval) || !(interval > 0.0f)) {
    return make_err(DemoError::parse("invalid tick interval " + float_plain_text(interval)));
  }
  state_tick_interval = interval;
  context.tick_interval = interval;
  return {};
}

}  // namespace quarn
