/*
 * Defines the field tables of the packet-carrying messages once for each storage policy, then
 * instantiates them for OwnedStorage and ViewStorage. The owned and view forms therefore share the
 * same field numbers and spec names. Each spec() builds its table and spec in function-local
 * statics on its first call.
 */
#include "demo_format/proto/demo_messages.h"

namespace quarn {

using proto::field;
using proto::FieldSpec;
using proto::MessageSpec;

template <class S>
const MessageSpec& CDemoPacketOf<S>::spec() {
  using M = CDemoPacketOf<S>;
  // The packet body maps only field number 3, the inner packet-message stream.
  static constexpr FieldSpec fields[] = {
      field<&M::data>(3, "data"),
  };
  static const MessageSpec s{"CDemoPacket", fields};
  return s;
}

template <class S>
const MessageSpec& ItemsOf<S>::spec() {
  using M = ItemsOf<S>;
  static constexpr FieldSpec fields[] = {
      field<&M::str>(1, "str"),
      field<&M::data>(2, "data"),
  };
  // The spec name is "ItemsT" for both storage forms.
  static const MessageSpec s{"ItemsT", fields};
  return s;
}

template <class S>
const MessageSpec& TableOf<S>::spec() {
  using M = TableOf<S>;
  static constexpr FieldSpec fields[] = {
      field<&M::table_name>(1, "table_name"),
      field<&M::items>(2, "items"),
      field<&M::items_clientside>(3, "items_clientside"),
      field<&M::table_flags>(4, "table_flags"),
  };
  static const MessageSpec s{"TableT", fields};
  return s;
}

template <class S>
const MessageSpec& CDemoStringTablesOf<S>::spec() {
  using M = CDemoStringTablesOf<S>;
  static constexpr FieldSpec fields[] = {
      field<&M::tables>(1, "tables"),
  };
  static const MessageSpec s{"CDemoStringTables", fields};
  return s;
}

template <class S>
const MessageSpec& CDemoFullPacketOf<S>::spec() {
  using M = CDemoFullPacketOf<S>;
  static constexpr FieldSpec fields[] = {
      field<&M::string_table>(1, "string_table"),
      field<&M::packet>(2, "packet"),
  };
  // Both fields are nested messages, decoded through the CDemoStringTablesOf and CDemoPacketOf
  // specs above.
  static const MessageSpec s{"CDemoFullPacket", fields};
  return s;
}

// The spec() bodies are defined only in this file, so each storage form that is used has to be
// instantiated here or its spec() will not link.
template struct CDemoPacketOf<OwnedStorage>;
template struct ItemsOf<OwnedStorage>;
template struct TableOf<OwnedStorage>;
template struct CDemoStringTablesOf<OwnedStorage>;
template struct CDemoFullPacketOf<OwnedStorage>;
template struct CDemoPacketOf<ViewStorage>;
template struct ItemsOf<ViewStorage>;
template struct TableOf<ViewStorage>;
template struct CDemoStringTablesOf<ViewStorage>;
template struct CDemoFullPacketOf<ViewStorage>;

// Decodes the owned form; this file gives the View forms no decode function.
ProtoResult<CDemoPacket> decode_demo_packet(std::span<const uint8_t> body) {
  return decode_message<CDemoPacket>(body);
}

ProtoResult<CDemoFullPacket> decode_demo_full_packet(std::span<const uint8_t> body) {
  return decode_message<CDemoFullPacket>(body);
}

}  // namespace quarn
