// The Demo's members, all in one table below: construction and its text form, the header facts,
// the datasets, the match outcome and roster, the clock conversions, the summary and the
// requests of demo_requests.cpp. Each body converts, takes its hold, calls the core session with
// the interpreter lock released and hands the result over.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/match/clock_math.h"
#include "core/session/dataset_loader.h"
#include "core/session/match_clock.h"
#include "core/session/match_facts.h"
#include "python/demo.h"
#include "python/demo_requests.h"
#include "python/frame_handover.h"
#include "python/host_inputs.h"
#include "python/signal_watch.h"

namespace quarn::py {

namespace {

// Loads the datasets: the plan, the host's inputs it asks for, then the load, which Ctrl-C stops.
// False with the error raised.
bool load_datasets(DemoSession& session, std::span<const DatasetId> ids) {
  if (!load_polars()) return false;  // the frames are handed over later, maybe from the cache
  // The plan decides what is loaded and which host inputs are needed; a planning error is raised
  // before anything else runs.
  auto plan = plan_dataset_load(session, ids);
  if (!plan) return raise(plan.error());
  HostInputs inputs;
  // Host inputs come from Python, so they are fetched with the lock held, before the load releases
  // it.
  if (!fetch_host_inputs(*plan, inputs)) return false;
  // interruptible runs the load without the lock and hands it a PassInterrupt that Ctrl-C trips.
  auto loaded = interruptible([&](PassInterrupt* interrupt) {
    return run_dataset_load(session, *plan, std::move(inputs), interrupt);
  });
  // An empty result is passed up as a failure as it stands; only a load error inside a filled
  // result is raised here.
  if (!loaded) return false;
  if (!loaded->ok()) return raise(loaded->error());
  return true;
}

// The file-system bytes of a str path (through the platform's encoding, so a name that is not
// UTF-8, held as surrogate escapes, reaches its own file). False with FileNotFoundError pending
// for a path that names no file, one the platform cannot represent included; the message shows
// the path as passed.
bool existing_path_bytes(PyObject* path, std::string& out) {
  // Surrogate escapes in the str are encoded back to the name's original bytes.
  Ref bytes = Ref::steal(PyUnicode_EncodeFSDefault(path));
  if (bytes) {
    out.assign(PyBytes_AS_STRING(bytes.get()), static_cast<size_t>(PyBytes_GET_SIZE(bytes.get())));
  } else {
    // Only a failure to encode is treated as "not found"; any other error stays pending as it is.
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return false;
    PyErr_Clear();
  }
  // %U puts the str the caller passed into the message, not the encoded bytes.
  if (!bytes || !path_exists(out)) {
    PyErr_Format(PyExc_FileNotFoundError, "Demo file not found: %U", path);
    return false;
  }
  return true;
}

const char* const kNewNames[] = {"path", "preload"};
constexpr Signature kNewSignature = {"Demo()", kNewNames, 1, 2, 1};

// The str is built from the exact byte count, so embedded NULs survive; bytes that are not valid
// UTF-8 make it fail with the error set.
PyObject* text(const std::string& value) {
  return PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size()));
}

// An empty optional becomes None; otherwise the value becomes a float.
PyObject* optional_float(const std::optional<double>& value) {
  if (!value) Py_RETURN_NONE;
  return PyFloat_FromDouble(*value);
}

// ---- header facts ----------------------------------------------------------------------------

struct Verify {
  static constexpr Hold hold = Hold::Shared;
  static constexpr const char* where = "Demo.verify()";
  static PyObject* run(DemoSession& session) {
    // verify_demo_bytes reruns the construction check on the session's buffer, and a failure is
    // raised.
    if (auto checked = verify_demo_bytes(session); !checked) return raise(checked.error());
    Py_RETURN_TRUE;
  }
};

// What the package's calls cut a range of ticks by: (first, last, count) of the ticks the replay
// records after signon (the ticks a stat call accepts), or None when it records none.
struct RecordedTicks {
  static constexpr Hold hold = Hold::Shared;
  static constexpr const char* where = "Demo._recorded_ticks()";
  static PyObject* run(DemoSession& session) {
    // The prepared playback is fetched with the lock released; a failure is raised as a
    // SessionError.
    auto prepared = unlocked([&] { return session.playback.get(session.buffer()); });
    if (!prepared) return raise(SessionError(std::move(prepared).error()));
    const std::vector<uint32_t>& ticks = (*prepared)->stream_index.ticks;
    // A replay with no recorded ticks gives None rather than a triple.
    if (ticks.empty()) Py_RETURN_NONE;
    // Ticks are stored unsigned but compared as signed 32-bit values, so a stored 0xFFFFFFFF
    // counts as -1 and sorts before 0, not after every other tick.
    const auto signed_less = [](uint32_t a, uint32_t b) {
      return static_cast<int32_t>(a) < static_cast<int32_t>(b);
    };
    // One pass finds both ends; among equal ticks, minmax_element returns the first smallest and
    // the last largest.
    const auto [first, last] = std::minmax_element(ticks.begin(), ticks.end(), signed_less);
    // The tuple is two C ints and a Py_ssize_t, the ints carrying the same signed values used for
    // ordering.
    return Py_BuildValue("(iin)", static_cast<int>(static_cast<int32_t>(*first)),
                         static_cast<int>(static_cast<int32_t>(*last)),
                         static_cast<Py_ssize_t>(ticks.size()));
  }
};

