/*
 * Builds the field tables of the legacy game-event list and of single legacy game events, and
 * decodes each from a message body. The list holds descriptors, each with an id, a name and named
 * keys. An event carries an id and keys whose values sit in one of several typed members. The
 * collected-message code stores the descriptors by id and later pairs an event's keys with their
 * names by position.
 */
#include "demo_format/proto/game_event_messages.h"

namespace quarn {

using proto::field;
using proto::FieldSpec;
using proto::MessageSpec;

namespace {

using List = CMsgSource1LegacyGameEventList;
using Event = CMsgSource1LegacyGameEvent;

// Error texts label the key type field "r#type", as the system always has.
constexpr FieldSpec kListKeyFields[] = {
    field<&List::KeyT::type>(1, "r#type"),
    field<&List::KeyT::name>(2, "name"),
};

// Keys in a descriptor are a repeated nested message, each decoded through kListKeyFields.
constexpr FieldSpec kDescriptorFields[] = {
    field<&List::DescriptorT::eventid>(1, "eventid"),
    field<&List::DescriptorT::name>(2, "name"),
    field<&List::DescriptorT::keys>(3, "keys"),
};

constexpr FieldSpec kListFields[] = {
    field<&List::descriptors>(1, "descriptors"),
};

// Each value type has its own field number, 2 to 8; the text helper reads the first one present.
constexpr FieldSpec kEventKeyFields[] = {
    field<&Event::KeyT::type>(1, "r#type"),
    field<&Event::KeyT::val_string>(2, "val_string"),
    field<&Event::KeyT::val_float>(3, "val_float"),
    field<&Event::KeyT::val_long>(4, "val_long"),
    field<&Event::KeyT::val_short>(5, "val_short"),
    field<&Event::KeyT::val_byte>(6, "val_byte"),
    field<&Event::KeyT::val_bool>(7, "val_bool"),
    field<&Event::KeyT::val_uint64>(8, "val_uint64"),
};

// Keys are repeated, and their order is what pairs them with descriptor key names.
constexpr FieldSpec kEventFields[] = {
    field<&Event::event_name>(1, "event_name"),
    field<&Event::eventid>(2, "eventid"),
    field<&Event::keys>(3, "keys"),
    field<&Event::server_tick>(4, "server_tick"),
    field<&Event::passthrough>(5, "passthrough"),
};

}  // namespace

const MessageSpec& List::KeyT::spec() {
  static constexpr MessageSpec s{"KeyT", kListKeyFields};
  return s;
}
const MessageSpec& List::DescriptorT::spec() {
  static constexpr MessageSpec s{"DescriptorT", kDescriptorFields};
  return s;
}
const MessageSpec& List::spec() {
  static constexpr MessageSpec s{"CMsgSource1LegacyGameEventList", kListFields};
  return s;
}
const MessageSpec& Event::KeyT::spec() {
  static constexpr MessageSpec s{"KeyT", kEventKeyFields};
  return s;
}
const MessageSpec& Event::spec() {
  static constexpr MessageSpec s{"CMsgSource1LegacyGameEvent", kEventFields};
  return s;
}

ProtoResult<std::vector<GameEventDescriptorT>> decode_game_event_list(
    std::span<const uint8_t> body) {
  // Decodes the whole list, then moves out only the descriptors, the list's single mapped field.
  List list = QUARN_TRY(decode_message<List>(body));
  return std::move(list.descriptors);
}

ProtoResult<CMsgSource1LegacyGameEvent> decode_legacy_game_event(std::span<const uint8_t> body) {
  // Returns the whole event, keeping the name, tick and passthrough alongside the id and keys.
  return decode_message<Event>(body);
}

}  // namespace quarn
