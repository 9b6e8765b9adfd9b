// The one entry through which a dataset frame comes into a session's cache. A load is planned
// first: the wanted set (requested datasets whose slots are empty, with their coupled groups)
// and what the host must supply for it. The caller fetches that and then runs the load: the
// snapshot datasets through the snapshot pass, every event and entity dataset in one filtered
// pass, each frame cached as soon as it is built.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/catalog/modifier_value_types.h"
#include "core/datasets/dataset_table.h"
#include "core/session/demo_session.h"

namespace quarn {

// What only the host package knows; each is read only when the plan asks for it.
struct HostInputs {
  std::map<uint32_t, std::string> breakable_names;          // subclass id to name
  std::optional<ModifierValueTypeMap> modifier_value_types;  // of the newest catalog
};

struct LoadPlan {
  WantedDatasets requested;  // the ids as given
  WantedDatasets wanted;
  bool breakable_names = false;       // needs HostInputs::breakable_names
  bool modifier_value_types = false;  // needs HostInputs::modifier_value_types
};

// Refuses street-brawl datasets on another demo (even when cached), then works out the wanted
// set; nothing wanted makes an empty plan, which loads nothing.
SessionResult<LoadPlan> plan_dataset_load(const DemoSession& session,
                                          std::span<const DatasetId> ids);

// Runs a plan. On failure the frames cached before it stay; a later load retries exactly the
// datasets whose slots are still empty. A stop asked through `interrupt` ends the passes with
// an interrupted demo error.
Status<SessionError> run_dataset_load(DemoSession& session, const LoadPlan& plan,
                                      HostInputs inputs, PassInterrupt* interrupt = nullptr);

// Plans and runs a load that needs nothing of the host (the plan asks for nothing it lacks).
Status<SessionError> ensure_datasets_loaded(DemoSession& session, std::span<const DatasetId> ids,
                                            HostInputs inputs = {},
                                            PassInterrupt* interrupt = nullptr);

// A copy of a cached frame (sharing its buffers); an empty slot is an inconsistency.
SessionResult<frame::Frame> take_cached_dataset(const DemoSession& session, DatasetId id);

// The id of an exact dataset name, or the request error that lists the valid names.
SessionResult<DatasetId> parse_dataset_name(std::string_view name);

}  // namespace quarn
