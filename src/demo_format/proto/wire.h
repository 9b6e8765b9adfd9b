// The protobuf wire engine behind every message decoder of the game's protocol. A message type
// is a plain struct (std::optional for singular fields, std::vector for lists) with a static
// field table; one decode loop reads keys, checks wire types, skips unlisted fields within the
// nesting budget and merges values: the last scalar wins, nested messages merge, lists append
// (packed or not). A failure names the description and the (message, field) pairs it crossed,
// innermost first, and no partial message reaches the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "demo_format/result.h"

namespace quarn {

enum class WireType : uint8_t {
  Varint = 0,
  SixtyFourBit = 1,
  LengthDelimited = 2,
  StartGroup = 3,
  EndGroup = 4,
  ThirtyTwoBit = 5,
};

const char* wire_type_name(WireType type);

struct ProtoStackEntry {
  const char* message;
  const char* field;
};

class ProtoDecodeError {
 public:
  explicit ProtoDecodeError(std::string description);
  ProtoDecodeError(const ProtoDecodeError& other);
  ProtoDecodeError& operator=(const ProtoDecodeError& other);
  ProtoDecodeError(ProtoDecodeError&&) noexcept = default;
  ProtoDecodeError& operator=(ProtoDecodeError&&) noexcept = default;

  // Adds the pair of the enclosing level; called while the error travels outwards.
  void push(const char* message, const char* field);

  const std::string& description() const { return detail_->description; }
  const std::vector<ProtoStackEntry>& stack() const { return detail_->stack; }
  std::string display() const;

 private:
  struct Detail {
    std::string description;
    std::vector<ProtoStackEntry> stack;
  };
  // One pointer wide, so results on the decode path stay small.
  std::unique_ptr<Detail> detail_;
};

std::string proto_decode_error_display(const ProtoDecodeError& error);

template <class T>
using ProtoResult = Result<T, ProtoDecodeError>;
using ProtoStatus = Status<ProtoDecodeError>;

inline constexpr int kProtoNestingBudget = 100;

using Bytes = std::vector<uint8_t>;
// Bytes and text borrowed from the decoded input, for messages read and used within one call.
using ByteView = std::span<const uint8_t>;

// A list of 32-bit varints checked like any other but not kept: the number of elements only.
struct CountedInt32s {
  size_t count = 0;
};

// What a message type's bytes, text and unused lists hold: owned copies, or views of the input
// (lists nobody reads are only counted).
struct OwnedStorage {
  using Bytes = quarn::Bytes;
  using Text = std::string;
  using Int32s = std::vector<int32_t>;
};
struct ViewStorage {
  using Bytes = ByteView;
  using Text = std::string_view;
  using Int32s = CountedInt32s;
};

namespace proto {

Err<ProtoDecodeError> fail(const char* description);

struct Key {
  uint32_t field_number;
  WireType wire_type;
};

// A forward cursor over the whole input of one decode. Nested ranges are not separate
// cursors: a value is checked against the bytes left in the whole input, and the enclosing
// range notices afterwards when a field ran past its end.
class WireCursor {
 public:
  explicit WireCursor(std::span<const uint8_t> input)
      : pos_(input.data()), end_(input.data() + input.size()) {}

  size_t remaining() const { return static_cast<size_t>(end_ - pos_); }

  ProtoResult<uint64_t> read_varint() {
    if (pos_ != end_ && *pos_ < 0x80) return static_cast<uint64_t>(*pos_++);
    return read_varint_slow();
  }
  ProtoResult<Key> read_key() {
    // Most keys are one byte: a field number below 16 and a valid wire type.
    if (pos_ != end_) {
      const uint8_t byte = *pos_;
      if (byte < 0x80 && (byte & 7) <= 5 && byte >= 8) {
        ++pos_;
        return Key{static_cast<uint32_t>(byte >> 3), static_cast<WireType>(byte & 7)};
      }
    }
    return read_key_slow();
  }
  // A length that must fit in the bytes left ("buffer underflow" otherwise).
  ProtoResult<size_t> read_length();
  ProtoResult<uint32_t> read_fixed32();
  ProtoResult<uint64_t> read_fixed64();
  // Returns the next `length` bytes, already checked by read_length.
  std::span<const uint8_t> take(size_t length) {
    std::span<const uint8_t> out(pos_, length);
    pos_ += length;
    return out;
  }
  ProtoStatus skip(size_t length);

 private:
  ProtoResult<uint64_t> read_varint_slow();
  ProtoResult<Key> read_key_slow();

  const uint8_t* pos_;
  const uint8_t* end_;
};

bool is_utf8(std::span<const uint8_t> bytes);

// Skips one unlisted field; a group is skipped with everything in it.
ProtoStatus skip_field(WireType wire_type, uint32_t field_number, WireCursor& in, int budget);

enum class FieldKind : uint8_t {
  Int32,
  Int64,
  Bool,
  Float,
  String,
  Bytes,
  Message,
  RepeatedInt32,
  RepeatedInt64,
  RepeatedFloat,
  RepeatedString,
  RepeatedMessage,
};

using FieldDecodeFn = ProtoStatus (*)(void* message, WireCursor& in, WireType wire_type,
                                      int budget);

struct FieldSpec {
  uint32_t number;
  const char* name;
  FieldKind kind;
  FieldDecodeFn decode;
};

// A message's name and its fields, sorted by number.
struct MessageSpec {
  const char* name;
  std::span<const FieldSpec> fields;

