// Legacy game events: the event list (inner message 205) describes each event type once, with
// its ordered keys; each event (inner message 207) carries an event id and its key values in
// descriptor order.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "demo_format/proto/wire.h"

namespace quarn {

struct CMsgSource1LegacyGameEventList {
  struct KeyT {
    std::optional<int32_t> type;  // the key's value type
    std::optional<std::string> name;
    static const proto::MessageSpec& spec();
  };
  struct DescriptorT {
    std::optional<int32_t> eventid;
    std::optional<std::string> name;
    std::vector<KeyT> keys;
    static const proto::MessageSpec& spec();
  };
  std::vector<DescriptorT> descriptors;
  static const proto::MessageSpec& spec();
};

struct CMsgSource1LegacyGameEvent {
  // Which member carries the value depends on the key's type in the descriptor.
  struct KeyT {
    std::optional<int32_t> type;
    std::optional<std::string> val_string;
    std::optional<float> val_float;
    std::optional<int32_t> val_long;
    std::optional<int32_t> val_short;
    std::optional<int32_t> val_byte;
    std::optional<bool> val_bool;
    std::optional<uint64_t> val_uint64;
    static const proto::MessageSpec& spec();
  };
  std::optional<std::string> event_name;
  std::optional<int32_t> eventid;
  std::vector<KeyT> keys;
  std::optional<int32_t> server_tick;
  std::optional<int32_t> passthrough;
  static const proto::MessageSpec& spec();
};

using GameEventDescriptorT = CMsgSource1LegacyGameEventList::DescriptorT;
using GameEventListKeyT = CMsgSource1LegacyGameEventList::KeyT;
using GameEventKeyT = CMsgSource1LegacyGameEvent::KeyT;

ProtoResult<std::vector<GameEventDescriptorT>> decode_game_event_list(
    std::span<const uint8_t> body);
ProtoResult<CMsgSource1LegacyGameEvent> decode_legacy_game_event(std::span<const uint8_t> body);

}  // namespace quarn
