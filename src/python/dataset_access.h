// The dataset loader at the module boundary: the one entry through which a dataset frame comes
// into the Demo's cache, the lookup of a cached frame, and the mapping of user-given names.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/datasets/dataset_table.h"
#include "python/demo_record.h"
#include "python/exceptions.h"

namespace quarn::py {

// Loads the datasets of `ids` that are not yet cached (with their coupled groups): the snapshot
// datasets through the snapshot pass, every event and entity dataset in one filtered pass. Must
// be called with the interpreter lock held and the Demo held exclusively; it releases the lock
// around the passes. An error is the exception to raise; frames cached before it stay.
std::optional<PyError> ensure_datasets_loaded(DemoRecord& record, std::span<const DatasetId> ids);

// A copy of a cached frame (sharing its buffers), or RuntimeError when the slot is empty.
Result<frame::Frame, PyError> take_cached_dataset(const DemoRecord& record, DatasetId id);

// The id of an exact dataset name, or ValueError "Unknown dataset: ..." listing the valid names.
Result<DatasetId, PyError> parse_dataset_name(std::string_view name);

}  // namespace quarn::py
