// Econ items of the post-match metadata: the items equipped on a player's hero, with their
// attributes and equip states. An item can hold another item, so the nesting budget bounds
// the depth.
#pragma once

#include <optional>
#include <vector>

#include "demo_format/proto/wire.h"

namespace quarn::match_metadata {

struct CsoEconItemAttribute {
  std::optional<int32_t> def_index;
  std::optional<int32_t> value;
  std::optional<Bytes> value_bytes;
  static const proto::MessageSpec& spec();
};

struct CsoEconItemEquipped {
  std::optional<int32_t> new_class;
  std::optional<int32_t> new_slot;
  static const proto::MessageSpec& spec();
};

struct CsoEconItem {
  std::optional<uint64_t> id;
  std::optional<int32_t> account_id;
  std::optional<int32_t> inventory;
  std::optional<int32_t> def_index;
  std::optional<int32_t> quantity;
  std::optional<int32_t> level;
  std::optional<int32_t> quality;
  std::optional<int32_t> flags;
  std::optional<int32_t> origin;
  std::vector<CsoEconItemAttribute> attribute;
  proto::Box<CsoEconItem> interior_item;
  std::optional<int32_t> style;
  std::optional<uint64_t> original_id;
  std::vector<CsoEconItemEquipped> equipped_state;
  static const proto::MessageSpec& spec();
};

// Merges one field, whose key the caller has read, into `item`; `budget` is that of the item's
// own fields (95 for an equipped item of the match metadata).
ProtoStatus decode_econ_item(CsoEconItem& item, uint32_t field_number, WireType wire_type,
                             proto::WireCursor& in, int budget);

}  // namespace quarn::match_metadata
