// The match outcome (game over, banned heroes) from one scan of recorded user messages, and the
// player roster from the controllers at the end of the game; both filled once per Demo.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/frame/frame.h"
#include "demo_format/proto/user_messages.h"
#include "python/demo_record.h"
#include "python/exceptions.h"

namespace quarn::py {

inline constexpr uint32_t k_EUserMsg_PostMatchDetails = 316;

// One recorded user message: its id, the tick of the command that carried it and its body.
struct OutcomeMessage {
  uint32_t id;
  int32_t tick;
  std::vector<uint8_t> body;
};

// Applies the scanned messages in stream order: the last decodable game-over message wins, the
// banned ids of every decodable banned-heroes message are appended; undecodable ones are skipped.
void apply_outcome_messages(DemoRecord& record, std::span<const OutcomeMessage> messages);

// The recorded game-over and banned-heroes messages of the whole stream, in stream order.
Result<std::vector<OutcomeMessage>, PyError> scan_outcome_messages(const DemoRecord& record);

// Fills the outcome fields once. Runs with or without the interpreter lock: it touches no
// Python object. An error leaves the record unscanned.
std::optional<PyError> scan_game_outcome(DemoRecord& record);

// One player controller of the roster.
struct RosterRow {
  std::string player_name;  // raw bytes of m_iszPlayerName
  uint64_t steam_id;
  int64_t hero_id;
  int64_t team_num;
  int64_t start_lane;
  int64_t rank;
};

// The players frame: player_name, steam_id, hero_id, team_num, start_lane, rank.
Result<frame::Frame, PyError> build_players_frame(std::span<const RosterRow> rows);

// The players frame of the entity state at `tick`. Runs without the interpreter lock.
Result<frame::Frame, PyError> player_roster_at(const DemoRecord& record, int32_t tick);

// A copy of the cached players frame, filling it first: needs the interpreter lock held (it
// releases it around the scan and the playbacks).
Result<frame::Frame, PyError> cached_players_frame(DemoRecord& record);

// The match clock (m_pGameRules.m_flMatchClockAtLastUpdate) of the game rules at `tick`, absent
// when it cannot be read.
Result<std::optional<float>, PyError> match_clock_at(const DemoRecord& record, int32_t tick);

}  // namespace quarn::py
