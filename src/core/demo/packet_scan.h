// One pass over a whole recording that collects the packet messages a caller asks for, without
// decoding entities, string tables or serializers. Game-event lists are always read so that
// legacy game events get their names and keys; user messages are unwrapped and kept under
// their own types. Records come in file order, each with the tick of its command.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "demo_format/demo_parse_error.h"
#include "demo_format/flat_map.h"
#include "demo_format/proto/collected_messages.h"

namespace quarn {

using WantedMessageTypes = FlatSet<uint32_t>;

// Collects every wanted message of the file. A command header cut off by the end of the file
// ends the scan with what was collected; any other failure drops the list.
DemoParseResult<std::vector<CollectedMessage>> scan_packet_messages(
    std::span<const uint8_t> file, const WantedMessageTypes& wanted);

// Walks one packet's inner messages, appending the wanted ones to `collected` and storing the
// descriptors of game-event lists in `descriptors`. `message_body` is a reused scratch buffer.
Status<DemoParseError> visit_packet_messages(std::span<const uint8_t> packet, uint32_t tick,
                                             GameEventDescriptors& descriptors,
                                             std::vector<CollectedMessage>& collected,
                                             std::vector<uint8_t>& message_body,
                                             const WantedMessageTypes& wanted);

}  // namespace quarn
