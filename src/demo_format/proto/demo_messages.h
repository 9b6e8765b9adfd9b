// The messages that carry packets: the body of the packet and signon-packet commands, and the
// full packet with its copy of every string table.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "demo_format/proto/wire.h"

namespace quarn {

struct CDemoPacket {
  std::optional<Bytes> data;  // the inner packet-message stream
  static const proto::MessageSpec& spec();
};

struct ItemsT {
  std::optional<std::string> str;  // the entry key
  std::optional<Bytes> data;       // the entry's user data
  static const proto::MessageSpec& spec();
};

struct TableT {
  std::optional<std::string> table_name;
  std::vector<ItemsT> items;
  std::vector<ItemsT> items_clientside;
  std::optional<int32_t> table_flags;
  static const proto::MessageSpec& spec();
};

struct CDemoStringTables {
  std::vector<TableT> tables;
  static const proto::MessageSpec& spec();
};

struct CDemoFullPacket {
  std::optional<CDemoStringTables> string_table;
  std::optional<CDemoPacket> packet;
  static const proto::MessageSpec& spec();
};

ProtoResult<CDemoPacket> decode_demo_packet(std::span<const uint8_t> body);
ProtoResult<CDemoFullPacket> decode_demo_full_packet(std::span<const uint8_t> body);

}  // namespace quarn
