/*
 * Implements the Demo members that take several arguments, each as a small struct the exported
 * functions at the end hand to a dispatcher. Every struct names its hold on the Demo, its method
 * name, a Signature over its keyword list and an Args type. `convert` fills the Args from the
 * positional and keyword slots, and `run` turns them into a Python object. `run` checks polars
 * first when frames come back, runs the core pass through `interruptible`, unwraps each nested
 * result layer (raising the first error found) and then converts the answer. The frame variants
 * reuse their JSON counterpart's Args, convert and hold, replacing only where, signature and run.
 */
#include "python/demo_requests.h"

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/calculators/calculate_ability_stats.h"
#include "core/calculators/calculate_hero_stats.h"
#include "core/calculators/calculate_imbues.h"
#include "core/players/player_states.h"
#include "core/session/tick_snapshots.h"
#include "python/arg_types.h"
#include "python/demo.h"
#include "python/frame_handover.h"
#include "python/host_inputs.h"
#include "python/signal_watch.h"

namespace quarn::py {

namespace {

// An absent or None slot leaves `out` as it was and succeeds; otherwise a failed extraction
// returns false with its error from extract_i32.
bool optional_i32(PyObject* object, const char* name, std::optional<int32_t>& out) {
  if (!object || object == Py_None) return true;
  int32_t value = 0;
  if (!extract_i32(object, name, value)) return false;
  out = value;
  return true;
}

// A str or a list of them, as a list; None (or absent) leaves `out` empty.
bool optional_names(PyObject* object, const char* name, std::optional<std::vector<std::string>>& out) {
  if (!object || object == Py_None) return true;
  StrOrList value;
  if (!extract_str_or_list(object, name, value)) return false;
  // A single str becomes a one-element list, so callers always see a vector.
  out = value.many ? std::move(value.list) : std::vector<std::string>{std::move(value.one)};
  return true;
}

// The request's 32-bit `seconds`. A number keeps its sign beyond the float's range: 1e300 is
// its largest float and 1e-300 its smallest, so they select as 2**70 does (a stride past the
// replay) and as 0.001 does (every tick), not as zero or infinity.
float narrow_seconds(double seconds) {
  // Examples: 1e300 becomes FLT_MAX, -1e300 becomes -FLT_MAX and 1e-300 becomes FLT_TRUE_MIN. Zero
  // stays zero, and infinities and NaN fall through to the plain cast unchanged.
  const double magnitude = std::fabs(seconds);
  if (std::isfinite(seconds) && magnitude > FLT_MAX) return std::copysign(FLT_MAX, seconds);
  if (magnitude != 0.0 && magnitude < FLT_TRUE_MIN) return std::copysign(FLT_TRUE_MIN, seconds);
  return static_cast<float>(seconds);
}

// The order of these names is the slot order `convert` reads: slots[0] is datasets and slots[6] is
// end_tick.
const char* const kSnapshotNames[] = {"datasets", "ticks",      "every",   "seconds",
                                      "events",   "start_tick", "end_tick"};

struct Snapshots {
  // Snapshots is the only request here that asks for an exclusive hold; every other struct asks
  // for a shared one.
  static constexpr Hold hold = Hold::Exclusive;
  static constexpr const char* where = "Demo._snapshots()";
  static constexpr Signature signature = {"_snapshots()", kSnapshotNames, 1, 7, 0};
  using Args = SnapshotRequest;

  // Each absent or None slot leaves its optional field empty; the first failing extraction stops
  // the conversion and returns false.
  static bool convert(PyObject** slots, Args& args) {
    if (!optional_names(slots[0], "datasets", args.datasets)) return false;
    if (slots[1] && slots[1] != Py_None) {
      IntOrList ticks;
      if (!extract_int_or_list(slots[1], "ticks", ticks)) return false;
      // A single int becomes a one-tick list, in the same way as a single name in optional_names.
      args.ticks = ticks.many ? std::move(ticks.list) : std::vector<int32_t>{ticks.one};
    }
    if (!optional_i32(slots[2], "every", args.every)) return false;
    if (slots[3] && slots[3] != Py_None) {
      // PyFloat_AsDouble also accepts ints and other objects convertible to float. It signals
      // failure with -1.0, which is also a legal value, hence the PyErr_Occurred check below.
      const double seconds = PyFloat_AsDouble(slots[3]);
      if (seconds == -1.0 && PyErr_Occurred()) {
        wrap_number_argument_error("seconds");
        return false;
      }
      args.seconds = narrow_seconds(seconds);
    }
    return optional_names(slots[4], "events", args.events) &&
           optional_i32(slots[5], "start_tick", args.start_tick) &&
           optional_i32(slots[6], "end_tick", args.end_tick);
  }

