// A session's ticks as clock times: seconds without paused time, the on-screen match clock
// (which starts when the pre-game ends), and the clock at game over. The pauses come from
// world_ticks, loaded on first need (`interrupt` can stop that pass); the clock at game over from
// the game rules there.
#pragma once

#include <cstdint>
#include <optional>

#include "core/session/demo_session.h"

namespace quarn {

// Seconds at `tick` without the paused ticks before it; 0 for a demo without a tick rate.
SessionResult<double> tick_to_seconds(DemoSession& session, int32_t tick,
                                      PassInterrupt* interrupt = nullptr);

// The pre-game length in seconds: the seconds at game over less the match clock there. None
// without a tick rate, a game over or a match clock, or when it comes out negative.
SessionResult<std::optional<double>> pregame_seconds(DemoSession& session,
                                                     PassInterrupt* interrupt = nullptr);

// tick_to_seconds less pregame_seconds; none when the pre-game is unknown.
SessionResult<std::optional<double>> tick_to_match_seconds(DemoSession& session, int32_t tick,
                                                           PassInterrupt* interrupt = nullptr);

// The match clock at game over in seconds, or the active seconds there for a demo that does not
// replicate it; none without a tick rate or a game over.
SessionResult<std::optional<float>> regulation_clock(DemoSession& session,
                                                     PassInterrupt* interrupt = nullptr);

}  // namespace quarn