struct PathProperty {
  static constexpr Hold hold = Hold::Shared;
  static PyObject* get(DemoSession& session) {
    // pathlib is imported on every access, and each access returns a new Path built from the
    // stored bytes.
    Ref pathlib = Ref::steal(PyImport_ImportModule("pathlib"));
    if (!pathlib) return nullptr;
    // Decoded as it was encoded, so the path object names the file the Demo was opened from.
    Ref path = Ref::steal(PyUnicode_DecodeFSDefaultAndSize(
        session.path.data(), static_cast<Py_ssize_t>(session.path.size())));
    if (!path) return nullptr;
    return PyObject_CallMethod(pathlib.get(), "Path", "O", path.get());
  }
};

template <auto Field>
struct IntFact {
  static constexpr Hold hold = Hold::Shared;
  // Field points to a HeaderFacts member; each instantiation turns that one field into a Python
  // int.
  static PyObject* get(DemoSession& session) { return PyLong_FromLongLong(session.facts.*Field); }
};

struct MapName {
  static constexpr Hold hold = Hold::Shared;
  static PyObject* get(DemoSession& session) { return str_from_utf8_lossy(session.facts.map_name); }
};

struct MatchId {
  static constexpr Hold hold = Hold::Shared;
  static PyObject* get(DemoSession& session) {
    // A missing match id gives None, which is distinct from a recorded 0.
    if (!session.facts.match_id) Py_RETURN_NONE;
    return PyLong_FromUnsignedLongLong(*session.facts.match_id);
  }
};

struct TotalSeconds {
  static constexpr Hold hold = Hold::Shared;
  static PyObject* get(DemoSession& session) {
    return PyFloat_FromDouble(static_cast<double>(session.facts.total_seconds));
  }
};

struct TotalClockTime {
  static constexpr Hold hold = Hold::Shared;
  static PyObject* get(DemoSession& session) {
    // The duration is cut to whole seconds before formatting, in the same way the clock
    // conversions format theirs.
    return text(clock_text(whole_seconds(static_cast<double>(session.facts.total_seconds))));
  }
};

// ---- clock conversions -----------------------------------------------------------------------

const char* const kTickNames[] = {"tick"};

// A method of one `tick` argument.
template <class Convert>
struct TickMethod {
  // The hold is exclusive, since a clock conversion may load world_ticks into the session.
  static constexpr Hold hold = Hold::Exclusive;
  static constexpr const char* where = Convert::where;
  static constexpr Signature signature = {Convert::name, kTickNames, 1, 1, 1};
  struct Args {
    int32_t tick;
  };
  // The tick is converted to int32_t; a failed conversion returns false and the call ends before
  // the hold is taken.
  static bool convert(PyObject** slots, Args& args) { return extract_i32(slots[0], "tick", args.tick); }
  static PyObject* run(DemoSession& session, Args& args) {
    // compute runs without the lock and can be stopped by Ctrl-C; an empty result means the run
    // did not complete, and it is returned as a failure.
    auto value = interruptible(
        [&](PassInterrupt* interrupt) { return Convert::compute(session, args.tick, interrupt); });
    if (!value) return nullptr;
    // A compute error inside a filled result is raised here; otherwise give turns the value into
    // its Python form.
    if (!value->ok()) return raise(value->error());
    return Convert::give(value->value());
  }
};

// This pair of converters both use tick_to_seconds and differ only in how give presents the
// seconds.
struct TickToSeconds {
  static constexpr const char* name = "tick_to_seconds()";
  static constexpr const char* where = "Demo.tick_to_seconds()";
  static constexpr auto compute = tick_to_seconds;
  static PyObject* give(double seconds) { return PyFloat_FromDouble(seconds); }
};

struct TickToClockTime {
  static constexpr const char* name = "tick_to_clock_time()";
  static constexpr const char* where = "Demo.tick_to_clock_time()";
  static constexpr auto compute = tick_to_seconds;
  static PyObject* give(double seconds) { return text(clock_text(whole_seconds(seconds))); }
};

// This pair both use tick_to_match_seconds, which can yield no value, and give turns that into
// None.
struct TickToMatchSeconds {
  static constexpr const char* name = "tick_to_match_seconds()";
  static constexpr const char* where = "Demo.tick_to_match_seconds()";
  static constexpr auto compute = tick_to_match_seconds;
  static PyObject* give(const std::optional<double>& seconds) { return optional_float(seconds); }
};

