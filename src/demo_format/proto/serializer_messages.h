// The send-tables command body and the flattened serializer message inside it: every networked
// class's ordered fields with type, name, bit count, range, encoder and nested serializer, as
// symbol indexes into one shared symbol list. Resolving the symbols is the signon handler's
// work; this layer only decodes and keeps presence.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "demo_format/demo_parse_error.h"
#include "demo_format/proto/wire.h"

namespace quarn {

struct CDemoSendTables {
  std::optional<Bytes> data;  // a varint length prefix, then a CsvcMsgFlattenedSerializer
  static const proto::MessageSpec& spec();
};

struct ProtoFlattenedSerializerT {
  std::optional<int32_t> serializer_name_sym;
  std::optional<int32_t> serializer_version;
  std::vector<int32_t> fields_index;
  static const proto::MessageSpec& spec();
};

struct PolymorphicFieldT {
  std::optional<int32_t> polymorphic_field_serializer_name_sym;
  std::optional<int32_t> polymorphic_field_serializer_version;
  static const proto::MessageSpec& spec();
};

struct ProtoEnumInfoT {
  std::optional<bool> is_signed_enum;
  static const proto::MessageSpec& spec();
};

struct ProtoFlattenedSerializerFieldT {
  std::optional<int32_t> var_type_sym;
  std::optional<int32_t> var_name_sym;
  std::optional<int32_t> bit_count;
  std::optional<float> low_value;
  std::optional<float> high_value;
  std::optional<int32_t> encode_flags;
  std::optional<int32_t> field_serializer_name_sym;
  std::optional<int32_t> field_serializer_version;
  std::optional<int32_t> send_node_sym;
  std::optional<int32_t> var_encoder_sym;
  std::vector<PolymorphicFieldT> polymorphic_types;
  std::optional<int32_t> var_serializer_sym;
  std::optional<ProtoEnumInfoT> var_enum_info;
  static const proto::MessageSpec& spec();
};

struct ProtoCoordSizeParamsT {
  std::optional<int32_t> coord_integer_bits;
  std::optional<int32_t> coord_fractional_bits;
  std::optional<int32_t> coord_integer_bits_mp;
  std::optional<int32_t> coord_fractional_bits_mp;
  std::optional<int32_t> normal_fractional_bits;
  std::optional<int32_t> angle_bits;
  static const proto::MessageSpec& spec();
};

struct CsvcMsgFlattenedSerializer {
  std::vector<ProtoFlattenedSerializerT> serializers;
  std::vector<std::string> symbols;
  std::vector<ProtoFlattenedSerializerFieldT> fields;
  std::optional<ProtoCoordSizeParamsT> coord_size_params;
  static const proto::MessageSpec& spec();
};

// What the signon handler builds serializers from.
struct FlatSerializerRecord {
  std::vector<int32_t> fields_index;  // indexes into `fields`, in field order
  std::optional<int32_t> serializer_name_sym;
};

struct FlatFieldRecord {
  std::optional<int32_t> var_type_sym;
  std::optional<int32_t> var_name_sym;
  std::optional<int32_t> bit_count;
  std::optional<float> low_value;
  std::optional<float> high_value;
  std::optional<int32_t> encode_flags;
  std::optional<int32_t> field_serializer_name_sym;
  std::optional<int32_t> send_node_sym;
  std::optional<int32_t> var_encoder_sym;
  bool has_polymorphic_types = false;
};

struct FlattenedSerializerMessage {
  std::vector<FlatSerializerRecord> serializers;
  std::vector<std::string> symbols;  // symbol index = position
  std::vector<FlatFieldRecord> fields;  // field index = position
};

// The send-tables command body; other fields than `data` are skipped.
ProtoResult<CDemoSendTables> decode_demo_send_tables(std::span<const uint8_t> body);

// Decodes the `data` of a CDemoSendTables (absent = empty), releasing it before returning.
DemoParseResult<FlattenedSerializerMessage> decode_flattened_serializer(
    std::optional<Bytes> data);

}  // namespace quarn
