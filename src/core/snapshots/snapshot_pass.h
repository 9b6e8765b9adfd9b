// The snapshot pass: player_ticks, world_ticks and troopers sampled at the ticks a selection
// admits, in one replay cut at keyframes into segments that worker threads decode side by side
// and whose frames are joined in segment order. Also the per-tick path that seeks to each of a
// few ticks instead. Runs without the interpreter lock and touches no Python object.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/playback/prepared_playback.h"
#include "core/snapshots/barrier_timelines.h"
#include "core/snapshots/snapshot_frames.h"
#include "core/snapshots/tick_segments.h"

namespace quarn {

enum class SelectionKind : uint32_t { All = 0, Window = 1, Set = 2 };

struct TickSelection {
  SelectionKind kind = SelectionKind::All;
  int32_t start = 0;
  int32_t end = 0;
  std::vector<int32_t> ticks;  // Set only; ascending, distinct

  bool admits(int32_t tick) const;
};

inline const TickSelection ALL_TICKS{};

// What a pass borrows of its Demo: the replay's bytes, the prepared playback and the barrier cell.
struct SnapshotSource {
  std::span<const uint8_t> buffer;
  PreparedPlaybackCache& playback;
  BarrierTimelineCell& barriers;
};

// The barrier timelines, built on first need (when player_ticks is wanted), else null.
SnapshotResult<const BarrierTimelines*> prescan_demo(SnapshotSource& source,
                                                     SnapshotDatasets wanted,
                                                     PassInterrupt* interrupt = nullptr);

// The classes whose entities the pass keeps, by the wanted datasets and ability classes.
ClassFilter snapshot_class_filter(SnapshotDatasets wanted, const AbilityKeyMap& abilities);

// Every key of a pass; ability keys only when player_ticks is wanted.
SnapshotKeys resolve_snapshot_keys(const ParserState& state, SnapshotDatasets wanted);

// What every worker of one pass shares, read-only.
struct SnapshotPassInputs {
  SnapshotSource& source;
  const ClassFilter& tracked;
  const TickSelection& selection;
  const SnapshotKeys& keys;
  const BarrierTimelines* barriers;
  SnapshotDatasets wanted;
  PassInterrupt* interrupt;  // shared by the workers; see run_segment_workers
};

// One segment's replay and frames: the body of a worker thread, and of the single path.
SnapshotResult<SegmentFrames> snapshot_segment_worker(const SnapshotPassInputs& inputs,
                                                      TickSegment segment);

// `segment_limit` is the largest number of segments (tick_segment_count, read by the caller).
// A stop asked through `interrupt` ends the pass with DemoParseError::interrupted().
SnapshotResult<SegmentFrames> run_snapshot_pass(SnapshotSource& source, SnapshotDatasets wanted,
                                                const TickSelection& selection,
                                                uint64_t segment_limit,
                                                PassInterrupt* interrupt = nullptr);

// The per-tick path: for each tick of the ascending, distinct list, a playback positioned at it
// and its rows when the tick occurs in the stream; the frames stacked in tick order.
SnapshotResult<SegmentFrames> snapshot_ticks(SnapshotSource& source, SnapshotDatasets wanted,
                                             std::span<const int32_t> ticks);

}  // namespace quarn