struct TickToMatchClock {
  static constexpr const char* name = "tick_to_match_clock()";
  static constexpr const char* where = "Demo.tick_to_match_clock()";
  static constexpr auto compute = tick_to_match_seconds;
  static PyObject* give(const std::optional<double>& seconds) {
    if (!seconds) Py_RETURN_NONE;
    // The sign is removed before formatting and put back in front: -12.4 seconds formats 12.4 with
    // a leading minus, so pre-game times read as a countdown. -0.0 is not below 0.0 and prints
    // without a sign.
    return text((*seconds < 0.0 ? "-" : "") + clock_text(whole_seconds(std::fabs(*seconds))));
  }
};

// A property of the pre-game length.
template <bool StartTick>
struct Pregame {
  // Exclusive, like the other getters that compute through the session with the lock released.
  static constexpr Hold hold = Hold::Exclusive;
  static PyObject* get(DemoSession& session) {
    auto pregame = interruptible(
        [&](PassInterrupt* interrupt) { return pregame_seconds(session, interrupt); });
    if (!pregame) return nullptr;
    if (!pregame->ok()) return raise(pregame->error());
    const std::optional<double> seconds = pregame->value();
    // With StartTick false, the seconds are returned as they are, None included.
    if (!StartTick) return optional_float(seconds);
    if (!seconds) Py_RETURN_NONE;
    // With StartTick true, the seconds become a tick at the header tick rate: 12.5 seconds at 64
    // ticks per second gives 800.
    return PyLong_FromLong(round_to_i32(*seconds * static_cast<double>(session.facts.tick_rate)));
  }
};

enum class Regulation { Ticks, Seconds, ClockTime };

template <Regulation Kind>
struct RegulationProperty {
  static constexpr Hold hold = Hold::Exclusive;
  static PyObject* get(DemoSession& session) {
    auto value = interruptible(
        [&](PassInterrupt* interrupt) { return regulation_clock(session, interrupt); });
    if (!value) return nullptr;
    if (!value->ok()) return raise(value->error());
    // An empty clock gives None, whichever Kind is asked for.
    if (!value->value()) Py_RETURN_NONE;
    const float seconds = *value->value();
    switch (Kind) {
      case Regulation::Ticks: {
        // The product is formed in float, rounded, then narrowed by round_to_i32: 60.5 seconds at
        // 64 ticks per second gives 3872.
        const float ticks = static_cast<float>(session.facts.tick_rate) * seconds;
        return PyLong_FromLong(round_to_i32(static_cast<double>(std::round(ticks))));
      }
      case Regulation::Seconds: return PyFloat_FromDouble(static_cast<double>(seconds));
      case Regulation::ClockTime: return text(clock_text(whole_seconds(static_cast<double>(seconds))));
    }
    // Reached only for a Kind outside the three cases.
    Py_RETURN_NONE;
  }
};

// ---- match outcome, roster, summary ----------------------------------------------------------

template <bool Tick>
struct GameOver {
  static constexpr Hold hold = Hold::Exclusive;
  static PyObject* get(DemoSession& session) {
    // The scan runs without the lock and must succeed before the recorded game-over is read from
    // the session.
    if (auto scanned = unlocked([&] { return scan_game_outcome(session); }); !scanned)
      return raise(scanned.error());
    const std::optional<GameOverRecord> game_over = recorded_game_over(session);
    if (!game_over) Py_RETURN_NONE;
    // Tick selects the game-over tick; otherwise the winning team is returned.
    return PyLong_FromLong(Tick ? game_over->tick : game_over->winning_team);
  }
};

struct Players {
  static constexpr Hold hold = Hold::Exclusive;
  static PyObject* get(DemoSession& session) {
    // Polars is imported before the frame is built, so an import failure is raised before any work
    // is done.
    if (!load_polars()) return nullptr;
    auto frame = unlocked([&] { return players_frame(session); });
    if (!frame) return raise(frame.error());
    return frame_to_polars(*frame);
  }
};

struct BannedHeroes {
  static constexpr Hold hold = Hold::Exclusive;
  static PyObject* get(DemoSession& session) {
    if (!load_polars()) return nullptr;
    if (auto scanned = unlocked([&] { return scan_game_outcome(session); }); !scanned)
      return raise(scanned.error());
    FlatMap<int64_t, std::string> names;
    // Hero names are fetched from the host only when there are bans; with none, the frame is built
    // from an empty name map.
    if (!session.outcome->banned_hero_ids.empty() && !fetch_hero_names(names)) return nullptr;
    auto frame = banned_heroes_frame(session, names);
    if (!frame) return raise(frame.error());
    return frame_to_polars(*frame);
  }
};

