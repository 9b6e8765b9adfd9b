// The outcome scan over the recorded user messages, and the seams to the playback to a tick
// (prepared playback and entity state), which fail with a clear error until the entity stream
// can be replayed, so that no answer is ever invented.
#include "core/demo/packet_scan.h"
#include "python/error_mapping.h"
#include "python/match_outcome.h"

namespace quarn::py {

namespace {

PyError unavailable(const char* what) {
  return PyError{ExceptionKind::Runtime, std::string(what) + " is not available in this build"};
}

}  // namespace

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

Result<frame::Frame, PyError> player_roster_at(const DemoRecord&, int32_t) {
  return make_err(unavailable("the playback to a tick"));
}

Result<std::optional<float>, PyError> match_clock_at(const DemoRecord&, int32_t) {
  return make_err(unavailable("the playback to a tick"));
}

}  // namespace quarn::py
