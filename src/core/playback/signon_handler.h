// Applies one demo command to the entity decoding state: send tables become the serializer
// registry, class info the class table, packets go through the packet handler, and full packets
// rewrite string-table entries before their packet. The only place a command body changes the
// state; it never changes the state's tick, which the replay loops keep.
#pragma once

#include <cstdint>
#include <span>

#include "demo_format/demo_parse_error.h"
#include "demo_format/entity/packet_handler.h"
#include "demo_format/entity/parser_state.h"

namespace quarn {

Status<DemoParseError> apply_demo_command(ParserState& state, PacketSink& sink, uint32_t command_id,
                                          uint32_t tick, std::span<const uint8_t> body,
                                          ApplyContext& context);

}  // namespace quarn
