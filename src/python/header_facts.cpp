// Seams to the demo container (file header and file info) and to the prepared playback (game
// rules at tick 1). They answer from those subsystems once they exist.
#include "python/header_facts.h"

namespace quarn::py {

Result<HeaderFacts, PyError> read_header_facts(std::span<const uint8_t>) {
  return make_err(PyError{ExceptionKind::Runtime, "reading the demo file header is not available in this build"});
}

Result<InfoFacts, PyError> read_info_facts(std::span<const uint8_t>) {
  return make_err(PyError{ExceptionKind::Runtime, "reading the demo file info is not available in this build"});
}

Result<GameRulesFacts, PyError> read_game_rules_facts(std::span<const uint8_t>) {
  return GameRulesFacts{};
}

}  // namespace quarn::py
