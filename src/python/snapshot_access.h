// What the Demo's members need of the snapshot engine: the pass's view of the Demo, the
// exception of a snapshot error, and the loading of the snapshot datasets into the cache.
#pragma once

#include <optional>

#include "core/snapshots/snapshot_pass.h"
#include "python/demo_record.h"
#include "python/exceptions.h"

namespace quarn::py {

inline SnapshotSource snapshot_source(DemoRecord& record) {
  return {record.source.mapping.bytes(), record.source.playback, record.source.barriers};
}

// The exception of an error; an internal failure is thrown for the boundary guard to raise.
// Requires the interpreter lock.
PyError snapshot_python_error(const SnapshotError& error);

// Fills the empty slots of player_ticks, world_ticks and troopers among `requested` with one
// pass over every tick; nothing changes when the pass fails. Called with the interpreter lock
// held and the Demo held exclusively; the lock is released for the pass.
std::optional<PyError> load_snapshot_datasets(DemoRecord& record, SnapshotDatasets requested);

}  // namespace quarn::py
