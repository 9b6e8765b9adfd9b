// Seams to the replay machinery that does not exist yet: the packet-message scan over the whole
// stream and the playback to a tick (prepared playback and entity state). Each fails with a
// clear error until its subsystem lands, so no answer is ever invented.
#include "python/match_outcome.h"

namespace quarn::py {

namespace {

PyError unavailable(const char* what) {
  return PyError{ExceptionKind::Runtime, std::string(what) + " is not available in this build"};
}

}  // namespace

Result<std::vector<OutcomeMessage>, PyError> scan_outcome_messages(const DemoRecord&) {
  return make_err(unavailable("the packet-message scan"));
}

Result<frame::Frame, PyError> player_roster_at(const DemoRecord&, int32_t) {
  return make_err(unavailable("the playback to a tick"));
}

Result<std::optional<float>, PyError> match_clock_at(const DemoRecord&, int32_t) {
  return make_err(unavailable("the playback to a tick"));
}

}  // namespace quarn::py
