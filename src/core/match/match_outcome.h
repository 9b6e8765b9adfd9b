// How the match ended and which heroes were banned, as the recorded user messages tell it. The one
// rule every reader of those messages follows (the outcome scan and the loader's event pass
// alike), so that a Demo gives one answer whichever of them reads the messages first: the last
// game-over message that decodes wins, every banned-heroes list that decodes is appended in
// stream order, and a message that does not decode changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "demo_format/demo_parse_error.h"
#include "demo_format/proto/user_messages.h"

namespace quarn {

struct GameOverRecord {
  int32_t winning_team = 0;  // 0 when the message names none
  int32_t tick = 0;          // of the command that carried the message
};

struct MatchOutcome {
  std::optional<GameOverRecord> game_over;
  std::vector<uint32_t> banned_hero_ids;

  // The user-message types the outcome is made of.
  static constexpr uint32_t kMessageTypes[] = {k_EUserMsg_GameOver, k_EUserMsg_BannedHeroes};

  // One recorded message, in stream order; other types are ignored.
  void add_message(uint32_t msg_type, int32_t tick, std::span<const uint8_t> body);
};

// The outcome of a whole recording, from one scan of its packet messages (no entity decoding).
DemoParseResult<MatchOutcome> scan_match_outcome(std::span<const uint8_t> file);

}  // namespace quarn
