/*
 * Maps snapshot-engine errors to Python exceptions and fills the Demo record's cache of snapshot
 * datasets. The loader skips datasets that are already cached. It runs one pass over all ticks
 * with the interpreter lock released and a signal watch. It stores the built frames only when the
 * pass succeeded and no signal handler raised.
 */
#include "python/snapshot_access.h"

#include "core/snapshots/tick_segments.h"
#include "python/error_mapping.h"
#include "python/signal_watch.h"

namespace quarn::py {

PyError snapshot_python_error(const SnapshotError& error) {
  switch (error.kind()) {
    case SnapshotError::Kind::Demo: return to_python_error(*error.demo());
    case SnapshotError::Kind::Frame: return invalid_demo(error.display());
    case SnapshotError::Kind::Memory: return {ExceptionKind::Memory, error.display()};
    case SnapshotError::Kind::Internal: break;
  }
  // Internal errors are thrown rather than returned.
  throw InternalFailure(error.display());
}

std::optional<PyError> load_snapshot_datasets(DemoRecord& record, SnapshotDatasets requested) {
  const auto empty = [&](DatasetId id) { return !record.dataset_cache[static_cast<size_t>(id)]; };
  const SnapshotDatasets wanted{requested.player_ticks && empty(DatasetId::PlayerTicks),
                                requested.world_ticks && empty(DatasetId::WorldTicks),
                                requested.troopers && empty(DatasetId::Troopers)};
  // Nothing requested, or every requested dataset already cached: no pass runs.
  if (!wanted.player_ticks && !wanted.world_ticks && !wanted.troopers) return std::nullopt;
  const uint64_t segments = tick_segment_count();
  SnapshotSource source = snapshot_source(record);
  std::optional<SnapshotResult<SegmentFrames>> result;
  SignalWatch signals;
  {
    GilRelease unlocked;
    result.emplace(run_snapshot_pass(source, wanted, ALL_TICKS, segments, &signals.interrupt()));
  }
  // Checked before the pass's own result, so the handler's exception replaces any error the
  // interrupted pass reported.
  if (signals.raise_if_interrupted()) return PyError::pending();
  if (!result->ok()) return snapshot_python_error(result->error());
  SegmentFrames& frames = result->value();
  const auto store = [&](DatasetId id, std::optional<frame::Frame>& frame) {
    if (frame) record.dataset_cache[static_cast<size_t>(id)] = std::move(*frame);
  };
  store(DatasetId::PlayerTicks, frames.player_ticks);
  store(DatasetId::WorldTicks, frames.world_ticks);
  store(DatasetId::Troopers, frames.troopers);
  return std::nullopt;
}

}  // namespace quarn::py
