/*
 * Low-level protobuf wire decoding that every message table runs through. WireCursor reads
 * varints, keys, lengths and fixed-width values. decode_fields loops over keys, finds each field
 * number with MessageSpec::find, checks the wire type against the field's kind and hands the
 * cursor to the field's decoder; unknown numbers are skipped. A failing ProtoDecodeError gains a
 * message.field entry at each decode_listed it passes back through. A budget, lowered by one per
 * nesting level, caps how deep nested messages and groups may go.
 */
#include "demo_format/proto/wire.h"

#include <algorithm>
#include <cstring>

namespace quarn {

const char* wire_type_name(WireType type) {
  switch (type) {
    case WireType::Varint: return "Varint";
    case WireType::SixtyFourBit: return "SixtyFourBit";
    case WireType::LengthDelimited: return "LengthDelimited";
    case WireType::StartGroup: return "StartGroup";
    case WireType::EndGroup: return "EndGroup";
    case WireType::ThirtyTwoBit: return "ThirtyTwoBit";
  }
  return "Unknown";
}

// The detail is held behind a unique_ptr. The copy constructor and copy assignment below deep-copy
// it, so each error owns its own stack.
ProtoDecodeError::ProtoDecodeError(std::string description)
    : detail_(std::make_unique<Detail>(Detail{std::move(description), {}})) {}

ProtoDecodeError::ProtoDecodeError(const ProtoDecodeError& other)
    : detail_(std::make_unique<Detail>(*other.detail_)) {}

ProtoDecodeError& ProtoDecodeError::operator=(const ProtoDecodeError& other) {
  if (this != &other) detail_ = std::make_unique<Detail>(*other.detail_);
  return *this;
}

// Called once per enclosing message as the error unwinds, so the innermost message's entry is
// pushed first.
void ProtoDecodeError::push(const char* message, const char* field) {
  detail_->stack.push_back(ProtoStackEntry{message, field});
}

// Prints entries in push order, innermost first. A failure in field b of Inner, reached through
// field a of Outer, reads "failed to decode Protobuf message: Inner.b: Outer.a: " followed by the
// description.
std::string ProtoDecodeError::display() const {
  std::string text = "failed to decode Protobuf message: ";
  for (const ProtoStackEntry& entry : detail_->stack) {
    text += entry.message;
    text += '.';
    text += entry.field;
    text += ": ";
  }
  text += detail_->description;
  return text;
}

std::string proto_decode_error_display(const ProtoDecodeError& error) { return error.display(); }

namespace proto {

Err<ProtoDecodeError> fail(const char* description) {
  return Err<ProtoDecodeError>{ProtoDecodeError(description)};
}

namespace {

Err<ProtoDecodeError> fail_text(std::string description) {
  return Err<ProtoDecodeError>{ProtoDecodeError(std::move(description))};
}

// Which wire types a kind takes, and the one an error names as expected.
struct WireRule {
  WireType expected;
  bool packed;  // a length-delimited run is accepted as well
};

// Scalar kinds need exactly one wire type, while repeated numeric kinds also accept a packed
// length-delimited run.
constexpr WireRule wire_rule(FieldKind kind) {
  switch (kind) {
    case FieldKind::Int32:
    case FieldKind::Int64:
    case FieldKind::Bool: return {WireType::Varint, false};
    case FieldKind::Float: return {WireType::ThirtyTwoBit, false};
    case FieldKind::String:
    case FieldKind::Bytes:
    case FieldKind::Message:
    case FieldKind::RepeatedString:
    case FieldKind::RepeatedMessage: return {WireType::LengthDelimited, false};
    case FieldKind::RepeatedInt32:
    case FieldKind::RepeatedInt64: return {WireType::Varint, true};
    case FieldKind::RepeatedFloat: return {WireType::ThirtyTwoBit, true};
  }
  return {WireType::LengthDelimited, false};
}

// For example, an Int32 field sent as ThirtyTwoBit fails with "invalid wire type: ThirtyTwoBit
// (expected Varint)", while a RepeatedInt32 field sent as LengthDelimited passes.
ProtoStatus check_wire_type(FieldKind kind, WireType actual) {
  WireRule rule = wire_rule(kind);
  if (actual == rule.expected || (rule.packed && actual == WireType::LengthDelimited)) return {};
  return fail_text(std::string("invalid wire type: ") + wire_type_name(actual) + " (expected " +
                   wire_type_name(rule.expected) + ")");
}

ProtoStatus decode_listed(const MessageSpec& spec, const FieldSpec& field, void* message,
                          WireCursor& in, WireType wire_type, int budget) {
  ProtoStatus status = check_wire_type(field.kind, wire_type);
  if (status.ok()) status = field.decode(message, in, wire_type, budget);
  if (!status.ok()) [[unlikely]] {
    ProtoDecodeError error = std::move(status).error();
    // Adds this level's message and field names to the stack. Each enclosing decode_listed adds
    // its own as the error returns upward.
    error.push(spec.name, field.name);
    return make_err(std::move(error));
  }
  return {};
}

}  // namespace

// Reads little-endian 7-bit groups, up to 10 bytes. For example, 0xAC 0x02 gives 0x2C | 0x02<<7 =
// 300 and advances 2 bytes. The cursor moves only on success.
ProtoResult<uint64_t> WireCursor::read_varint_slow() {
  uint64_t value = 0;
  const size_t limit = std::min<size_t>(10, remaining());
  for (size_t i = 0; i < limit; ++i) {
    uint8_t byte = pos_[i];
    value |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
    if (byte < 0x80) {
      // The tenth byte starts at bit 63, so only its lowest bit fits in 64 bits and any larger
      // value is rejected.
      if (i == 9 && byte > 1) return fail("invalid varint");
      pos_ += i + 1;
      return value;
    }
  }
  // Reached when the data ends mid-varint or when all ten bytes carry the continuation bit.
  return fail("invalid varint");
}

// For example, key 0x1A splits into wire type 2 (LengthDelimited) and field number 3. Keys over 32
// bits, wire types 6 and 7, and field number 0 are all rejected.
ProtoResult<Key> WireCursor::read_key_slow() {
  uint64_t key = QUARN_TRY(read_varint());
  if (key > 0xFFFFFFFFull) return fail_text("invalid key value: " + std::to_string(key));
  uint64_t wire = key & 7;
  if (wire > 5) return fail_text("invalid wire type value: " + std::to_string(wire));
  uint32_t number = static_cast<uint32_t>(key) >> 3;
  if (number == 0) return fail("invalid tag value: 0");
  return Key{number, static_cast<WireType>(wire)};
}

// Only checks that the payload fits, leaving the cursor at the payload's first byte.
ProtoResult<size_t> WireCursor::read_length() {
  uint64_t length = QUARN_TRY(read_varint());
  if (length > remaining()) return fail("buffer underflow");
  return static_cast<size_t>(length);
}

ProtoResult<uint32_t> WireCursor::read_fixed32() {
  if (remaining() < 4) return fail("buffer underflow");
  uint32_t value = static_cast<uint32_t>(pos_[0]) | static_cast<uint32_t>(pos_[1]) << 8 |
                   static_cast<uint32_t>(pos_[2]) << 16 | static_cast<uint32_t>(pos_[3]) << 24;
  pos_ += 4;
  return value;
}

ProtoResult<uint64_t> WireCursor::read_fixed64() {
  if (remaining() < 8) return fail("buffer underflow");
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | pos_[i];
  pos_ += 8;
  return value;
}

ProtoStatus WireCursor::skip(size_t length) {
  if (length > remaining()) return fail("buffer underflow");
  pos_ += length;
  return {};
}

float float_from_bits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Lead bytes from 0x80 to 0xC1, and any above 0xF4, fall to the final else and fail. For each lead
// byte, lo and hi narrow only the second byte's range.
bool is_utf8(std::span<const uint8_t> bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    uint8_t b = bytes[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t extra;
    uint8_t lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      if (b == 0xE0) lo = 0xA0;  // no overlong forms
      if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      return false;
    }
    // A lead byte needs extra more bytes after position i. For example, a lead of 0xE2 with only
    // one byte after it gives n - i = 2 ≤ 2 and fails.
    if (n - i <= extra) return false;
    if (bytes[i + 1] < lo || bytes[i + 1] > hi) return false;
    for (size_t k = 2; k <= extra; ++k)
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

// The view refers to the bytes that take returns, with no copy made, so it is usable only while
// that buffer lives.
ProtoResult<std::string_view> read_string_view(WireCursor& in) {
  auto bytes = in.take(QUARN_TRY(in.read_length()));
  if (!is_utf8(bytes)) return fail("invalid string value: data is not UTF-8 encoded");
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

ProtoResult<std::string> read_string(WireCursor& in) {
  return std::string(QUARN_TRY(read_string_view(in)));
}

ProtoStatus skip_field(WireType wire_type, uint32_t field_number, WireCursor& in, int budget) {
  // Each nested group costs one from the budget, so deeply nested groups stop here instead of
  // growing the call stack without bound.
  if (budget <= 0) return fail("recursion limit reached");
  switch (wire_type) {
    case WireType::Varint:
      QUARN_TRY(in.read_varint());
      return {};
    case WireType::SixtyFourBit: return in.skip(8);
    case WireType::ThirtyTwoBit: return in.skip(4);
    case WireType::LengthDelimited: {
      uint64_t length = QUARN_TRY(in.read_varint());
      if (length > in.remaining()) return fail("buffer underflow");
      return in.skip(static_cast<size_t>(length));
    }
    case WireType::StartGroup:
      for (;;) {
        Key key = QUARN_TRY(in.read_key());
        if (key.wire_type == WireType::EndGroup) {
          // A group must close with the same field number that opened it.
          if (key.field_number != field_number) return fail("unexpected end group tag");
          return {};
        }
        QUARN_TRY(skip_field(key.wire_type, key.field_number, in, budget - 1));
      }
    case WireType::EndGroup: return fail("unexpected end group tag");
  }
  return {};
}

// The binary search needs the table sorted by number. A field number of 0 would wrap number - 1 to
// the maximum and fall through to the search, but read_key already rejects 0.
const FieldSpec* MessageSpec::find(uint32_t number) const {
  // Most tables number their fields densely from 1.
  if (number - 1 < fields.size() && fields[number - 1].number == number) return &fields[number - 1];
  auto it = std::lower_bound(fields.begin(), fields.end(), number,
                             [](const FieldSpec& f, uint32_t n) { return f.number < n; });
  return it != fields.end() && it->number == number ? &*it : nullptr;
}

ProtoStatus decode_fields(const MessageSpec& spec, void* message, WireCursor& in,
                          size_t end_remaining, int budget) {
  // end_remaining is how many bytes follow this message, and reading stops once the cursor reaches
  // it. A field that overruns it ends the loop with fewer bytes left, which decode_nested then
  // reports.
  while (in.remaining() > end_remaining) {
    Key key = QUARN_TRY(in.read_key());
    const FieldSpec* field = spec.find(key.field_number);
    if (field == nullptr) {
      QUARN_TRY(skip_field(key.wire_type, key.field_number, in, budget));
      continue;
    }
    QUARN_TRY(decode_listed(spec, *field, message, in, key.wire_type, budget));
  }
  return {};
}

ProtoStatus decode_one_field(const MessageSpec& spec, void* message, WireCursor& in, int budget) {
  return decode_field(spec, message, QUARN_TRY(in.read_key()), in, budget);
}

ProtoStatus decode_field(const MessageSpec& spec, void* message, Key key, WireCursor& in,
                         int budget) {
  const FieldSpec* field = spec.find(key.field_number);
  if (field == nullptr) return skip_field(key.wire_type, key.field_number, in, budget);
  return decode_listed(spec, *field, message, in, key.wire_type, budget);
}

ProtoStatus decode_nested(const MessageSpec& spec, void* message, WireCursor& in, int budget) {
  // A message that may contain itself is bounded here, never by the call stack alone.
  if (budget <= 0) return fail("recursion limit reached");
  size_t length = QUARN_TRY(in.read_length());
  // read_length has already ensured that length ≤ remaining, so this cannot underflow. For
  // example, 20 bytes left and a length of 5 give an end of 15.
  size_t end = in.remaining() - length;
  QUARN_TRY(decode_fields(spec, message, in, end, budget - 1));
  // Catches a nested field that ran past the declared length.
  if (in.remaining() != end) return fail("delimited length exceeded");
  return {};
}

}  // namespace proto
}  // namespace quarn
