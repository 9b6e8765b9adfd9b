// `Demo._snapshots`: per-tick state at selected ticks. Validates the request with the
// interpreter lock held, gathers the ticks of event datasets, runs the keyframe-segmented pass
// (or seeks to each of a few explicit ticks) with the lock released, and returns one DataFrame,
// or a dict of them keyed by dataset name.
#include <algorithm>
#include <cmath>
#include <variant>
#include <optional>
#include <string>
#include <vector>

#include "core/demo/packet_scan.h"
#include "core/snapshots/snapshot_request.h"
#include "core/snapshots/tick_segments.h"
#include "demo_format/proto/user_messages.h"
#include "python/arg_types.h"
#include "python/dataset_access.h"
#include "python/demo.h"
#include "python/error_mapping.h"
#include "python/frame_handover.h"
#include "python/signal_watch.h"
#include "python/snapshot_access.h"

namespace quarn::py {

namespace {

// The message type whose ticks are the dataset's ticks, for the event datasets that have one.
std::optional<uint32_t> event_message_type(DatasetId id) {
  const DatasetSpec& spec = dataset_spec(id);
  // For event datasets with message ticks, the first message type of the spec gives the ticks.
  // Datasets without message ticks need the dataset loader instead.
  if (!spec.message_ticks) return std::nullopt;
  return spec.messages[0];
}

// The parsed arguments of `_snapshots`, each empty when omitted or None. Convert below fills them
// in slot order.
struct SnapshotRequest {
  std::optional<StrOrList> datasets;
  std::optional<IntOrList> ticks;
  std::optional<int32_t> every;
  std::optional<float> seconds;
  std::optional<StrOrList> events;
  std::optional<int32_t> start_tick;
  std::optional<int32_t> end_tick;
};

// Holds the interpreter lock for a scope inside a GilRelease of the same thread.
class GilHold {
 public:
  // Takes the lock back for the current thread. Release returns the thread to the released state
  // that the enclosing GilRelease ends from.
  GilHold() : state_(PyGILState_Ensure()) {}
  ~GilHold() { PyGILState_Release(state_); }
  GilHold(const GilHold&) = delete;
  GilHold& operator=(const GilHold&) = delete;

