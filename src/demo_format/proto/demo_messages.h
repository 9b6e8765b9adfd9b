// The messages that carry packets: the body of the packet and signon-packet commands, and the
// full packet with its copy of every string table.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "demo_format/proto/wire.h"

namespace quarn {

// Each message comes owned (the names below) and as a view of its input (the `...View`
// names), for callers that use it before the input goes away.
template <class S>
struct CDemoPacketOf {
  std::optional<typename S::Bytes> data;  // the inner packet-message stream
  static const proto::MessageSpec& spec();
};

template <class S>
struct ItemsOf {
  std::optional<typename S::Text> str;    // the entry key
  std::optional<typename S::Bytes> data;  // the entry's user data
  static const proto::MessageSpec& spec();
};

template <class S>
struct TableOf {
  std::optional<typename S::Text> table_name;
  std::vector<ItemsOf<S>> items;
  std::vector<ItemsOf<S>> items_clientside;
  std::optional<int32_t> table_flags;
  static const proto::MessageSpec& spec();
};

template <class S>
struct CDemoStringTablesOf {
  std::vector<TableOf<S>> tables;
  static const proto::MessageSpec& spec();
};

template <class S>
struct CDemoFullPacketOf {
  std::optional<CDemoStringTablesOf<S>> string_table;
  std::optional<CDemoPacketOf<S>> packet;
  static const proto::MessageSpec& spec();
};

using CDemoPacket = CDemoPacketOf<OwnedStorage>;
using ItemsT = ItemsOf<OwnedStorage>;
using TableT = TableOf<OwnedStorage>;
using CDemoStringTables = CDemoStringTablesOf<OwnedStorage>;
using CDemoFullPacket = CDemoFullPacketOf<OwnedStorage>;

using CDemoPacketView = CDemoPacketOf<ViewStorage>;
using CDemoStringTablesView = CDemoStringTablesOf<ViewStorage>;
using CDemoFullPacketView = CDemoFullPacketOf<ViewStorage>;

ProtoResult<CDemoPacket> decode_demo_packet(std::span<const uint8_t> body);
ProtoResult<CDemoFullPacket> decode_demo_full_packet(std::span<const uint8_t> body);

}  // namespace quarn