struct Summary {
  static constexpr Hold hold = Hold::Exclusive;
  static constexpr const char* where = "Demo.summary()";
  static PyObject* run(DemoSession& session) {
    if (!load_polars()) return nullptr;
    // All summary frames are built with the lock released, then handed to Polars one by one with
    // the lock held.
    auto frames = unlocked([&] { return summary_frames(session); });
    if (!frames) return raise(frames.error());
    Ref result = Ref::steal(PyDict_New());
    if (!result) return nullptr;
    // Names and frames share an index: frames[i] is stored under kSummaryFrameNames[i].
    for (size_t i = 0; i < summary::kSummaryFrameNames.size(); ++i) {
      Ref frame = Ref::steal(frame_to_polars((*frames)->frames[i]));
      if (!frame) return nullptr;
      const std::string key(summary::kSummaryFrameNames[i]);
      // PyDict_SetItemString takes its own reference, so the frame's Ref still drops this one; on
      // failure the partly filled dict is discarded.
      if (PyDict_SetItemString(result.get(), key.c_str(), frame.get()) < 0) return nullptr;
    }
    return result.release();
  }
};

// ---- datasets --------------------------------------------------------------------------------

// A dataset property's closure.
struct DatasetProperty {
  // The dataset that this property loads and returns.
  DatasetId id;
  std::string where;  // "Demo.kills"
};

// Every dataset property: loads its dataset on first use and hands a copy of the cached frame
// over.
PyObject* get_dataset(PyObject* self, void* closure) {
  // The closure points into the static closures vector of demo_properties, which outlives the
  // type.
  const auto* property = static_cast<const DatasetProperty*>(closure);
  const DatasetId id = property->id;
  return guarded(
      property->where, [&]() -> PyObject* {
        // Exclusive, since a first access writes the dataset cache.
        return run_on_demo(self, Hold::Exclusive, [&](DemoSession& session) -> PyObject* {
          const DatasetId ids[] = {id};
          // The load runs on every access; the frame is then copied out of the cache and handed to
          // Polars.
          if (!load_datasets(session, ids)) return nullptr;
          auto frame = take_cached_dataset(session, id);
          if (!frame) return raise(frame.error());
          return frame_to_polars(*frame);
        });
      },
      nullptr);
}

PyObject* load(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded(
      "Demo.load()", [&]() -> PyObject* {
        // Keywords are refused; dataset names come only as positional arguments.
        if (kwnames && PyTuple_GET_SIZE(kwnames) > 0) {
          PyErr_SetString(PyExc_TypeError, "load() takes no keyword arguments");
          return nullptr;
        }
        // PyVectorcall_NARGS strips the offset flag to give the real argument count.
        const Py_ssize_t count = PyVectorcall_NARGS(nargs);
        return run_on_demo(self, Hold::Exclusive, [&](DemoSession& session) -> PyObject* {
          std::vector<std::string> names(static_cast<size_t>(count));
          // Every argument is converted to str before any name is parsed, so a non-str argument is
          // reported first.
          for (Py_ssize_t i = 0; i < count; ++i)
            if (!extract_str(args[i], "datasets", names[static_cast<size_t>(i)])) return nullptr;
          std::vector<DatasetId> ids;
          for (const std::string& name : names) {
            auto id = parse_dataset_name(name);
            if (!id) return raise(id.error());
            ids.push_back(*id);
          }
          // All the requested ids go to one load, so they share its passes.
          if (!load_datasets(session, ids)) return nullptr;
          Py_RETURN_NONE;
        });
      },
      nullptr);
}

// Neither argument is used; the list holds dataset_names() in the order that call returns them.
PyObject* available_datasets(PyObject*, PyObject*) {
  return guarded(
      "Demo.available_datasets()", []() -> PyObject* {
        const std::vector<std::string_view> names = dataset_names();
        Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(names.size())));
        if (!list) return nullptr;
        for (size_t i = 0; i < names.size(); ++i) {
          PyObject* name = PyUnicode_FromStringAndSize(names[i].data(),
                                                       static_cast<Py_ssize_t>(names[i].size()));
          // A later failure releases the partly filled list through its Ref.
          if (!name) return nullptr;
          PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), name);  // steals `name`
        }
        return list.release();
      },
      nullptr);
}

// ---- the table -------------------------------------------------------------------------------

#define QUARN_FAST(function) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function))
// Each tick method goes through demo_method, so its tick argument is converted before the hold is
// taken.
#define QUARN_TICK_METHOD(body) QUARN_FAST(demo_method<TickMethod<body>>)
constexpr int kFastCall = METH_FASTCALL | METH_KEYWORDS;

