/*
 * Declares the field tables for econ items, their attributes and their equip states, and merges
 * one already-keyed field into an item. The item table skips numbers 10, 11, 14 and 17, so those
 * numbers are not mapped to any member. interior_item is a Box of CsoEconItem, so decoding an item
 * can go into another item through the same spec, with the depth bounded by the budget passed
 * down.
 */
#include "demo_format/proto/econ_item_messages.h"

namespace quarn::match_metadata {

using proto::field;
using proto::FieldSpec;
using proto::MessageSpec;

namespace {

constexpr FieldSpec kAttributeFields[] = {
    field<&CsoEconItemAttribute::def_index>(1, "def_index"),
    field<&CsoEconItemAttribute::value>(2, "value"),
    field<&CsoEconItemAttribute::value_bytes>(3, "value_bytes"),
};

constexpr FieldSpec kEquippedFields[] = {
    field<&CsoEconItemEquipped::new_class>(1, "new_class"),
    field<&CsoEconItemEquipped::new_slot>(2, "new_slot"),
};

constexpr FieldSpec kItemFields[] = {
    field<&CsoEconItem::id>(1, "id"),
    field<&CsoEconItem::account_id>(2, "account_id"),
    field<&CsoEconItem::inventory>(3, "inventory"),
    field<&CsoEconItem::def_index>(4, "def_index"),
    field<&CsoEconItem::quantity>(5, "quantity"),
    field<&CsoEconItem::level>(6, "level"),
    field<&CsoEconItem::quality>(7, "quality"),
    field<&CsoEconItem::flags>(8, "flags"),
    field<&CsoEconItem::origin>(9, "origin"),
    field<&CsoEconItem::attribute>(12, "attribute"),
    field<&CsoEconItem::interior_item>(13, "interior_item"),
    field<&CsoEconItem::style>(15, "style"),
    field<&CsoEconItem::original_id>(16, "original_id"),
    field<&CsoEconItem::equipped_state>(18, "equipped_state"),
};

}  // namespace

const MessageSpec& CsoEconItemAttribute::spec() {
  static constexpr MessageSpec s{"CsoEconItemAttribute", kAttributeFields};
  return s;
}
const MessageSpec& CsoEconItemEquipped::spec() {
  static constexpr MessageSpec s{"CsoEconItemEquipped", kEquippedFields};
  return s;
}
const MessageSpec& CsoEconItem::spec() {
  static constexpr MessageSpec s{"CsoEconItem", kItemFields};
  return s;
}

ProtoStatus decode_econ_item(CsoEconItem& item, uint32_t field_number, WireType wire_type,
                             proto::WireCursor& in, int budget) {
  // Repacks the caller's field number and wire type into a Key, so decode_field can look the
  // number up in kItemFields as if it had read the key itself.
  return proto::decode_field(CsoEconItem::spec(), &item, proto::Key{field_number, wire_type}, in,
                             budget);
}

}  // namespace quarn::match_metadata
