// Applies one packet-entities message: walks its entries and creates, updates, leaves and
// deletes entities in the entity table. With a class filter, entities of untracked classes are
// stepped over (their field data read and dropped) and never stored.
#pragma once

#include <cstdint>
#include <span>

#include "demo_format/demo_parse_error.h"
#include "demo_format/entity/parser_state.h"

namespace quarn {

inline constexpr uint32_t kMaxEntityIndex = 0x3FFF;

// Entries before a failing one stay applied; the failure ends the message.
Status<DemoParseError> apply_packet_entities(std::span<const uint8_t> body, ParserState& state,
                                             ApplyContext& context);

}  // namespace quarn
