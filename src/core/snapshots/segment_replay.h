// The replay loop of one segment, shared by the snapshot and position workers and the barrier
// pre-scan: from a start offset up to the first command at or after the end tick, handing every
// finished tick to the pass before its per-tick change records are cleared.
#pragma once

#include <cstdint>
#include <optional>

#include "core/playback/playback_session.h"
#include "core/snapshots/snapshot_error.h"
#include "core/snapshots/tick_segments.h"

namespace quarn {

// `sample(const ParserState&)` returns a Status<SnapshotError>; the state's tick is the finished
// tick. Without a start offset nothing is replayed. A stop asked through `interrupt` ends the
// replay with DemoParseError::interrupted().
template <class Sample>
Status<SnapshotError> replay_segment(PlaybackSession& session, std::optional<uint64_t> start,
                                     int32_t end_tick, const ClassFilter* filter,
                                     PassInterrupt* interrupt, Sample&& sample) {
  if (!start) return {};
  CommandStream stream = QUARN_TRY(stream_at_offset(session.reader, *start));
  PlaybackWalk walk(session, stream, filter, interrupt);
  ParserState& state = session.parser_state;
  const bool bounded = end_tick != kEndOfDemoTick;
  const int32_t stop_tick = end_tick == INT32_MIN ? INT32_MIN : end_tick - 1;
  bool applied = false;
  int32_t last_tick = 0;
  for (;;) {
    auto command = QUARN_TRY(next_command(stream));
    if (!command) {
      if (applied && last_tick >= 0) QUARN_TRY(sample(std::as_const(state)));
      return {};
    }
    const int32_t tick = static_cast<int32_t>(command->tick);
    if (bounded && tick > stop_tick && command->id != DEM_Stop) {
      if (applied && last_tick >= 0) QUARN_TRY(sample(std::as_const(state)));
      return {};
    }
    if (applied && tick != last_tick) {
      QUARN_TRY(sample(std::as_const(state)));  // the state still shows the finished tick
      clear_tick_changes(state);
    }
    state.tick = command->tick;
    if (command->id == DEM_Stop) {
      if (tick >= 0) QUARN_TRY(sample(std::as_const(state)));
      return {};
    }
    QUARN_TRY(walk.apply(*command));
    applied = true;
    last_tick = tick;
  }
}

}  // namespace quarn
