// The recorded game-over and banned-heroes messages, from one scan of the whole stream.
#include "core/demo/packet_scan.h"
#include "python/error_mapping.h"
#include "python/match_outcome.h"

namespace quarn::py {

Result<std::vector<OutcomeMessage>, PyError> scan_outcome_messages(const DemoRecord& record) {
  const WantedMessageTypes wanted = {k_EUserMsg_GameOver, k_EUserMsg_BannedHeroes};
  auto collected = scan_packet_messages(record.source.mapping.bytes(), wanted);
  if (!collected) return make_err(to_python_error(collected.error()));
  std::vector<OutcomeMessage> messages;
  messages.reserve(collected->size());
  for (CollectedMessage& message : *collected)
    messages.push_back({message.msg_type, static_cast<int32_t>(message.tick), std::move(message.body)});
  return messages;
}

}  // namespace quarn::py
