// The table behind the message target: which decoder a fuzz input's first byte picks, and where
// in a replay the messages of that decoder stand, so that the seed maker can file the real
// replays' messages under the right first byte.
#pragma once

#include <cstdint>
#include <span>

namespace quarn::fuzz {

enum class MessageSource : uint8_t {
  Command,     // a demo command's body, by command type
  Inner,       // an inner message of a packet, by message type
  User,        // the body of a wrapped user message, by user message type
  TableEntry,  // an entry of the active-modifier string table
};

struct MessageDecoder {
  MessageSource source;
  uint32_t type;
  void (*decode)(std::span<const uint8_t> body);
};

// In the order of their first bytes.
std::span<const MessageDecoder> message_decoders();

}  // namespace quarn::fuzz
