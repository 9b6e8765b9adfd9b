// Walks the inner messages of one packet: server info, string-table creation and update and
// packet entities change the parser state; user messages, other named game messages and legacy
// game events are collected into the pass's sink as it asks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "demo_format/demo_parse_error.h"
#include "demo_format/flat_map.h"
#include "demo_format/proto/collected_messages.h"
#include "demo_format/entity/parser_state.h"

namespace quarn {

// The collector of one pass, filled by the packet handler.
struct PacketSink {
  Bytes body_scratch;  // assembles bodies that do not start on a byte boundary
  std::vector<CollectedMessage> messages;
  GameEventDescriptors game_event_descriptors;
  std::optional<FlatSet<uint32_t>> message_filter;  // absent: all named types
  bool collect_messages = false;
  bool skip_active_modifiers_snapshot = false;  // read when full packets are applied
  bool skip_entities = false;  // packet-entities messages stepped over unread
};

// What the earlier messages of a packet did stays done when a later one fails.
Status<DemoParseError> handle_packet(PacketSink& sink, std::span<const uint8_t> data, uint32_t tick,
                                     ParserState& state, ApplyContext& context);

}  // namespace quarn