// No null end entry here: demo_methods copies this table, and create_type appends the end entry.
PyMethodDef kMethods[] = {
    {"verify", demo_method_noargs<Verify>, METH_NOARGS,
     "verify($self)\n--\n\nVerify that the file is a valid demo file.\n\n"
     "Returns:\n    True if the file is a valid demo file.\n\n"
     "This is already called during construction, so it always returns True for an\n"
     "existing ``Demo``."},
    {"summary", demo_method_noargs<Summary>, METH_NOARGS, "summary($self)\n--\n\n"
     "Read the recorded ``PostMatchDetails`` message.\n"
     "\n"
     "Returns a dict of six Polars DataFrames, built once per Demo from the post-match\n"
     "details message that the game records at the end of a match, and cached:\n"
     "\n"
     "- snapshots: one row per player and recorded stats snapshot, in snapshot time order:\n"
     "  snapshot_time_s, steam_id, hero_id, damage by target type, damage taken, healing\n"
     "  and barrier, kills, deaths, assists, net worth, denies, level, lane, creep and\n"
     "  neutral kills, player damage, and gold and orbs by gold source.\n"
     "- last_hits: one row per recorded player: steam_id, hero_id, last_hits.\n"
     "- objectives: one row per recorded team objective: team_objective_id, team,\n"
     "  destroyed_time_s and first_damage_time_s (null when never destroyed or damaged),\n"
     "  creep_damage, player_damage, player_spirit_damage.\n"
     "- damage: the damage matrix, one row per dealer, source, target and sample:\n"
     "  dealer and target Steam and hero ids, source_name, is_category (a category row\n"
     "  sums other sources), stat_type, sample_time_s, damage (the amount of the interval\n"
     "  that ends at the sample), total (the recorded cumulative value), interval_start_s.\n"
     "- healing: the healing and regen rows of the damage matrix without category rows:\n"
     "  interval_start_s, interval_end_s, healer and target Steam and hero ids,\n"
     "  source_name, stat_type, amount, total; sorted by interval end, healer, target,\n"
     "  source and statistic.\n"
     "- gold_sources: one row per player, snapshot and gold source: snapshot_time_s,\n"
     "  steam_id, hero_id, source_id, source_name, gold, gold_orbs, kills, damage; sorted\n"
     "  by time, Steam ID, hero id and source id.\n"
     "\n"
     "Times are match-clock seconds. The snapshot and damage-matrix reporting periods can\n"
     "differ. Recorded totals are cumulative: do not sum them across periods. Steam IDs\n"
     "identify players across hero changes; hero ids come from the match roster. The\n"
     "tables hold no individual heals.\n"
     "\n"
     "Raises:\n"
     "    DemoMessageError: If the post-match message is absent or invalid."},
    {"tick_to_seconds", QUARN_TICK_METHOD(TickToSeconds), kFastCall,
     "tick_to_seconds($self, tick)\n--\n\nConvert a tick number to seconds elapsed, excluding paused time.\n\n"
     "Automatically loads ``world_ticks`` on first call to determine pauses."},
    {"tick_to_clock_time", QUARN_TICK_METHOD(TickToClockTime), kFastCall,
     "tick_to_clock_time($self, tick)\n--\n\nConvert a tick number to a clock time string (for example, "
     "``\"3:14\"``),\nexcluding paused time.\n\nAutomatically loads ``world_ticks`` on first call to "
     "determine pauses."},
    {"tick_to_match_seconds", QUARN_TICK_METHOD(TickToMatchSeconds), kFastCall,
     "tick_to_match_seconds($self, tick)\n--\n\nConvert a tick to on-screen match-clock seconds (``0.0`` at "
     "``game_start_tick``),\nexcluding paused time.\n\nThis is ``tick_to_seconds(tick) - pregame_seconds``. "
     "Pre-game ticks return a\nnegative value, matching the spectator clock's pre-game countdown. Returns\n"
     "``None`` when ``pregame_seconds`` is unavailable."},
    {"tick_to_match_clock", QUARN_TICK_METHOD(TickToMatchClock), kFastCall,
     "tick_to_match_clock($self, tick)\n--\n\nConvert a tick to an on-screen match-clock string (for example, "
     "``\"3:14\"``),\nexcluding paused time.\n\nPre-game ticks read as a negative clock (for example, "
     "``\"-0:12\"``), matching the\nspectator countdown. Returns ``None`` when ``pregame_seconds`` is "
     "unavailable."},
    {"available_datasets", available_datasets, METH_NOARGS | METH_STATIC,
     "available_datasets()\n--\n\nReturn the list of dataset names that can be passed to ``load()``.\n\n"
     "Each is also a property of the same name, except ``item_purchases``, which is read as\n"
     "``_item_purchases``.\n\nReturns:\n    A list of valid dataset name strings."},
    {"load", QUARN_FAST(load), kFastCall, "load($self, *datasets)\n--\n\n"
     "Load and cache one or more datasets using compatible parser passes.\n\n"
     "Already-loaded datasets are skipped. Event/entity datasets requested\n"
     "together share one filtered pass; snapshot datasets share one parallel\n"
     "keyframe-segmented pass, including when both groups are requested."},
    {"_snapshots", QUARN_FAST(demo_snapshots), kFastCall,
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
    {"_recorded_ticks", demo_method_noargs<RecordedTicks>, METH_NOARGS,
     "_recorded_ticks($self)\n--\n\n"
     "The span of the ticks the replay records after signon: (first, last, count), or None\n"
     "when it records none."},
    {"_player_positions", QUARN_FAST(demo_player_positions), kFastCall,
     "_player_positions($self, ticks)\n--\n\n"
     "Return only player positions at the selected ticks for analysis helpers."},
    {"_calculate_hero_stats", QUARN_FAST(demo_hero_stats), kFastCall,
     "_calculate_hero_stats($self, directory, ticks, *, stats, mode=\"current\", steam_ids=None, "
     "heroes=None, explain=False, strict=True)\n--\n\n"},
    {"_calculate_ability_stats", QUARN_FAST(demo_ability_stats), kFastCall,
     "_calculate_ability_stats($self, directory, ticks, *, stats, mode=\"current\", "
     "steam_ids=None, abilities=None, include_items=False, explain=False, strict=True)\n--\n\n"},
    {"_imbues", QUARN_FAST(demo_imbues), kFastCall,
     "_imbues($self, directory, ticks, *, steam_ids=None)\n--\n\n"},
    {"_hero_stat_frames", QUARN_FAST(demo_hero_stat_frames), kFastCall,
     "_hero_stat_frames($self, directory, ticks, *, stats, mode=\"current\", steam_ids=None, "
     "heroes=None, explain=False, strict=True)\n--\n\n"
     "The rows of ``_calculate_hero_stats`` as two DataFrames: (values, contributions).\n\n"
     "No ticks or no stats give both frames with every column and no row."},
    {"_ability_stat_frames", QUARN_FAST(demo_ability_stat_frames), kFastCall,
     "_ability_stat_frames($self, directory, ticks, *, stats, mode=\"current\", "
     "steam_ids=None, abilities=None, include_items=False, explain=False, strict=True)\n--\n\n"
     "The rows of ``_calculate_ability_stats`` as two DataFrames: (values, contributions).\n\n"
     "No ticks or no stats give both frames with every column and no row."},
    {"_imbue_frames", QUARN_FAST(demo_imbue_frames), kFastCall,
     "_imbue_frames($self, directory, ticks, *, steam_ids=None)\n--\n\n"
     "The rows of ``_imbues`` as two DataFrames: (bindings, effects).\n\n"
     "No ticks give both frames with every column and no row."},
    {"_player_states", QUARN_FAST(demo_player_states), kFastCall,
     "_player_states($self, directory, *, ticks=None, steam_ids=None)\n--\n\n"},
};

// A property's closure: its qualified name, which a MemoryError names.
#define QUARN_WHERE(name) const_cast<char*>("Demo." name)

// Before the datasets, whose properties the dataset table gives.
PyGetSetDef kFactProperties[] = {
    {"path", demo_getter<PathProperty>, nullptr, "The path to the demo file.", QUARN_WHERE("path")},
    {"total_ticks", demo_getter<IntFact<&HeaderFacts::total_ticks>>, nullptr,
     "The total number of ticks in the demo.", QUARN_WHERE("total_ticks")},
    {"total_seconds", demo_getter<TotalSeconds>, nullptr,
     "The total duration of the demo in seconds.", QUARN_WHERE("total_seconds")},
    {"build", demo_getter<IntFact<&HeaderFacts::build>>, nullptr,
     "The build number of the game that recorded the demo.", QUARN_WHERE("build")},
    {"map_name", demo_getter<MapName>, nullptr,
     "The name of the map the demo was recorded on.", QUARN_WHERE("map_name")},
    {"match_id", demo_getter<MatchId>, nullptr,
     "The match ID for this demo, or ``None`` if the demo does not carry one.\n"
     "\n"
     "A demo whose game rules carry no 64-bit match ID gives ``None``; one that\n"
     "records the ID as 0 (no match, as in both of quarn's sample replays) gives 0.",
     QUARN_WHERE("match_id")},
    {"game_mode", demo_getter<IntFact<&HeaderFacts::game_mode>>, nullptr,
     "The game mode ID for this demo.\n\nUse ``game_mode_names()`` to resolve IDs to names.",
     QUARN_WHERE("game_mode")},
    {"tick_rate", demo_getter<IntFact<&HeaderFacts::tick_rate>>, nullptr,
     "The tick rate of the demo (ticks per second).", QUARN_WHERE("tick_rate")},
    {"total_clock_time", demo_getter<TotalClockTime>, nullptr,
     "The total duration of the demo as a formatted string (for example, \"12:34\").",
     QUARN_WHERE("total_clock_time")},
    {"pregame_seconds", demo_getter<Pregame<false>>, nullptr,
     "The pre-game lobby duration in seconds.\n\n"
     "The demo starts recording during the pre-game, so tick 0 leads the on-screen\n"
     "match clock (which only reaches ``0:00`` when the barrier drops and the game\n"
     "begins) by this amount. ``tick_to_seconds`` counts from the recording start, so\n"
     "``on-screen match clock = tick_to_seconds - pregame_seconds`` (see\n"
     "``tick_to_match_seconds`` / ``tick_to_match_clock``).\n\n"
     "Derived from the game's own replicated clock, not a heuristic:\n"
     "``tick_to_seconds(game_over_tick) - m_flMatchClockAtLastUpdate`` read at game\n"
     "over. The match clock excludes both the pre-game and paused time, and so does\n"
     "``tick_to_seconds``, so the difference is a constant, pause-independent offset.\n\n"
     "Returns ``None`` when the demo has no game-over event, does not replicate the\n"
     "match clock (older builds), or does not start in the pre-game. A recording that\n"
     "begins after the barrier drop (a spectator join or a clipped replay) has no\n"
     "pre-game on its timeline, so tick 0 is not the match origin and the offset is\n"
     "negative. The offset is undeterminable in each case.", QUARN_WHERE("pregame_seconds")},
    {"game_start_tick", demo_getter<Pregame<true>>, nullptr,
     "The tick at which the on-screen match clock reaches ``0:00`` \u2014 the game begins\n"
     "and the barrier drops, ending the pre-game lobby. The counterpart to\n"
     "``game_over_tick``.\n\n"
     "The pre-game is never paused, so this is ``round(pregame_seconds * tick_rate)``.\n"
     "Returns ``None`` when ``pregame_seconds`` is unavailable.", QUARN_WHERE("game_start_tick")},
    {"players", demo_getter<Players>, nullptr, "Get player information as a Polars DataFrame.\n\n"
     "Returns a DataFrame with columns:\n"
     "- player_name: The player's display name\n"
     "- steam_id: The player's Steam ID\n"
     "- hero_id: The player's hero ID\n"
     "- team_num: The player's raw team number\n"
     "- start_lane: The player's original lane color\n"
     "  (1=yellow, 3=green, 4=blue, 6=purple, 0=none; from the `CMsgLaneColor` proto enum)\n"
     "- rank: The player's packed competitive display rank (0 means unranked,\n"
     "  calibrating, or unavailable)", QUARN_WHERE("players")},
    {"banned_heroes", demo_getter<BannedHeroes>, nullptr,
     "Heroes banned from this match as a Polars DataFrame.\n\n"
     "Returns a DataFrame with columns:\n"
     "- hero_id: The banned hero's ID (joins to ``players.hero_id``)\n"
     "- hero_name: The resolved hero name, or ``\"HERO_NOT_FOUND\"`` for an ID\n"
     "  absent from the selected quarn-data catalog\n\n"
     "Read the ``BannedHeroes`` user message. The server can send this\n"
     "message once before the match starts. The message contains only hero\n"
     "IDs. It does not contain the team, banning player, or draft order.\n"
     "Therefore, Quarn cannot build a draft.\n\n"
     "An empty DataFrame means that the demo contains no ban data. It does not\n"
     "prove that the match had no bans. The demo cannot distinguish a match\n"
     "without bans from a server build that did not send the message.",
     QUARN_WHERE("banned_heroes")},
};

// After the datasets.
PyGetSetDef kOutcomeProperties[] = {
    {"winning_team_num", demo_getter<GameOver<false>>, nullptr,
     "The team number of the winning team.\n\n"
     "Uses the cached ``k_EUserMsg_GameOver`` event, or scans for it if needed.\n"
     "Returns ``None`` if no game over event was found.", QUARN_WHERE("winning_team_num")},
    {"game_over_tick", demo_getter<GameOver<true>>, nullptr, "The tick when the game ended.\n\n"
     "Uses the cached ``k_EUserMsg_GameOver`` event, or scans for it if needed.\n"
     "Returns ``None`` if no game over event was found.", QUARN_WHERE("game_over_tick")},
    {"regulation_ticks", demo_getter<RegulationProperty<Regulation::Ticks>>, nullptr,
     "The number of match-clock ticks at game over.\n\n"
     "Uses the replicated HUD match clock. This excludes pregame, pauses, and\n"
     "post-game time. Old demos that omit the clock or set it to zero use\n"
     "active demo ticks as a fallback. The fallback excludes pauses and\n"
     "post-game time, but it can include pregame recording time. Therefore,\n"
     "it might not match the HUD clock exactly.\n\n"
     "Returns ``None`` if no game-over event was found.", QUARN_WHERE("regulation_ticks")},
    {"regulation_seconds", demo_getter<RegulationProperty<Regulation::Seconds>>, nullptr,
     "The HUD match-clock value at game over, in seconds.\n\n"
     "This excludes pregame, pauses, and post-game time. Old demos that omit\n"
     "the clock or set it to zero use active demo ticks as a fallback. The\n"
     "fallback excludes pauses and post-game time, but it can include pregame\n"
     "recording time. Therefore, it might not match the HUD clock exactly.\n\n"
     "Returns ``None`` if no game-over event was found.", QUARN_WHERE("regulation_seconds")},
    {"regulation_clock_time", demo_getter<RegulationProperty<Regulation::ClockTime>>, nullptr,
     "The match-clock value at game over (for example, ``\"32:45\"``).\n\n"
     "This is the formatted counterpart to ``regulation_seconds``.\n\n"
     "Returns ``None`` if no game-over event was found.", QUARN_WHERE("regulation_clock_time")},
};

}  // namespace

