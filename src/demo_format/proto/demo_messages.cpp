#include "demo_format/proto/demo_messages.h"

namespace quarn {

using proto::field;
using proto::FieldSpec;
using proto::MessageSpec;

namespace {

constexpr FieldSpec kPacketFields[] = {
    field<&CDemoPacket::data>(3, "data"),
};

constexpr FieldSpec kItemsFields[] = {
    field<&ItemsT::str>(1, "str"),
    field<&ItemsT::data>(2, "data"),
};

constexpr FieldSpec kTableFields[] = {
    field<&TableT::table_name>(1, "table_name"),
    field<&TableT::items>(2, "items"),
    field<&TableT::items_clientside>(3, "items_clientside"),
    field<&TableT::table_flags>(4, "table_flags"),
};

constexpr FieldSpec kStringTablesFields[] = {
    field<&CDemoStringTables::tables>(1, "tables"),
};

constexpr FieldSpec kFullPacketFields[] = {
    field<&CDemoFullPacket::string_table>(1, "string_table"),
    field<&CDemoFullPacket::packet>(2, "packet"),
};

}  // namespace

const MessageSpec& CDemoPacket::spec() {
  static constexpr MessageSpec s{"CDemoPacket", kPacketFields};
  return s;
}
const MessageSpec& ItemsT::spec() {
  static constexpr MessageSpec s{"ItemsT", kItemsFields};
  return s;
}
const MessageSpec& TableT::spec() {
  static constexpr MessageSpec s{"TableT", kTableFields};
  return s;
}
const MessageSpec& CDemoStringTables::spec() {
  static constexpr MessageSpec s{"CDemoStringTables", kStringTablesFields};
  return s;
}
const MessageSpec& CDemoFullPacket::spec() {
  static constexpr MessageSpec s{"CDemoFullPacket", kFullPacketFields};
  return s;
}

ProtoResult<CDemoPacket> decode_demo_packet(std::span<const uint8_t> body) {
  return decode_message<CDemoPacket>(body);
}

ProtoResult<CDemoFullPacket> decode_demo_full_packet(std::span<const uint8_t> body) {
  return decode_message<CDemoFullPacket>(body);
}

}  // namespace quarn
