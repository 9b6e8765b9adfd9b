// The hand-over of a frame to the host's Polars package: each column crosses through the Arrow C
// data interface as a pair of PyCapsules (`__arrow_c_array__`), Polars builds a Series from it,
// and the DataFrame is built from the list of Series. Column buffers are shared, not copied.
#pragma once

#include "core/frame/frame.h"
#include "python/binding.h"

namespace quarn::py {

// A new polars.DataFrame, or null with the Python error pending. Requires the interpreter lock.
PyObject* frame_to_polars(const frame::Frame& frame);

// Imports Polars unless it is imported already. A Demo calls it before it reads its replay, and
// a member that hands frames over before its pass: Polars maps its own library as it is
// imported, which under a memory limit it cannot do once the replay or the pass has taken the
// memory, and the read or the pass is then the one to report it. False with the import's error
// pending. Requires the interpreter lock.
bool load_polars();

}  // namespace quarn::py