  // One dataset gives its DataFrame, several a dict of them keyed by name.
  static PyObject* result(const SnapshotPlan& plan, SegmentFrames& frames) {
    // Any dataset other than the two tick datasets is read from `troopers`. A dataset the plan
    // asked for but the pass left empty raises RuntimeError rather than returning None.
    const auto convert = [&](DatasetId id) -> PyObject* {
      const std::optional<frame::Frame>& frame = id == DatasetId::PlayerTicks  ? frames.player_ticks
                                                 : id == DatasetId::WorldTicks ? frames.world_ticks
                                                                               : frames.troopers;
      if (!frame) {
        const std::string text = "snapshot dataset '" + std::string(dataset_name(id)) + "' was not built";
        PyErr_SetString(PyExc_RuntimeError, text.c_str());
        return nullptr;
      }
      return frame_to_polars(*frame);
    };
    // With one dataset the frame itself is returned. With none, the loop below never runs and the
    // result is an empty dict.
    if (plan.datasets.size() == 1) return convert(plan.datasets.front());
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) return nullptr;
    for (DatasetId id : plan.datasets) {
      Ref value = Ref::steal(convert(id));
      const std::string key(dataset_name(id));
      // On any failure `dict` and `value` drop their references as they leave scope, so no partial
      // dict escapes.
      if (!value || PyDict_SetItemString(dict.get(), key.c_str(), value.get()) < 0) return nullptr;
    }
    return dict.release();
  }

