// How one serializer field's bits are laid out, and the reading of one value by that layout.
// Decoders are chosen once per field when serializers are built and then shared read-only; the
// per-field read dispatches on the kind with one switch and reads bits in place.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "demo_format/container/bit_reader.h"
#include "demo_format/container/demo_stream.h"
#include "demo_format/entity/field_value.h"
#include "demo_format/entity/quantized_float.h"

namespace quarn {

class FieldStateMap;
struct Serializer;
using FieldKey = uint64_t;

enum class FieldDecoderKind : uint8_t {
  Bool,
  I64,
  U64,
  I64Fixed8,
  U64Fixed8,
  U64Fixed64,
  F32NoScale,
  F32SimulationTime,
  F32Coord,
  F32Normal,
  F32Quantized,
  Ammo,
  String,
  Vector2,
  Vector3,
  Vector3Normal,
  Vector4,
  FloatVecN,
  BinaryBlock,
  Poly,
  QAnglePrecise,
  QAnglePreciseRaw,
  QAnglePitchYaw,
  QAngleBitCount,
  QAngleCoord,
  Default,
};

// A tagged decoder: `quantized` is used by F32Quantized; `inner` by the vectors and FloatVecN
// (the component or element decoder); `count` by FloatVecN; `bit_count` by the two bit-count
// angle kinds. Copies are deep. `max_bits` is the most bits one value can take, worked out by the
// constructors (0: unbounded, or not known); a value with that many bits left is read without
// per-read checks.
struct FieldDecoder {
  // What every value read needs first, together.
  FieldDecoderKind kind = FieldDecoderKind::Default;
  uint32_t max_bits = 0;
  uint64_t count = 0;
  uint64_t bit_count = 0;
  QuantizedFloat quantized{};
  std::unique_ptr<FieldDecoder> inner;

  FieldDecoder() = default;
  explicit FieldDecoder(FieldDecoderKind k);
  FieldDecoder(const FieldDecoder& other);
  FieldDecoder& operator=(const FieldDecoder& other);
  FieldDecoder(FieldDecoder&&) noexcept = default;
  FieldDecoder& operator=(FieldDecoder&&) noexcept = default;

  static FieldDecoder quantized_float(const QuantizedFloat& q);
  static FieldDecoder with_inner(FieldDecoderKind k, FieldDecoder component);
  static FieldDecoder float_vec(uint64_t count, FieldDecoder element);
  static FieldDecoder angle_bits(FieldDecoderKind k, uint64_t bit_count);
};

// The decoder's debug text, part of the error of a failed field decode:
// "Vector3(F32Quantized(QuantizedFloat { ... }))", "FloatVecN { count: 4, inner: F32NoScale }".
std::string field_decoder_text(const FieldDecoder& decoder);
const char* field_decoder_kind_name(FieldDecoderKind kind);

DemoResult<FieldValue> decode_field_value(const FieldDecoder& decoder, PacketDecodeContext& context,
                                          BitReader& reader);

// Decodes like `decode_field_value` and stores the value under `key`, replacing any value there;
// on failure nothing is stored.
Status<DemoError> decode_field_value_into(const FieldDecoder& decoder, PacketDecodeContext& context,
                                          BitReader& reader, FieldStateMap& fields, FieldKey key);

// The values of a delta's fields, in key order, stored into `fields`: the loop of entity decoding,
// kept here so that reading and storing each value is inlined into it. Values before a failing
// one stay stored; a key that does not resolve fails as `resolve_field_path` does, a value that
// does not decode with the key's number in `keys`, the field and the position.
Status<DemoError> decode_field_values(const Serializer& serializer, std::span<const FieldKey> keys,
                                      PacketDecodeContext& context, BitReader& reader,
                                      FieldStateMap& fields);

// Consumes exactly the bits `decode_field_value` would, without building a value or applying the
// length limits.
Status<DemoError> skip_field_value(const FieldDecoder& decoder, BitReader& reader);

// Accepts a finite interval above zero and stores it both in the parser state's interval and in
// the context; otherwise fails with "invalid tick interval " and the value, changing neither.
Status<DemoError> set_tick_interval(float& state_tick_interval, PacketDecodeContext& context,
                                    float interval);

// The interval a fresh parser state starts with: 1/30 second.
inline constexpr float kDefaultTickInterval = 1.0f / 30.0f;

}  // namespace quarn
