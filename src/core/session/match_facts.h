// What a session learns of the match as a whole, each filled at most once: the outcome (game
// over and banned heroes), the roster of players, the match clock at game over and the
// post-match summary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/session/demo_session.h"
#include "demo_format/flat_map.h"

namespace quarn {

// Fills the outcome once, by a scan of the recorded messages, unless a loader pass has captured
// it already. An error leaves it unfilled.
Status<SessionError> scan_game_outcome(DemoSession& session);

// The game over of the filled outcome; none before the outcome is filled.
std::optional<GameOverRecord> recorded_game_over(const DemoSession& session);

// A copy of the players frame (player_name, steam_id, hero_id, team_num, start_lane, rank),
// filled first: the controllers at game over, or at the last tick when there are none then.
SessionResult<frame::Frame> players_frame(DemoSession& session);

// The banned heroes (hero_id, hero_name) of the filled outcome, named by `hero_names`
// ("HERO_NOT_FOUND" for an id it lacks).
SessionResult<frame::Frame> banned_heroes_frame(const DemoSession& session,
                                                const FlatMap<int64_t, std::string>& hero_names);

// The replicated match clock (m_pGameRules.m_flMatchClockAtLastUpdate) at `tick`; none when it
// cannot be read or is not a positive finite number.
SessionResult<std::optional<float>> match_clock_at(const DemoSession& session, int32_t tick);

// The six post-match frames, built once from the recorded post-match details with the roster's
// Steam IDs; a failure leaves them unbuilt, so that the next call tries again.
SessionResult<const summary::SummaryFrames*> summary_frames(DemoSession& session);

}  // namespace quarn