 private:
  PyGILState_STATE state_;
};

PyError value_error(std::string text) { return {ExceptionKind::Value, std::move(text)}; }

// A single string becomes a one-element list, so callers handle both argument forms alike.
std::vector<std::string> names_of(const StrOrList& value) {
  return value.many ? value.list : std::vector<std::string>{value.one};
}

// The non-null ticks of a cached event frame; `load_path` picks the wording of the failure.
std::optional<PyError> add_frame_ticks(const DemoRecord& record, DatasetId id, bool load_path,
                                       std::vector<int32_t>& ticks) {
  // The slot is only reached empty after the loader ran and left no frame for this name. On the
  // other path, callers check the slot first.
  const auto& slot = record.dataset_cache[static_cast<size_t>(id)];
  const std::string name(dataset_name(id));
  if (!slot)
    return value_error("snapshots(events=): '" + name +
                       "' is not an event dataset with a tick column");
  const frame::Column* column = slot->find("tick");
  if (!column || column->type != frame::DataType::Int32)
    return value_error("snapshots(events=): '" + name +
                       (load_path ? "' has no i32 `tick` column" : "' has no i32 tick column"));
  // Null ticks are skipped. Repeats are kept here and removed later by sorted_distinct.
  for (int64_t row = 0; row < column->length; ++row)
    if (column->is_valid(row)) ticks.push_back(column->value<int32_t>(row));
  return std::nullopt;
}

// The ticks of the user messages of the missing event datasets, from one scan without entities.
std::optional<PyError> add_message_ticks(const DemoRecord& record,
                                         const std::vector<DatasetId>& missing,
                                         std::vector<int32_t>& ticks) {
  WantedMessageTypes types;
  // Each id in `missing` has a message type here, because add_event_ticks takes this path only
  // when none of them needed the loader.
  for (DatasetId id : missing) types.insert(*event_message_type(id));
  auto collected = scan_packet_messages(record.source.mapping.bytes(), types);
  if (!collected) return to_python_error(collected.error());
  // A message adds its tick only when its body decodes. A Damage or HeroKilled body that fails to
  // decode aborts with a DemoMessage error. The other four types are skipped when they fail, and
  // any other type adds no tick.
  for (const CollectedMessage& message : *collected) {
    const std::span<const uint8_t> body(message.body.data(), message.body.size());
    bool decoded = false;
    switch (message.msg_type) {
      case k_EUserMsg_Damage: {
        auto damage = decode_damage_msg(body);
        if (!damage)
          return PyError{ExceptionKind::DemoMessage,
                         "Failed to decode Damage event: " + damage.error().display()};
        decoded = true;
        break;
      }
      case k_EUserMsg_HeroKilled: {
        auto kill = decode_hero_killed_msg(body);
        if (!kill)
          return PyError{ExceptionKind::DemoMessage,
                         "Failed to decode HeroKilled event: " + kill.error().display()};
        decoded = true;
        break;
      }
      case k_EUserMsg_ImportantAbilityUsed: decoded = decode_important_ability_used_msg(body).ok(); break;
      case k_EUserMsg_ChatMsg: decoded = decode_chat_msg(body).ok(); break;
      case k_EUserMsg_FlexSlotUnlocked: decoded = decode_flex_slot_unlocked_msg(body).ok(); break;
      case k_EUserMsg_AbilitiesChanged: decoded = decode_abilities_changed_msg(body).ok(); break;
      default: break;
    }
    if (decoded) ticks.push_back(static_cast<int32_t>(message.tick));
  }
  return std::nullopt;
}

// Adds the ticks of the named event datasets. Runs with the interpreter lock released; takes it
// only around the dataset loader.
std::optional<PyError> add_event_ticks(DemoRecord& record, const std::vector<std::string>& names,
                                       std::vector<int32_t>& ticks) {
  // Names are parsed first, so an unknown name fails before any loading or scanning.
  std::vector<DatasetId> ids;
  for (const std::string& name : names) {
    auto id = parse_dataset_name(name);
    if (!id) return std::move(id).error();
    ids.push_back(*id);
  }
  // If any uncached dataset lacks a message type, every named dataset goes through the loader and
  // is read from the cache. Otherwise, cached datasets are read directly and uncached ones come
  // from one packet scan.
  std::vector<DatasetId> missing;
  bool needs_loader = false;
  for (DatasetId id : ids) {
    if (record.dataset_cache[static_cast<size_t>(id)]) continue;
    missing.push_back(id);
    if (!event_message_type(id)) needs_loader = true;
  }
  if (needs_loader) {
    std::optional<PyError> error;
    {
      // The loader runs with the interpreter lock, which is otherwise released for this whole
      // function.
      GilHold locked;
      error = ensure_datasets_loaded(record, ids);
    }
    if (error) return error;
    for (DatasetId id : ids)
      if (auto failure = add_frame_ticks(record, id, true, ticks)) return failure;
    return std::nullopt;
  }
  for (DatasetId id : ids)
    if (record.dataset_cache[static_cast<size_t>(id)])
      if (auto failure = add_frame_ticks(record, id, false, ticks)) return failure;
  // Every named dataset was cached, so no scan is needed.
  if (missing.empty()) return std::nullopt;
  return add_message_ticks(record, missing, ticks);
}

// The checked request: dataset names, the dataset flags for the pass, the stride in ticks, and the
// explicit ticks, still unsorted.
struct Validated {
  std::vector<std::string> names;  // request order, repeats kept
  quarn::SnapshotDatasets wanted;
  std::optional<int32_t> stride;
  std::vector<int32_t> explicit_ticks;
  // True when exactly one name was given, the default included. The result is then one DataFrame
  // rather than a dict.
  bool single_name = true;
};

Result<Validated, PyError> validate(const SnapshotRequest& request, int32_t tick_rate) {
  Validated v;
  // Without `datasets`, the request is for player_ticks alone.
  v.names = request.datasets ? names_of(*request.datasets)
                             : std::vector<std::string>{std::string(dataset_name(DatasetId::PlayerTicks))};
  v.single_name = v.names.size() == 1;
  // Only an explicit empty list reaches this.
  if (v.names.empty()) return make_err(value_error("snapshots(): `datasets` must not be empty"));
  for (const std::string& name : v.names) {
    const std::optional<DatasetId> id = dataset_by_name(name);
    // The error lists every snapshot-road dataset of the table, joined by " / ".
    if (!id || !is_snapshot_dataset(*id)) {
      std::string names;
      for (const DatasetSpec& spec : dataset_table())
        if (spec.road == DatasetRoad::Snapshot) names += (names.empty() ? "" : " / ") + std::string(spec.name);
      return make_err(value_error("snapshots(): datasets must be " + names + ", got '" + name + "'"));
    }
    switch (*id) {
      case DatasetId::PlayerTicks: v.wanted.player_ticks = true; break;
      case DatasetId::WorldTicks: v.wanted.world_ticks = true; break;
      // Any accepted snapshot dataset other than the first two sets the troopers flag.
      default: v.wanted.troopers = true; break;
    }
  }
  if (request.every && request.seconds)
    return make_err(value_error("snapshots(): pass either `every` or `seconds`, not both"));
  if (request.every) {
    if (*request.every <= 0) return make_err(value_error("snapshots(): `every` must be >= 1 tick"));
    v.stride = *request.every;
  }
  if (request.seconds) {
    const float seconds = *request.seconds;
    // Rejects NaN, infinities, zero and negative values.
    if (!std::isfinite(seconds) || !(seconds > 0.0f))
      return make_err(value_error("snapshots(): `seconds` must be a positive number"));
    // seconds_stride turns the seconds into a stride in ticks using the record's tick rate.
    v.stride = seconds_stride(tick_rate, seconds);
  }
  if (request.ticks)
    v.explicit_ticks =
        request.ticks->many ? request.ticks->list : std::vector<int32_t>{request.ticks->one};
  return v;
}

// Example: {30, 10, 30, 20} becomes {10, 20, 30}.
std::vector<int32_t> sorted_distinct(std::vector<int32_t> ticks) {
  std::sort(ticks.begin(), ticks.end());
  ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
  return ticks;
}

// The work done without the interpreter lock: event ticks, selection, and the pass.
Result<SegmentFrames, std::variant<PyError, SnapshotError>> gather_and_run(
    DemoRecord& record, const SnapshotRequest& request, const Validated& v, uint64_t segments,
    PassInterrupt& interrupt) {
  // Event ticks and explicit ticks are merged, sorted and deduplicated before the selection is
  // chosen.
  std::vector<int32_t> ticks;
  if (request.events)
    if (auto error = add_event_ticks(record, names_of(*request.events), ticks))
      return make_err(std::move(*error));
  ticks.insert(ticks.end(), v.explicit_ticks.begin(), v.explicit_ticks.end());
  ticks = sorted_distinct(std::move(ticks));
  SnapshotSource source = snapshot_source(record);
  // Both kinds of failure stay apart in the variant, so take_snapshots can map each one after it
  // retakes the lock.
  const auto run = [&](const TickSelection& selection)
      -> Result<SegmentFrames, std::variant<PyError, SnapshotError>> {
    auto frames = run_snapshot_pass(source, v.wanted, selection, segments, &interrupt);
    if (!frames) return make_err(std::move(frames).error());
    return std::move(frames).value();
  };

  TickSelection selection;
  // The order of cases decides the selection. A start tick gives the window from start to
  // end_tick, or to INT32_MAX without one. A request with no ticks, stride or end has no selector.
  // A stride or an end tick alone gives a window from INT32_MIN. Only collected ticks remain after
  // that.
  if (request.start_tick) {
    selection.start = *request.start_tick;
    selection.end = request.end_tick.value_or(INT32_MAX);
  } else if (ticks.empty() && !v.stride && !request.end_tick) {
    return make_err(value_error(
        "snapshots(): specify at least one of `ticks`, `every`, `seconds`, `events`, or "
        "`start_tick` / `end_tick`"));
  } else if (v.stride || request.end_tick) {
    selection.start = INT32_MIN;
    selection.end = request.end_tick.value_or(INT32_MAX);
  } else {
    const bool no_events = !request.events || names_of(*request.events).empty();
    // One tick, or up to four explicit ticks with no events, is served by seeking to each tick
    // instead of the segmented pass. For example, ticks=[100, 200] seeks twice, while two ticks
    // that came from events run the pass.
    if (ticks.size() == 1 || (ticks.size() <= 4 && request.ticks && no_events)) {
      auto frames = snapshot_ticks(source, v.wanted, ticks);
      if (!frames) return make_err(std::move(frames).error());
      return std::move(frames).value();
    }
    selection.start = INT32_MIN;
    selection.end = INT32_MAX;
  }
  // With no stride and no collected ticks, the window itself is the selection: every tick in it.
  if (!v.stride && ticks.empty()) {
    selection.kind = SelectionKind::Window;
    return run(selection);
  }
  // Otherwise the pass gets a set of ticks together with the window bounds set above.
  selection.kind = SelectionKind::Set;
  if (v.stride) {
    // The stride is applied to the ticks recorded in playback, and the strided ticks are merged
    // with the collected ones.
    auto recorded = playback_ticks(record.source.playback, record.source.mapping.bytes());
    if (!recorded) return make_err(PyError(to_python_error(recorded.error())));
    const std::vector<int32_t> strided = stride_ticks(*recorded, *v.stride);
    ticks.insert(ticks.end(), strided.begin(), strided.end());
    ticks = sorted_distinct(std::move(ticks));
  }
  selection.ticks = std::move(ticks);
  return run(selection);
}

// Builds the return value with the lock held: one DataFrame for a single name, or a dict keyed by
// name. A name repeated in the request sets the same key again.
PyObject* snapshot_result(const Validated& v, SegmentFrames& frames) {
  const auto frame_of = [&](const std::string& name) -> const std::optional<frame::Frame>& {
    switch (*dataset_by_name(name)) {
      case DatasetId::PlayerTicks: return frames.player_ticks;
      case DatasetId::WorldTicks: return frames.world_ticks;
      default: return frames.troopers;
    }
  };
  const auto convert = [&](const std::string& name) -> PyObject* {
    const std::optional<frame::Frame>& frame = frame_of(name);
    // A requested dataset that the pass did not build is reported as a RuntimeError.
    if (!frame) {
      PyErr_SetString(PyExc_RuntimeError,
                      ("snapshot dataset '" + name + "' was not built").c_str());
      return nullptr;
    }
    return frame_to_polars(*frame);
  };
  if (v.single_name) return convert(v.names.front());
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const std::string& name : v.names) {
    Ref value = Ref::steal(convert(name));
    // Returns null at the first failure, with the error already set by convert or
    // PyDict_SetItemString.
    if (!value || PyDict_SetItemString(dict.get(), name.c_str(), value.get()) < 0) return nullptr;
  }
  return dict.release();
}

PyObject* take_snapshots(DemoRecord& record, const SnapshotRequest& request) {
  // Validation runs with the lock held, before the watch and the release, so its errors are raised
  // at once.
  auto validated = validate(request, record.tick_rate);
  if (!validated) {
    validated.error().raise();
    return nullptr;
  }
  const uint64_t segments = tick_segment_count();
  std::optional<Result<SegmentFrames, std::variant<PyError, SnapshotError>>> result;
  SignalWatch signals;
  {
    GilRelease unlocked;
    result.emplace(gather_and_run(record, request, *validated, segments, signals.interrupt()));
  }
  // A signal handler's exception takes precedence over whatever the interrupted work returned.
  if (signals.raise_if_interrupted()) return nullptr;
  if (!result->ok()) {
    const auto& error = result->error();
    if (const auto* py = std::get_if<PyError>(&error))
      py->raise();
    else
      snapshot_python_error(std::get<SnapshotError>(error)).raise();
    return nullptr;
  }
  return snapshot_result(*validated, result->value());
}

// The order of the names fixes the slot indices that convert reads.
const char* const kParameterNames[] = {"datasets", "ticks", "every", "seconds",
                                       "events", "start_tick", "end_tick"};

struct Snapshots {
  static constexpr Hold hold = Hold::Exclusive;
  static constexpr Signature signature = {"_snapshots()", kParameterNames, 1, 7, 0};
  using Args = SnapshotRequest;