// The object is allocated only after binding, the path checks, the Polars import, the session open
// and any preload have all succeeded, so a failure leaves no half-built Demo.
PyObject* demo_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded(
      "Demo()", [&]() -> PyObject* {
        // slots[1] is null when preload is not passed.
        PyObject* slots[2];
        if (!bind_arguments(kNewSignature, args, kwargs, slots)) return nullptr;
        // Only a str path is accepted; the cast error gets the argument name path attached.
        if (!PyUnicode_Check(slots[0])) {
          raise_cast_error(slots[0], "str");
          wrap_argument_error("path");
          return nullptr;
        }
        bool preload = true;
        if (slots[1] && !extract_bool(slots[1], "preload", preload)) return nullptr;
        std::string path;
        if (!existing_path_bytes(slots[0], path)) return nullptr;
        // Polars maps its own library as it is imported: under a memory limit it must be in before
        // the replay's bytes take the room, or its import fails inside a later call, where nothing
        // can say so as a MemoryError (or its allocator ends the process).
        if (!load_polars()) return nullptr;
        // A large replay takes seconds to read: without the lock, and Ctrl-C stops it.
        auto opened = interruptible(
            [&](PassInterrupt* interrupt) { return open_demo_session(std::move(path), interrupt); });
        // An empty result is returned as a failure as it stands; a session open error inside a
        // filled result is raised.
        if (!opened) return nullptr;
        if (!opened->ok()) return raise(opened->error());
        std::unique_ptr<DemoSession> session = std::move(*opened).value();
        // PRELOAD_DATASETS is loaded before the object exists, so a load failure discards the
        // session along with it.
        if (preload && !load_datasets(*session, PRELOAD_DATASETS)) return nullptr;

        PyObject* object = type->tp_alloc(type, 0);
        if (!object) return nullptr;
        auto* demo = reinterpret_cast<DemoObject*>(object);
        // The object owns the session from here, and demo_dealloc deletes it; a borrow of 0 marks
        // the object as free.
        demo->session = session.release();
        demo->borrow.store(0);
        return object;
      },
      nullptr);
}

