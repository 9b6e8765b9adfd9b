// `Demo._player_positions` below the Python boundary: every hero's map position at the requested
// ticks. Up to four distinct ticks seek to each tick from its nearest keyframe; more run one pass
// over the stream, cut into keyframe segments on worker threads like the snapshot pass.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/frame/frame.h"
#include "core/playback/pass_interrupt.h"
#include "core/playback/prepared_playback.h"
#include "core/snapshots/snapshot_error.h"

namespace quarn {

// Columns "tick", "hero_id", "x", "y"; rows by ascending tick, then controller slot.
// `segment_limit` is the largest number of segments (tick_segment_count, read by the caller).
SnapshotResult<frame::Frame> player_positions(PreparedPlaybackCache& playback,
                                              std::span<const uint8_t> buffer,
                                              std::vector<int32_t> ticks, uint64_t segment_limit,
                                              PassInterrupt* interrupt = nullptr);

}  // namespace quarn