  // An absent or None argument leaves `out` empty. Otherwise extract_i32 sets its own error.
  static bool optional_i32(PyObject* object, const char* name, std::optional<int32_t>& out) {
    if (!object || object == Py_None) return true;
    int32_t value = 0;
    if (!extract_i32(object, name, value)) return false;
    out = value;
    return true;
  }

  static bool convert(PyObject** slots, Args& args) {
    const auto str_or_list = [](PyObject* object, const char* name, std::optional<StrOrList>& out) {
      if (!object || object == Py_None) return true;
      return extract_str_or_list(object, name, out.emplace());
    };
    if (!str_or_list(slots[0], "datasets", args.datasets)) return false;
    // `ticks` takes one int or a list of ints.
    if (slots[1] && slots[1] != Py_None && !extract_int_or_list(slots[1], "ticks", args.ticks.emplace()))
      return false;
    if (!optional_i32(slots[2], "every", args.every)) return false;
    if (slots[3] && slots[3] != Py_None) {
      // PyFloat_AsDouble accepts any object convertible to float. A return of -1.0 with an error
      // set marks failure, and the error is rewrapped with the parameter name. A good value is
      // then narrowed to float.
      const double seconds = PyFloat_AsDouble(slots[3]);
      if (seconds == -1.0 && PyErr_Occurred()) {
        wrap_argument_error("seconds");
        return false;
      }
      args.seconds = static_cast<float>(seconds);
    }
    // Stops at the first failing conversion, leaving its error set.
    return str_or_list(slots[4], "events", args.events) &&
           optional_i32(slots[5], "start_tick", args.start_tick) &&
           optional_i32(slots[6], "end_tick", args.end_tick);
  }

