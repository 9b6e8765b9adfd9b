// Snapshots of a session at chosen ticks: `_snapshots` (player_ticks, world_ticks and troopers at
// explicit ticks, a stride, the ticks of event datasets or a window) and `_player_positions`.
// A snapshot request is planned first, since the ticks of event datasets may need a dataset
// load and that load what only the host knows; the caller fetches it and then takes the
// snapshots.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/session/dataset_loader.h"
#include "core/snapshots/snapshot_pass.h"

namespace quarn {

// The arguments of a snapshot request; an absent one was not given.
struct SnapshotRequest {
  std::optional<std::vector<std::string>> datasets;  // default: player_ticks
  std::optional<std::vector<int32_t>> ticks;
  std::optional<int32_t> every;
  std::optional<float> seconds;
  std::optional<std::vector<std::string>> events;
  std::optional<int32_t> start_tick;
  std::optional<int32_t> end_tick;
};

struct SnapshotPlan {
  std::vector<DatasetId> datasets;  // in request order, repeats kept
  SnapshotDatasets wanted;
  std::optional<int32_t> stride;  // of `every`, or of `seconds` at the demo's tick rate
  std::vector<DatasetId> events;
  std::optional<LoadPlan> event_load;  // when the ticks of the events need their datasets loaded
};

// Checks the request's values in their documented order and plans the load of its events.
SessionResult<SnapshotPlan> plan_snapshots(const DemoSession& session, const SnapshotRequest& request);

// The frames of the planned datasets at the request's ticks. `inputs` serves the event load.
SessionResult<SegmentFrames> take_snapshots(DemoSession& session, const SnapshotRequest& request,
                                            const SnapshotPlan& plan, HostInputs inputs,
                                            PassInterrupt* interrupt = nullptr);

// Every hero's map position at the ticks ("tick", "hero_id", "x", "y"); only reads the session.
SessionResult<frame::Frame> player_positions_at(const DemoSession& session,
                                                std::vector<int32_t> ticks,
                                                PassInterrupt* interrupt = nullptr);

}  // namespace quarn
