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

// Fills the record's match outcome once, by a scan of the recorded messages, unless a loader pass
// has already captured it. Runs with or without the interpreter lock: it touches no Python
// object. An error leaves the outcome unfilled.
std::optional<PyError> scan_game_outcome(DemoRecord& record);

// The game over of the filled outcome; none before the outcome is filled.
std::optional<GameOverRecord> recorded_game_over(const DemoRecord& record);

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
