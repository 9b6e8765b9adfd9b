// What the packet walkers (the packet handler and the packet-message scan) hand to the passes:
// one CollectedMessage per kept inner message, with the shared rules for unwrapping a user
// message, keeping the descriptors a game-event list declares and turning a legacy game event
// into a name and key-value texts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "demo_format/flat_map.h"
#include "demo_format/proto/game_event_messages.h"
#include "demo_format/proto/wire.h"

namespace quarn {

struct CollectedMessage {
  std::string name;
  // A legacy game event's key values as texts, in descriptor order; empty otherwise.
  std::vector<std::pair<std::string, std::string>> fields;
  Bytes body;  // for a wrapped user message, the wrapper's msg_data
  uint32_t tick = 0;
  uint32_t msg_type = 0;  // the wrapped type for a user message; 207 for a legacy game event
};

struct GameEventDescriptor {
  int32_t eventid = 0;
  std::string name;
  std::vector<std::string> key_names;
};

using GameEventDescriptors = FlatMap<int32_t, GameEventDescriptor>;

// The wrapper of a user message (inner message 72).
struct CsvcMsgUserMessage {
  std::optional<int32_t> msg_type;
  std::optional<Bytes> msg_data;
  std::optional<int32_t> passthrough;
  static const proto::MessageSpec& spec();
};

inline constexpr uint32_t kSvcUserMessage = 72;
inline constexpr uint32_t kGameEventList = 205;
inline constexpr uint32_t kLegacyGameEvent = 207;

ProtoResult<CsvcMsgUserMessage> decode_user_message(std::span<const uint8_t> body);

// Stores every descriptor of a decoded game-event list under its id, replacing earlier ones.
void store_game_event_list(const std::vector<GameEventDescriptorT>& descriptors,
                           GameEventDescriptors& map);

// The text of one event key: its first present value member.
std::string game_event_value_text(const GameEventKeyT& key);

// The record of a decoded legacy game event whose message bytes are `bytes`.
CollectedMessage legacy_game_event_record(const CMsgSource1LegacyGameEvent& event,
                                          std::span<const uint8_t> bytes,
                                          const GameEventDescriptors& map, uint32_t tick);

}  // namespace quarn