  static PyObject* run(DemoSession& session, Args& request) {
    // Checked before planning, so a missing polars fails before any pass work starts.
    if (!load_polars()) return nullptr;
    auto plan = plan_snapshots(session, request);
    // A bad request fails here, before host inputs are fetched or any tick is read.
    if (!plan) return raise(plan.error());
    HostInputs inputs;
    // Host inputs are fetched only when the plan needs events, and before the pass starts, outside
    // `interruptible`.
    if (plan->event_load && !fetch_host_inputs(*plan->event_load, inputs)) return nullptr;
    // An empty `frames` means the pass was stopped, and the call returns null without raising
    // again. Otherwise the inner result carries either the frames or the session error.
    auto frames = interruptible([&](PassInterrupt* interrupt) {
      return take_snapshots(session, request, *plan, std::move(inputs), interrupt);
    });
    if (!frames) return nullptr;
    if (!frames->ok()) return raise(frames->error());
    return result(*plan, frames->value());
  }
};

const char* const kPositionNames[] = {"ticks"};

struct PlayerPositions {
  static constexpr Hold hold = Hold::Shared;
  static constexpr const char* where = "Demo._player_positions()";
  static constexpr Signature signature = {"_player_positions()", kPositionNames, 1, 1, 1};
  struct Args {
    std::vector<int32_t> ticks;
  };
  static bool convert(PyObject** slots, Args& args) {
    // Unlike the snapshot request, `ticks` is required here and must be a list.
    return extract_list(slots[0], "ticks", args.ticks, convert_i32);
  }
  static PyObject* run(DemoSession& session, Args& args) {
    if (!load_polars()) return nullptr;
    auto frame = interruptible([&](PassInterrupt* interrupt) {
      // The ticks are moved into the pass, so `args.ticks` is empty afterwards.
      return player_positions_at(session, std::move(args.ticks), interrupt);
    });
    if (!frame) return nullptr;
    if (!frame->ok()) return raise(frame->error());
    return frame_to_polars(frame->value());
  }
};

const char* const kStateNames[] = {"directory", "ticks", "steam_ids"};

struct PlayerStates {
  static constexpr Hold hold = Hold::Shared;
  static constexpr const char* where = "Demo._player_states()";
  static constexpr Signature signature = {"_player_states()", kStateNames, 1, 3, 1};
  struct Args {
    std::string directory;
    std::optional<std::vector<int32_t>> ticks;
    std::optional<IdList<uint64_t>> steam_ids;
  };
  static bool convert(PyObject** slots, Args& args) {
    return extract_path_str(slots[0], "directory", args.directory) &&
           extract_optional_list(slots[1], "ticks", args.ticks, convert_i32) &&
           extract_optional_ids(slots[2], "steam_ids", args.steam_ids, convert_u64);
  }
  // The result has three layers: the interrupt, the query's own outcome, and the outcome of
  // building the frame. Each layer's error goes to its own `raise` overload.
  static PyObject* run(DemoSession& session, Args& args) {
    if (!load_polars()) return nullptr;
    PlayerStateRequest request{std::filesystem::path(args.directory), std::move(args.ticks),
                               std::move(args.steam_ids)};
    auto result = interruptible([&](PassInterrupt* interrupt) {
      // The query reads `session.playback` and the session buffer directly, whereas the stat
      // calculators are given `replay_source()`.
      return query_player_states(session.playback, session.buffer(), request, interrupt);
    });
    if (!result) return nullptr;
    if (!result->ok()) return raise(result->error());
    if (!result->value().ok()) return raise(result->value().error());
    return frame_to_polars(result->value().value());
  }
};

// Runs a stat calculation on the session's playback: its JSON document as a str. Ctrl-C while
// the document becomes a str stops the call too.
template <class Arguments, class Calculate>
PyObject* run_stat_calculation(DemoSession& session, Arguments& arguments, Calculate calculate) {
  // The arguments are moved into the calculation; `arguments` must not be read after this call.
  auto result = interruptible([&](PassInterrupt* interrupt) {
    return calculate(session.replay_source(), std::move(arguments), interrupt);
  });
  if (!result) return nullptr;
  if (!result->ok()) return raise(result->error());
  return str_from_long_utf8(result->value());
}

// Runs a stat calculation on the session's playback: its two lists as a tuple of two DataFrames.
// Ctrl-C during their hand-over stops the call too.
template <class Arguments, class Calculate>
PyObject* run_stat_frames(DemoSession& session, Arguments& arguments, Calculate calculate) {
  if (!load_polars()) return nullptr;
  auto result = interruptible([&](PassInterrupt* interrupt) {
    return calculate(session.replay_source(), std::move(arguments), interrupt);
  });
  if (!result) return nullptr;
  if (!result->ok()) return raise(result->error());
  const AnswerFrames& frames = result->value();
  // The first frame is converted before the signal check, and `first` frees it if Ctrl-C is found
  // before the second conversion begins.
  Ref first = Ref::steal(frame_to_polars(frames.first));
  // PyErr_CheckSignals returns -1 with the KeyboardInterrupt already set, so returning null is
  // enough.
  if (!first || PyErr_CheckSignals() < 0) return nullptr;
  Ref second = Ref::steal(frame_to_polars(frames.second));
  if (!second || PyErr_CheckSignals() < 0) return nullptr;
  // PyTuple_Pack takes its own references; `first` and `second` then drop theirs on return.
  return PyTuple_Pack(2, first.get(), second.get());
}

// The two calculators share their leading arguments and their two trailing flags.
template <typename Args>
bool convert_stat_head(PyObject** slots, Args& args) {
  // Slots 0–4 hold directory, ticks, stats, mode and steam_ids, in the order both keyword lists
  // give them.
  std::string directory;
  if (!extract_path_str(slots[0], "directory", directory) ||
      !extract_list(slots[1], "ticks", args.ticks, convert_i32) ||
      !extract_list(slots[2], "stats", args.stats, convert_str))
    return false;
  // The path is built only after all three required arguments have converted.
  args.directory = std::filesystem::path(directory);
  // An absent `mode` keeps the default already in `args`.
  if (slots[3] && !extract_str(slots[3], "mode", args.mode)) return false;
  return extract_optional_ids(slots[4], "steam_ids", args.steam_ids, convert_u64);
}

template <typename Args>
bool convert_stat_flags(PyObject* explain, PyObject* strict, Args& args) {
  // An absent flag keeps its default in `args`; only a given flag is checked as a bool.
  if (explain && !extract_bool(explain, "explain", args.explain)) return false;
  return !strict || extract_bool(strict, "strict", args.strict);
}

// Slots 5–7 here are heroes, explain and strict, matching the indices HeroStats::convert reads
// after the shared head.
const char* const kHeroStatNames[] = {"directory", "ticks",   "stats",   "mode",
                                      "steam_ids", "heroes", "explain", "strict"};

struct HeroStats {
  static constexpr Hold hold = Hold::Shared;
  static constexpr const char* where = "Demo._calculate_hero_stats()";
  static constexpr Signature signature = {"_calculate_hero_stats()", kHeroStatNames, 2, 8, 3};
  using Args = HeroStatArguments;
  static bool convert(PyObject** slots, Args& args) {
    return convert_stat_head(slots, args) &&
           extract_optional_ids(slots[5], "heroes", args.heroes, convert_i64) &&
           convert_stat_flags(slots[6], slots[7], args);
  }
  static PyObject* run(DemoSession& session, Args& args) {
    return run_stat_calculation(session, args, calculate_hero_stats);
  }
};

// Slots 5–8 here are abilities, include_items, explain and strict, the indices
// AbilityStats::convert reads.
const char* const kAbilityStatNames[] = {"directory", "ticks",     "stats",
                                         "mode",      "steam_ids", "abilities",
                                         "include_items", "explain", "strict"};

struct AbilityStats {
  static constexpr Hold hold = Hold::Shared;
  static constexpr const char* where = "Demo._calculate_ability_stats()";
  static constexpr Signature signature = {"_calculate_ability_stats()", kAbilityStatNames, 2, 9, 3};
  using Args = AbilityStatArguments;
  static bool convert(PyObject** slots, Args& args) {
    if (!convert_stat_head(slots, args) ||
        !extract_optional_ids(slots[5], "abilities", args.abilities, convert_u32))
      return false;
    // An absent `include_items` keeps its default, like `mode` and the two flags.
    if (slots[6] && !extract_bool(slots[6], "include_items", args.include_items)) return false;
    // A range stays a range: the rows it asks of a player whose inputs cannot be read are
    // weighed, when he is met, against the memory left.
    return convert_stat_flags(slots[7], slots[8], args);
  }
  static PyObject* run(DemoSession& session, Args& args) {
    return run_stat_calculation(session, args, calculate_ability_stats);
  }
};

// The same requests answered as frames.
struct HeroStatFrames : HeroStats {
  // Args, convert and hold come from HeroStats. These static members hide the base ones because
  // the dispatcher is instantiated with the derived struct.
  static constexpr const char* where = "Demo._hero_stat_frames()";
  static constexpr Signature signature = {"_hero_stat_frames()", kHeroStatNames, 2, 8, 3};
  static PyObject* run(DemoSession& session, Args& args) {
    return run_stat_frames(session, args, hero_stat_frames);
  }
};

struct AbilityStatFrames : AbilityStats {
  static constexpr const char* where = "Demo._ability_stat_frames()";
  static constexpr Signature signature = {"_ability_stat_frames()", kAbilityStatNames, 2, 9, 3};
  static PyObject* run(DemoSession& session, Args& args) {
    return run_stat_frames(session, args, ability_stat_frames);
  }
};

const char* const kImbueNames[] = {"directory", "ticks", "steam_ids"};

struct Imbues {
  static constexpr Hold hold = Hold::Shared;
  static constexpr const char* where = "Demo._imbues()";
  static constexpr Signature signature = {"_imbues()", kImbueNames, 2, 3, 2};
  using Args = ImbueArguments;
  static bool convert(PyObject** slots, Args& args) {
    // The imbue request shares only directory, ticks and steam_ids with the stat head; it has no
    // stats, mode or flags.
    std::string directory;
    if (!extract_path_str(slots[0], "directory", directory) ||
        !extract_list(slots[1], "ticks", args.ticks, convert_i32) ||
        !extract_optional_ids(slots[2], "steam_ids", args.steam_ids, convert_u64))
      return false;
    args.directory = std::filesystem::path(directory);
    return true;
  }
  static PyObject* run(DemoSession& session, Args& args) {
    return run_stat_calculation(session, args, calculate_imbues);
  }
};

struct ImbueFrames : Imbues {
  static constexpr const char* where = "Demo._imbue_frames()";
  static constexpr Signature signature = {"_imbue_frames()", kImbueNames, 2, 3, 2};
  static PyObject* run(DemoSession& session, Args& args) {
    return run_stat_frames(session, args, imbue_frames);
  }
};

}  // namespace

