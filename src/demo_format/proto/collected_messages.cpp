/*
 * Holds the decoding steps the packet walkers share: unwrapping a user message through its field
 * table, storing game-event descriptors by id, and turning a legacy game event into a
 * CollectedMessage. A game-event list has to pass through store_game_event_list before events that
 * use its ids become records; until then an event record gets only a name and no fields. Key
 * values become text from their first present member, and floats are written as plain decimals by
 * float_text.
 */
#include "demo_format/proto/collected_messages.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace quarn {

namespace {

constexpr proto::FieldSpec kUserMessageFields[] = {
    proto::field<&CsvcMsgUserMessage::msg_type>(1, "msg_type"),
    proto::field<&CsvcMsgUserMessage::msg_data>(2, "msg_data"),
    proto::field<&CsvcMsgUserMessage::passthrough>(3, "passthrough"),
};

// The shortest decimal that reads back as the same float, never in exponent form: the shortest
// digits, placed by their exponent and padded with zeros (1e20 gives 1 and twenty zeros).
std::string float_text(float value) {
  // NaN and infinity have no digits to place, so they get fixed words before to_chars runs.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[32];
  // Scientific form with no precision gives the shortest digits that read back as the same float,
  // for example 0.00125f gives 1.25e-03.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  // The sign and mantissa come before 'e'; dropping the '.' leaves only the digits, so "1.25"
  // becomes "125".
  const size_t e = text.find('e');
  std::string sign, digits;
  for (char c : text.substr(0, e)) {
    if (c == '-') sign = "-";
    else if (c != '.') digits += c;
  }
  int exponent = 0;
  // from_chars takes a leading '-' but not a '+', so a '+' is stepped over; "e-03" reads as -3.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  // For 1.25e-03 the point is -2, so the next line returns "0." with two zeros and then "125",
  // which is 0.00125.
  const int point = exponent + 1;  // digits before the decimal point
  const int count = static_cast<int>(digits.size());
  if (point <= 0) return sign + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  // When the digits end before the point, zeros fill the gap: 1.5e+02 has point 3 and digits "15",
  // which gives 150.
  if (point >= count) return sign + digits + std::string(static_cast<size_t>(point - count), '0');
  // Otherwise the point falls inside the digits: 1.25e+00 has point 1, which gives 1.25.
  return sign + digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
}

}  // namespace

const proto::MessageSpec& CsvcMsgUserMessage::spec() {
  static constexpr proto::MessageSpec s{"CsvcMsgUserMessage", kUserMessageFields};
  return s;
}

ProtoResult<CsvcMsgUserMessage> decode_user_message(std::span<const uint8_t> body) {
  return decode_message<CsvcMsgUserMessage>(body);
}

void store_game_event_list(const std::vector<GameEventDescriptorT>& descriptors,
                           GameEventDescriptors& map) {
  for (const GameEventDescriptorT& d : descriptors) {
    GameEventDescriptor descriptor;
    // A missing id becomes 0 and missing names become empty, so a descriptor is stored even when
    // its fields are absent.
    descriptor.eventid = d.eventid.value_or(0);
    descriptor.name = d.name.value_or(std::string());
    descriptor.key_names.reserve(d.keys.size());
    for (const GameEventListKeyT& key : d.keys) descriptor.key_names.push_back(key.name.value_or(std::string()));
    // A later list that has the same id replaces the earlier descriptor instead of adding a second
    // one.
    map.insert_or_assign(descriptor.eventid, std::move(descriptor));
  }
}

std::string game_event_value_text(const GameEventKeyT& key) {
  // The members are tried in this order, so if several are set the string wins; a key with none
  // set gives empty text.
  if (key.val_string) return *key.val_string;
  if (key.val_float) return float_text(*key.val_float);
  if (key.val_long) return std::to_string(*key.val_long);
  if (key.val_short) return std::to_string(*key.val_short);
  if (key.val_byte) return std::to_string(*key.val_byte);
  if (key.val_bool) return *key.val_bool ? "true" : "false";
  if (key.val_uint64) return std::to_string(*key.val_uint64);
  return std::string();
}

CollectedMessage legacy_game_event_record(const CMsgSource1LegacyGameEvent& event,
                                          std::span<const uint8_t> bytes,
                                          const GameEventDescriptors& map, uint32_t tick) {
  CollectedMessage record;
  const int32_t id = event.eventid.value_or(0);
  if (auto found = map.find(id); found != map.end()) {
    const GameEventDescriptor& descriptor = found->second;
    record.name = descriptor.name;
    // Names and keys pair by position, and anything past the shorter list is dropped: 3 names and
    // 2 keys give 2 fields.
    const size_t count = std::min(descriptor.key_names.size(), event.keys.size());
    record.fields.reserve(count);
    for (size_t i = 0; i < count; ++i)
      record.fields.emplace_back(descriptor.key_names[i], game_event_value_text(event.keys[i]));
  } else {
    // For an unknown id the event's own name is used, or "event_" and the id (such as event_42),
    // and the record has no fields.
    record.name = event.event_name ? *event.event_name : "event_" + std::to_string(id);
  }
  record.body.assign(bytes.begin(), bytes.end());
  record.tick = tick;
  // Every record built here gets type 207, whichever branch found the name.
  record.msg_type = kLegacyGameEvent;
  return record;
}

}  // namespace quarn