  static PyObject* run(DemoRecord& record, Args& args) { return take_snapshots(record, args); }
};

// The handler goes through the plain function pointer type before becoming a PyCFunction, because
// a METH_FASTCALL | METH_KEYWORDS handler has a different signature.
PyMethodDef methods[] = {
    {"_snapshots",
     reinterpret_cast<PyCFunction>(
         reinterpret_cast<void (*)()>(demo_method_held_first<Snapshots>)),
     METH_FASTCALL | METH_KEYWORDS,
     "_snapshots($self, datasets=None, *, ticks=None, every=None, seconds=None, events=None, "
     "start_tick=None, end_tick=None)\n--\n\n"
     "Snapshot per-tick state at selected ticks in a single parallel pass.\n\n"
     "Args:\n"
     "    datasets: \"player_ticks\" (the default), \"world_ticks\", \"troopers\", or a list of them.\n"
     "    ticks: A tick or a list of ticks.\n"
     "    every: Sample every N ticks (a gap-robust stride).\n"
     "    seconds: Sample about once per that many seconds, converted with the tick rate;\n"
     "        excludes ``every``.\n"
     "    events: Sample at the ticks of event datasets, for example \"kills\" or a list.\n"
     "    start_tick / end_tick: Restrict to a contiguous window; a window without another\n"
     "        selector returns every tick in it.\n\n"
     "A request without a selector is an error. One dataset returns one DataFrame; several\n"
     "return a dict of DataFrames keyed by dataset name."},
    {nullptr, nullptr, 0, nullptr},
};

// Rank 70 orders `_snapshots` after lower-ranked members, such as summary at 15.
QUARN_DEMO_MEMBERS(70, methods, nullptr);

}  // namespace

}  // namespace quarn::py