// Each exported function only passes its request struct to a dispatcher template.
PyObject* demo_snapshots(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return demo_method_held_first<Snapshots>(self, args, nargs, kwnames);
}
PyObject* demo_player_positions(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return demo_method_held_first<PlayerPositions>(self, args, nargs, kwnames);
}
PyObject* demo_player_states(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  // `_player_states` is the only member here routed through demo_method; the other eight use
  // demo_method_held_first.
  return demo_method<PlayerStates>(self, args, nargs, kwnames);
}
PyObject* demo_hero_stats(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return demo_method_held_first<HeroStats>(self, args, nargs, kwnames);
}
PyObject* demo_ability_stats(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return demo_method_held_first<AbilityStats>(self, args, nargs, kwnames);
}
PyObject* demo_imbues(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return demo_method_held_first<Imbues>(self, args, nargs, kwnames);
}
PyObject* demo_hero_stat_frames(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return demo_method_held_first<HeroStatFrames>(self, args, nargs, kwnames);
}
PyObject* demo_ability_stat_frames(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  return demo_method_held_first<AbilityStatFrames>(self, args, nargs, kwnames);
}
PyObject* demo_imbue_frames(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return demo_method_held_first<ImbueFrames>(self, args, nargs, kwnames);
}

}  // namespace quarn::py
