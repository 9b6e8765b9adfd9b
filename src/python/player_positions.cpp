// `Demo._player_positions`: the players' hero ids and 2D world positions at the requested
// ticks, for the analysis helpers of the package. Holds the Demo only for reading.
#include <optional>
#include <vector>

#include "core/snapshots/position_pass.h"
#include "core/snapshots/tick_segments.h"
#include "python/arg_types.h"
#include "python/demo.h"
#include "python/frame_handover.h"
#include "python/snapshot_access.h"

namespace quarn::py {

namespace {

const char* const kParameterNames[] = {"ticks"};

// A non-str sequence of signed 32-bit ints; errors name the argument.
bool extract_tick_list(PyObject* object, const char* name, std::vector<int32_t>& out) {
  const auto fail = [&] {
    wrap_argument_error(name);
    return false;
  };
  if (PyUnicode_Check(object)) {
    PyErr_SetString(PyExc_TypeError, "a 'str' cannot be extracted as a list");
    return fail();
  }
  if (!is_sequence(object)) return fail();
  const Py_ssize_t size = PySequence_Size(object);
  if (size < 0) return fail();
  out.reserve(static_cast<size_t>(size));
  for (Py_ssize_t i = 0; i < size; ++i) {
    Ref item = Ref::steal(PySequence_GetItem(object, i));
    int32_t tick = 0;
    if (!item || !convert_i32(item.get(), tick)) return fail();
    out.push_back(tick);
  }
  return true;
}

struct PlayerPositions {
  static constexpr Hold hold = Hold::Shared;
  static constexpr Signature signature = {"_player_positions()", kParameterNames, 1, 1, 1};
  struct Args {
    std::vector<int32_t> ticks;
  };

  static bool convert(PyObject** slots, Args& args) {
    return extract_tick_list(slots[0], "ticks", args.ticks);
  }

  static PyObject* run(DemoRecord& record, Args& args) {
    if (args.ticks.empty()) {
      PyErr_SetString(PyExc_ValueError, "_player_positions(): ticks must not be empty");
      return nullptr;
    }
    const uint64_t segments = tick_segment_count();
    std::optional<SnapshotResult<frame::Frame>> result;
    {
      GilRelease unlocked;
      result.emplace(player_positions(record.source.playback, record.source.mapping.bytes(),
                                      std::move(args.ticks), segments));
    }
    if (!result->ok()) {
      snapshot_python_error(result->error()).raise();
      return nullptr;
    }
    return frame_to_polars(result->value());
  }
};

PyMethodDef methods[] = {
    {"_player_positions",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(demo_method<PlayerPositions>)),
     METH_FASTCALL | METH_KEYWORDS,
     "_player_positions($self, ticks)\n--\n\n"
     "Return only player positions at the selected ticks for analysis helpers."},
    {nullptr, nullptr, 0, nullptr},
};

QUARN_DEMO_MEMBERS(71, methods, nullptr);

}  // namespace

}  // namespace quarn::py
