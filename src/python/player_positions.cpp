// `Demo._player_positions`: the players' hero ids and 2D world positions at the requested
// ticks, for the analysis helpers of the package. Holds the Demo only for reading.
#include <optional>
#include <vector>

#include "core/snapshots/position_pass.h"
#include "core/snapshots/tick_segments.h"
#include "python/arg_types.h"
#include "python/demo.h"
#include "python/frame_handover.h"
#include "python/signal_watch.h"
#include "python/snapshot_access.h"

namespace quarn::py {

namespace {

const char* const kParameterNames[] = {"ticks"};

struct PlayerPositions {
  static constexpr Hold hold = Hold::Shared;
  static constexpr Signature signature = {"_player_positions()", kParameterNames, 1, 1, 1};
  struct Args {
    std::vector<int32_t> ticks;
  };

  static bool convert(PyObject** slots, Args& args) {
    // The ticks argument must be a list, and each item must convert to int32.
    return extract_list(slots[0], "ticks", args.ticks, convert_i32);
  }

  static PyObject* run(DemoRecord& record, Args& args) {
    // An empty list is rejected with ValueError before any lock is released or any playback is
    // opened.
    if (args.ticks.empty()) {
      PyErr_SetString(PyExc_ValueError, "_player_positions(): ticks must not be empty");
      return nullptr;
    }
    // The segment count is read while the lock is still held and is passed into the pass.
    const uint64_t segments = tick_segment_count();
    std::optional<SnapshotResult<frame::Frame>> result;
    SignalWatch signals;
    {
      GilRelease unlocked;
      // The ticks are moved into the pass, so args.ticks is empty afterwards.
      result.emplace(player_positions(record.source.playback, record.source.mapping.bytes(),
                                      std::move(args.ticks), segments, &signals.interrupt()));
    }
    // An interruption is raised before the result is examined, so it takes priority over a pass
    // error.
    if (signals.raise_if_interrupted()) return nullptr;
    if (!result->ok()) {
      snapshot_python_error(result->error()).raise();
      return nullptr;
    }
    return frame_to_polars(result->value());
  }
};

// The double cast turns the fastcall-with-keywords function into the PyCFunction type that
// PyMethodDef stores.
PyMethodDef methods[] = {
    {"_player_positions",
     reinterpret_cast<PyCFunction>(
         reinterpret_cast<void (*)()>(demo_method_held_first<PlayerPositions>)),
     METH_FASTCALL | METH_KEYWORDS,
     "_player_positions($self, ticks)\n--\n\n"
     "Return only player positions at the selected ticks for analysis helpers."},
    {nullptr, nullptr, 0, nullptr},
};

QUARN_DEMO_MEMBERS(71, methods, nullptr);

}  // namespace

}  // namespace quarn::py
