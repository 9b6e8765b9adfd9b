// What the Demo's own members need of the dataset loader: loading datasets into the Demo's cache
// and taking a cached frame out of it.
#pragma once

#include <optional>
#include <span>

#include "core/datasets/dataset_id.h"
#include "python/demo_record.h"
#include "python/exceptions.h"

namespace quarn::py {

// Loads the datasets of `ids` that are not yet cached. Must be called with the interpreter lock
// held and the Demo held exclusively. An error is the exception to raise.
std::optional<PyError> ensure_datasets_loaded(DemoRecord& record, std::span<const DatasetId> ids);

// A copy of a cached frame (sharing its buffers), or RuntimeError when the slot is empty.
Result<frame::Frame, PyError> take_cached_dataset(const DemoRecord& record, DatasetId id);

}  // namespace quarn::py