PyObject* demo_text(PyObject* self) {
  return guarded(
      "the text of a Demo", [&]() -> PyObject* {
        // A shared hold, since the text only reads the session.
        return run_on_demo(self, Hold::Shared, [](DemoSession& session) {
          return str_from_utf8_lossy(session_text(session));
        });
      },
      nullptr);
}

// A copy of kMethods, without the end entry that create_type appends.
std::vector<PyMethodDef> demo_methods() { return {std::begin(kMethods), std::end(kMethods)}; }

// The order is the fact properties, then one property per dataset in dataset_table order, then the
// outcome properties.
std::vector<PyGetSetDef> demo_properties() {
  // The dataset properties' names, docstrings and closures are made here, once, and outlive the
  // type.
  static std::vector<std::string> names, docs;
  // closures is filled completely before any pointer into it is taken, so &closures[i] keeps
  // pointing at the same element.
  static std::vector<DatasetProperty> closures;
  std::vector<PyGetSetDef> properties(std::begin(kFactProperties), std::end(kFactProperties));
  const std::span<const DatasetSpec> datasets = dataset_table();
  // The guard fills names, docs and closures on the first call only; later calls reuse them.
  if (names.empty())
    for (const DatasetSpec& spec : datasets) {
      names.push_back(property_name(spec));
      docs.push_back(property_doc(spec));
      closures.push_back({spec.id, "Demo." + names.back()});
    }
  // names, docs and closures share their index with dataset_table().
  for (size_t i = 0; i < datasets.size(); ++i)
    properties.push_back({names[i].c_str(), get_dataset, nullptr, docs[i].c_str(), &closures[i]});
  // The outcome properties come after the datasets.
  properties.insert(properties.end(), std::begin(kOutcomeProperties), std::end(kOutcomeProperties));
  return properties;
}

}  // namespace quarn::py
