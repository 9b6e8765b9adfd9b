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
  const ParserState& state = session.parser_state;
  return visit_finished_ticks<SnapshotError>(session, stream, end_tick,
                                             [&] { return sample(state); }, filter, interrupt);
}

}  // namespace quarn
