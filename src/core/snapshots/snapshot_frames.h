// The frames of one snapshot segment (player_ticks, world_ticks, troopers), built on the thread
// that finished the segment from its row buffers, and the stacking of segment frames in order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/frame/frame.h"
#include "core/snapshots/snapshot_rows.h"

namespace quarn {

// A frame for each wanted dataset, possibly without rows, and none for the others.
struct SegmentFrames {
  std::optional<frame::Frame> player_ticks;
  std::optional<frame::Frame> world_ticks;
  std::optional<frame::Frame> troopers;
};

// The 52 columns of player_ticks; the rows are consumed.
SnapshotResult<frame::Frame> build_player_ticks_frame(PlayerTickRows rows);

SnapshotResult<SegmentFrames> build_snapshot_frames(SnapshotRows rows, SnapshotDatasets wanted);

// Stacks the present frames in order; none present gives none. A refused stack is an error
// whose text begins with `failure`; running out of memory is a memory error naming `what` (the
// frames' dataset).
SnapshotResult<std::optional<frame::Frame>> stack_frames(std::vector<frame::Frame> parts,
                                                         const std::string& failure,
                                                         std::string_view what);

// Per dataset, the segments' frames one below the other in segment order.
SnapshotResult<SegmentFrames> combine_snapshot_frames(std::vector<SegmentFrames> segments);

}  // namespace quarn