  const FieldSpec* find(uint32_t number) const;
};

// Decodes the fields of `spec` into `message` until `end_remaining` bytes are left.
ProtoStatus decode_fields(const MessageSpec& spec, void* message, WireCursor& in,
                          size_t end_remaining, int budget);
// Decodes exactly one field (key and value) of `spec` into `message`.
ProtoStatus decode_one_field(const MessageSpec& spec, void* message, WireCursor& in, int budget);
// Decodes the value of a field whose key the caller has already read.
ProtoStatus decode_field(const MessageSpec& spec, void* message, Key key, WireCursor& in,
                         int budget);
// One length-delimited occurrence of a nested message, `budget` being its parent's.
ProtoStatus decode_nested(const MessageSpec& spec, void* message, WireCursor& in, int budget);

// A message type is any struct with `static const MessageSpec& spec()`.
template <class T>
concept ProtoMessage = requires {
  { T::spec() } -> std::same_as<const MessageSpec&>;
};

// An optional nested message held on the heap, for a message that can contain itself. Copies
// are deep.
template <class T>
class Box {
 public:
  Box() = default;
  Box(const Box& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
  Box& operator=(const Box& other) {
    if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
    return *this;
  }
  Box(Box&&) noexcept = default;
  Box& operator=(Box&&) noexcept = default;

  bool has_value() const { return ptr_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  T& emplace() { return *(ptr_ = std::make_unique<T>()); }
  void reset() { ptr_.reset(); }
  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_.get(); }

 private:
  std::unique_ptr<T> ptr_;
};

// How each member type is read; the field kind decides the accepted wire types.
template <class V>
struct FieldCodec;

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && sizeof(I) == 4)
struct FieldCodec<std::optional<I>> {
  static constexpr FieldKind kind = FieldKind::Int32;
  static ProtoStatus read(std::optional<I>& v, WireCursor& in, WireType, int) {
    v = static_cast<I>(static_cast<uint32_t>(QUARN_TRY(in.read_varint())));
    return {};
  }
};

template <class I>
  requires(std::is_integral_v<I> && sizeof(I) == 8)
struct FieldCodec<std::optional<I>> {
  static constexpr FieldKind kind = FieldKind::Int64;
  static ProtoStatus read(std::optional<I>& v, WireCursor& in, WireType, int) {
    v = static_cast<I>(QUARN_TRY(in.read_varint()));
    return {};
  }
};

template <>
struct FieldCodec<std::optional<bool>> {
  static constexpr FieldKind kind = FieldKind::Bool;
  static ProtoStatus read(std::optional<bool>& v, WireCursor& in, WireType, int) {
    v = QUARN_TRY(in.read_varint()) != 0;
    return {};
  }
};

float float_from_bits(uint32_t bits);

template <>
struct FieldCodec<std::optional<float>> {
  static constexpr FieldKind kind = FieldKind::Float;
  static ProtoStatus read(std::optional<float>& v, WireCursor& in, WireType, int) {
    v = float_from_bits(QUARN_TRY(in.read_fixed32()));
    return {};
  }
};

ProtoResult<std::string> read_string(WireCursor& in);
ProtoResult<std::string_view> read_string_view(WireCursor& in);

template <>
struct FieldCodec<std::optional<std::string>> {
  static constexpr FieldKind kind = FieldKind::String;
  static ProtoStatus read(std::optional<std::string>& v, WireCursor& in, WireType, int) {
    v = QUARN_TRY(read_string(in));
    return {};
  }
};

template <>
struct FieldCodec<std::optional<Bytes>> {
  static constexpr FieldKind kind = FieldKind::Bytes;
  static ProtoStatus read(std::optional<Bytes>& v, WireCursor& in, WireType, int) {
    auto bytes = in.take(QUARN_TRY(in.read_length()));
    if (!v) v.emplace();
    v->assign(bytes.begin(), bytes.end());
    return {};
  }
};

template <>
struct FieldCodec<std::optional<std::string_view>> {
  static constexpr FieldKind kind = FieldKind::String;
  static ProtoStatus read(std::optional<std::string_view>& v, WireCursor& in, WireType, int) {
    v = QUARN_TRY(read_string_view(in));
    return {};
  }
};

template <>
struct FieldCodec<std::optional<ByteView>> {
  static constexpr FieldKind kind = FieldKind::Bytes;
  static ProtoStatus read(std::optional<ByteView>& v, WireCursor& in, WireType, int) {
    v = in.take(QUARN_TRY(in.read_length()));
    return {};
  }
};

template <ProtoMessage M>
struct FieldCodec<std::optional<M>> {
  static constexpr FieldKind kind = FieldKind::Message;
  static ProtoStatus read(std::optional<M>& v, WireCursor& in, WireType, int budget) {
    if (!v) v.emplace();
    return decode_nested(M::spec(), &*v, in, budget);
  }
};

template <ProtoMessage M>
struct FieldCodec<Box<M>> {
  static constexpr FieldKind kind = FieldKind::Message;
  static ProtoStatus read(Box<M>& v, WireCursor& in, WireType, int budget) {
    if (!v) v.emplace();
    return decode_nested(M::spec(), &*v, in, budget);
  }
};

// Reads one varint element or a packed run of them.
template <class I, class ReadOne>
ProtoStatus read_packed(std::vector<I>& v, WireCursor& in, WireType wire_type, ReadOne read_one) {
  if (wire_type != WireType::LengthDelimited) {
    v.push_back(QUARN_TRY(read_one(in)));
    return {};
  }
  size_t length = QUARN_TRY(in.read_length());
  size_t end = in.remaining() - length;
  while (in.remaining() > end) v.push_back(QUARN_TRY(read_one(in)));
  if (in.remaining() != end) return fail("delimited length exceeded");
  return {};
}

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && (sizeof(I) == 4 || sizeof(I) == 8))
struct FieldCodec<std::vector<I>> {
  static constexpr FieldKind kind = sizeof(I) == 4 ? FieldKind::RepeatedInt32
                                                   : FieldKind::RepeatedInt64;
  static ProtoStatus read(std::vector<I>& v, WireCursor& in, WireType wire_type, int) {
    return read_packed(v, in, wire_type, [](WireCursor& c) -> ProtoResult<I> {
      uint64_t raw = QUARN_TRY(c.read_varint());
      if constexpr (sizeof(I) == 4) return static_cast<I>(static_cast<uint32_t>(raw));
      else return static_cast<I>(raw);
    });
  }
};

template <>
struct FieldCodec<CountedInt32s> {
  static constexpr FieldKind kind = FieldKind::RepeatedInt32;
  static ProtoStatus read(CountedInt32s& v, WireCursor& in, WireType wire_type, int) {
    if (wire_type != WireType::LengthDelimited) {
      QUARN_TRY(in.read_varint());
      ++v.count;
      return {};
    }
    size_t length = QUARN_TRY(in.read_length());
    size_t end = in.remaining() - length;
    while (in.remaining() > end) {
      QUARN_TRY(in.read_varint());
      ++v.count;
    }
    if (in.remaining() != end) return fail("delimited length exceeded");
    return {};
  }
};

template <>
struct FieldCodec<std::vector<float>> {
  static constexpr FieldKind kind = FieldKind::RepeatedFloat;
  static ProtoStatus read(std::vector<float>& v, WireCursor& in, WireType wire_type, int) {
    return read_packed(v, in, wire_type, [](WireCursor& c) -> ProtoResult<float> {
      return float_from_bits(QUARN_TRY(c.read_fixed32()));
    });
  }
};

template <>
struct FieldCodec<std::vector<std::string>> {
  static constexpr FieldKind kind = FieldKind::RepeatedString;
  static ProtoStatus read(std::vector<std::string>& v, WireCursor& in, WireType, int) {
    v.push_back(QUARN_TRY(read_string(in)));
    return {};
  }
};

template <ProtoMessage M>
struct FieldCodec<std::vector<M>> {
  static constexpr FieldKind kind = FieldKind::RepeatedMessage;
  static ProtoStatus read(std::vector<M>& v, WireCursor& in, WireType, int budget) {
    M element{};
    QUARN_TRY(decode_nested(M::spec(), &element, in, budget));
    v.push_back(std::move(element));
    return {};
  }
};

template <class T>
struct MemberOf;
template <class C, class V>
struct MemberOf<V C::*> {
  using Class = C;
  using Value = V;
};

template <auto Member>
ProtoStatus decode_member(void* message, WireCursor& in, WireType wire_type, int budget) {
  using M = MemberOf<decltype(Member)>;
  auto& object = *static_cast<typename M::Class*>(message);
  return FieldCodec<typename M::Value>::read(object.*Member, in, wire_type, budget);
}

// One row of a field table: `field<&Msg::member>(number, "name")`; the kind follows the
// member's type.
template <auto Member>
constexpr FieldSpec field(uint32_t number, const char* name) {
  using M = MemberOf<decltype(Member)>;
  return FieldSpec{number, name, FieldCodec<typename M::Value>::kind, &decode_member<Member>};
}

}  // namespace proto

// Decodes a whole input as one message of type M, starting with the full nesting budget.
template <proto::ProtoMessage M>
ProtoStatus decode_message_into(M& message, std::span<const uint8_t> input) {
  proto::WireCursor in(input);
  return proto::decode_fields(M::spec(), &message, in, 0, kProtoNestingBudget);
}

template <proto::ProtoMessage M>
ProtoResult<M> decode_message(std::span<const uint8_t> input) {
  M message{};
  QUARN_TRY(decode_message_into(message, input));
  return message;
}

}  // namespace quarn
