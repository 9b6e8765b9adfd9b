/*
 * Describes the send-tables command body and the flattened serializer message as field tables, and
 * turns the latter into the records the signon handler uses. Each table pairs a wire field number
 * with a struct member and a name, and each spec() wraps one table in a static MessageSpec for
 * decode_message. decode_flattened_serializer skips the body's varint length prefix and decodes
 * the rest as a CsvcMsgFlattenedSerializer. It then copies serializers, symbols and fields into a
 * FlattenedSerializerMessage in wire order, dropping versions, coordinate parameters,
 * var_serializer_sym and enum info.
 */
#include "demo_format/proto/serializer_messages.h"

#include <utility>

namespace quarn {

using proto::field;
using proto::FieldSpec;
using proto::MessageSpec;

namespace {

// Only field 1 is listed, so any other field number in the body is skipped by the generic decoder
// instead of failing.
constexpr FieldSpec kSendTablesFields[] = {
    field<&CDemoSendTables::data>(1, "data"),
};

using SerT = ProtoFlattenedSerializerT;
// Numbered densely from 1, so MessageSpec::find takes its direct index path. Every table must also
// stay sorted by number for find's binary-search fallback.
constexpr FieldSpec kSerializerFields[] = {
    field<&SerT::serializer_name_sym>(1, "serializer_name_sym"),
    field<&SerT::serializer_version>(2, "serializer_version"),
    field<&SerT::fields_index>(3, "fields_index"),
};

using PolyT = PolymorphicFieldT;
constexpr FieldSpec kPolymorphicFields[] = {
    field<&PolyT::polymorphic_field_serializer_name_sym>(1,
                                                         "polymorphic_field_serializer_name_sym"),
    field<&PolyT::polymorphic_field_serializer_version>(2,
                                                        "polymorphic_field_serializer_version"),
};

constexpr FieldSpec kEnumInfoFields[] = {
    field<&ProtoEnumInfoT::is_signed_enum>(1, "is_signed_enum"),
};

using FieldT = ProtoFlattenedSerializerFieldT;
// Field 11 is repeated and field 13 is nested. Both are decoded, but only whether field 11 had any
// entries survives into FlatFieldRecord.
constexpr FieldSpec kFieldFields[] = {
    field<&FieldT::var_type_sym>(1, "var_type_sym"),
    field<&FieldT::var_name_sym>(2, "var_name_sym"),
    field<&FieldT::bit_count>(3, "bit_count"),
    field<&FieldT::low_value>(4, "low_value"),
    field<&FieldT::high_value>(5, "high_value"),
    field<&FieldT::encode_flags>(6, "encode_flags"),
    field<&FieldT::field_serializer_name_sym>(7, "field_serializer_name_sym"),
    field<&FieldT::field_serializer_version>(8, "field_serializer_version"),
    field<&FieldT::send_node_sym>(9, "send_node_sym"),
    field<&FieldT::var_encoder_sym>(10, "var_encoder_sym"),
    field<&FieldT::polymorphic_types>(11, "polymorphic_types"),
    field<&FieldT::var_serializer_sym>(12, "var_serializer_sym"),
    field<&FieldT::var_enum_info>(13, "var_enum_info"),
};

using CoordT = ProtoCoordSizeParamsT;
constexpr FieldSpec kCoordFields[] = {
    field<&CoordT::coord_integer_bits>(1, "coord_integer_bits"),
    field<&CoordT::coord_fractional_bits>(2, "coord_fractional_bits"),
    field<&CoordT::coord_integer_bits_mp>(3, "coord_integer_bits_mp"),
    field<&CoordT::coord_fractional_bits_mp>(4, "coord_fractional_bits_mp"),
    field<&CoordT::normal_fractional_bits>(5, "normal_fractional_bits"),
    field<&CoordT::angle_bits>(6, "angle_bits"),
};

using FlatT = CsvcMsgFlattenedSerializer;
constexpr FieldSpec kFlattenedFields[] = {
    field<&FlatT::serializers>(1, "serializers"),
    field<&FlatT::symbols>(2, "symbols"),
    field<&FlatT::fields>(3, "fields"),
    field<&FlatT::coord_size_params>(4, "coord_size_params"),
};

// The prefix is a varint of at most 10 bytes; its value is not used. Returns its length, or
// nothing when the data ends before the prefix does.
std::optional<size_t> length_prefix_size(const Bytes& data) {
  // Stops at the first byte below 0x80, or at the tenth byte whatever it holds. For example, bytes
  // 0x96 0x01 give a prefix length of 2.
  for (size_t i = 0; i < data.size() && i < 10; ++i)
    if (data[i] < 0x80 || i == 9) return i + 1;
  // Reached for empty data, or for data shorter than ten bytes whose every byte has the high bit
  // set.
  return std::nullopt;
}

}  // namespace

// The name given here is what decode errors print before each failing field's name.
const MessageSpec& CDemoSendTables::spec() {
  static constexpr MessageSpec s{"CDemoSendTables", kSendTablesFields};
  return s;
}
const MessageSpec& ProtoFlattenedSerializerT::spec() {
  static constexpr MessageSpec s{"ProtoFlattenedSerializerT", kSerializerFields};
  return s;
}
const MessageSpec& PolymorphicFieldT::spec() {
  static constexpr MessageSpec s{"PolymorphicFieldT", kPolymorphicFields};
  return s;
}
const MessageSpec& ProtoEnumInfoT::spec() {
  static constexpr MessageSpec s{"ProtoEnumInfoT", kEnumInfoFields};
  return s;
}
const MessageSpec& ProtoFlattenedSerializerFieldT::spec() {
  static constexpr MessageSpec s{"ProtoFlattenedSerializerFieldT", kFieldFields};
  return s;
}
const MessageSpec& ProtoCoordSizeParamsT::spec() {
  static constexpr MessageSpec s{"ProtoCoordSizeParamsT", kCoordFields};
  return s;
}
const MessageSpec& CsvcMsgFlattenedSerializer::spec() {
  static constexpr MessageSpec s{"CsvcMsgFlattenedSerializer", kFlattenedFields};
  return s;
}

ProtoResult<CDemoSendTables> decode_demo_send_tables(std::span<const uint8_t> body) {
  return decode_message<CDemoSendTables>(body);
}

DemoParseResult<FlattenedSerializerMessage> decode_flattened_serializer(
    std::optional<Bytes> data) {
  // Moves the caller's buffer into a local so it is freed when this call returns. Absent data
  // becomes empty and then fails the prefix check, so nothing is decoded.
  const Bytes bytes = data ? std::move(*data) : Bytes{};
  data.reset();
  std::optional<size_t> prefix = length_prefix_size(bytes);
  if (!prefix) return make_err(DemoError::unexpected_end(8, 0));

  // The prefix's value is never compared with what follows; the message is decoded from just after
  // the prefix to the end of the buffer. A decode error returns at once.
  CsvcMsgFlattenedSerializer decoded =
      QUARN_TRY(decode_message<CsvcMsgFlattenedSerializer>(
          std::span<const uint8_t>(bytes).subspan(*prefix)));

  FlattenedSerializerMessage out;
  out.serializers.reserve(decoded.serializers.size());
  // Serializers keep wire order, fields_index is moved out, and serializer_version is dropped.
  for (ProtoFlattenedSerializerT& s : decoded.serializers)
    out.serializers.push_back(
        FlatSerializerRecord{std::move(s.fields_index), s.serializer_name_sym});
  out.symbols = std::move(decoded.symbols);
  out.fields.reserve(decoded.fields.size());
  // Field records keep wire order, so fields_index values still point at the right entry.
  // has_polymorphic_types is true when at least one polymorphic type was decoded.
  for (const ProtoFlattenedSerializerFieldT& f : decoded.fields)
    out.fields.push_back(FlatFieldRecord{f.var_type_sym, f.var_name_sym, f.bit_count,
                                         f.low_value, f.high_value, f.encode_flags,
                                         f.field_serializer_name_sym, f.send_node_sym,
                                         f.var_encoder_sym, !f.polymorphic_types.empty()});
  return out;
}

}  // namespace quarn
