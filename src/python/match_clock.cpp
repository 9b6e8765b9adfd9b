// Tick to clock conversions without paused time, and the match clock at game over.
#include <cmath>

#include "core/datasets/dataset_table.h"
#include "core/match/clock_math.h"
#include "python/dataset_access.h"
#include "python/demo.h"
#include "python/match_outcome.h"

namespace quarn::py {

namespace {

using Seconds = Result<std::optional<double>, PyError>;

// Fills `paused_ticks` from the world_ticks frame, loading it on first need.
std::optional<PyError> pause_ticks(DemoRecord& record) {
  // The pause list is computed once per record; later calls return at once without touching
  // world_ticks.
  if (record.paused_ticks) return std::nullopt;
  // world_ticks is loaded only when its cache slot is empty.
  if (!record.dataset_cache[static_cast<size_t>(DatasetId::WorldTicks)]) {
    const DatasetId ids[] = {DatasetId::WorldTicks};
    if (auto error = ensure_datasets_loaded(record, ids)) return error;
  }
  auto frame = take_cached_dataset(record, DatasetId::WorldTicks);
  if (!frame) return std::move(frame).error();
  const frame::Column* ticks = frame->find("tick");
  const frame::Column* paused = frame->find("is_paused");
  // Every shape failure is an InvalidDemo error carrying the same "Failed to read pause state: "
  // prefix.
  const auto failure = [](const std::string& reason) {
    return invalid_demo("Failed to read pause state: " + reason);
  };
  // Both columns are checked for presence and type before value<int32_t> and bool_value read them.
  if (!ticks) return failure("column 'tick' not found");
  if (ticks->type != frame::DataType::Int32) return failure("column 'tick' is not of type Int32");
  if (!paused) return failure("column 'is_paused' not found");
  if (paused->type != frame::DataType::Boolean) return failure("column 'is_paused' is not of type Boolean");
  std::vector<int32_t> list;
  // Only rows whose tick and flag are both valid and whose flag is true are kept, in row order. A
  // demo with no pause leaves an empty list, which still counts as computed.
  for (int64_t row = 0; row < ticks->length; ++row)
    if (ticks->is_valid(row) && paused->is_valid(row) && paused->bool_value(row))
      list.push_back(ticks->value<int32_t>(row));
  record.paused_ticks = std::move(list);
  return std::nullopt;
}

// Empty until pause_ticks has filled the list, so each caller runs pause_ticks first.
std::span<const int32_t> paused_of(const DemoRecord& record) {
  return record.paused_ticks ? std::span<const int32_t>(*record.paused_ticks) : std::span<const int32_t>();
}

// Reads the replicated clock at the game-over tick once per record, after scan_game_outcome has
// looked for the game over.
std::optional<PyError> match_clock_at_last_update(DemoRecord& record) {
  if (record.match_clock_read) return std::nullopt;
  if (auto error = scan_game_outcome(record)) return error;
  std::optional<float> clock;
  if (const std::optional<GameOverRecord> game_over = recorded_game_over(record)) {
    auto read = match_clock_at(record, game_over->tick);
    if (!read) return std::move(read).error();
    // Only a finite, positive reading is kept. Zero, NaN or a negative value leaves the clock
    // absent, which sends regulation_clock to its tick fallback.
    if (*read && std::isfinite(**read) && **read > 0.0f) clock = **read;
  }
  record.match_clock_at_game_over = clock;
  // Set even when the clock is absent, so the scan is not repeated. An error returns before this
  // line, so the next call tries again.
  record.match_clock_read = true;
  return std::nullopt;
}

// The offset is active_seconds at the game-over tick minus the clock read there; for example, 2000
// minus 1850 gives 150 seconds.
Seconds pregame_offset(DemoRecord& record) {
  // Checked first, so a demo without a tick rate never scans for the game over.
  if (record.tick_rate == 0) return std::optional<double>();
  if (auto error = match_clock_at_last_update(record)) return make_err(std::move(*error));
  const std::optional<GameOverRecord> game_over = recorded_game_over(record);
  if (!game_over || !record.match_clock_at_game_over) return std::optional<double>();
  // Pauses are loaded only after both a game over and a kept clock were found, so a demo lacking
  // either never loads world_ticks here.
  if (auto error = pause_ticks(record)) return make_err(std::move(*error));
  const double value = active_seconds(paused_of(record), game_over->tick, record.tick_rate) -
                       static_cast<double>(*record.match_clock_at_game_over);
  if (value < 0.0) return std::optional<double>();
  return std::optional<double>(value);
}

// An error or a None offset passes straight through. Otherwise, with an offset of 150 seconds, a
// tick at 100 active seconds gives -50, a pre-game tick.
Seconds match_clock_seconds(DemoRecord& record, int32_t tick) {
  auto pregame = pregame_offset(record);
  if (!pregame || !*pregame) return pregame;
  if (auto error = pause_ticks(record)) return make_err(std::move(*error));
  return std::optional<double>(active_seconds(paused_of(record), tick, record.tick_rate) - **pregame);
}

// The replicated clock wins when it was kept. Otherwise the fallback divides the ticks up to game
// over, minus paused_before's count and floored at zero, by the tick rate. For example, game over
// at 120000 with 6000 paused before it, at 60 ticks per second, gives 114000 / 60 = 1900 seconds.
Result<std::optional<float>, PyError> regulation_clock(DemoRecord& record) {
  // As in pregame_offset, a zero tick rate returns None before any scan, which the fallback's
  // division also depends on.
  if (record.tick_rate == 0) return std::optional<float>();
  if (auto error = match_clock_at_last_update(record)) return make_err(std::move(*error));
  if (record.match_clock_at_game_over) return record.match_clock_at_game_over;
  const std::optional<GameOverRecord> game_over = recorded_game_over(record);
  if (!game_over) return std::optional<float>();
  if (auto error = pause_ticks(record)) return make_err(std::move(*error));
  const int32_t g = game_over->tick;
  // The subtraction is done in int64 and clamped at zero, so a paused count above the game-over
  // tick yields 0 rather than a negative clock.
  const int64_t active = std::max<int64_t>(int64_t{g} - paused_before(paused_of(record), g), 0);
  return std::optional<float>(static_cast<float>(active) / static_cast<float>(record.tick_rate));
}

// Sets the error and returns null, so a getter or method can end with return raise(...).
PyObject* raise(const PyError& error) {
  error.raise();
  return nullptr;
}

// Gives None when the value is absent; Py_RETURN_NONE also supplies the new reference the caller
// expects.
PyObject* optional_float(const std::optional<double>& value) {
  if (!value) Py_RETURN_NONE;
  return PyFloat_FromDouble(*value);
}

// Built from the length, so the text needs no terminator.
PyObject* text(const std::string& value) { return PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size())); }

// The parameter list shared by the four tick methods.
const char* const kTickNames[] = {"tick"};

// A method of one `tick` argument.
template <class Convert>
struct TickMethod {
  // Exclusive because the conversions may write the record's cached pause list or game-over clock.
  static constexpr Hold hold = Hold::Exclusive;
  static constexpr Signature signature = {Convert::name, kTickNames, 1, 1, 1};
  struct Args {
    int32_t tick;
  };
  static bool convert(PyObject** slots, Args& args) { return extract_i32(slots[0], "tick", args.tick); }
  static PyObject* run(DemoRecord& record, Args& args) { return Convert::run(record, args.tick); }
};

Result<double, PyError> seconds_at(DemoRecord& record, int32_t tick) {
  // A zero tick rate gives 0.0 seconds rather than None, unlike the match-clock conversions.
  if (record.tick_rate == 0) return 0.0;
  if (auto error = pause_ticks(record)) return make_err(std::move(*error));
  return active_seconds(paused_of(record), tick, record.tick_rate);
}

struct TickToSeconds {
  // This name, parentheses included, becomes the name in TickMethod's signature.
  static constexpr const char* name = "tick_to_seconds()";
  static PyObject* run(DemoRecord& record, int32_t tick) {
    auto seconds = seconds_at(record, tick);
    if (!seconds) return raise(seconds.error());
    return PyFloat_FromDouble(*seconds);
  }
};

struct TickToClockTime {
  static constexpr const char* name = "tick_to_clock_time()";
  static PyObject* run(DemoRecord& record, int32_t tick) {
    auto seconds = seconds_at(record, tick);
    if (!seconds) return raise(seconds.error());
    return text(clock_text(whole_seconds(*seconds)));
  }
};

struct TickToMatchSeconds {
  static constexpr const char* name = "tick_to_match_seconds()";
  static PyObject* run(DemoRecord& record, int32_t tick) {
    auto seconds = match_clock_seconds(record, tick);
    if (!seconds) return raise(seconds.error());
    return optional_float(*seconds);
  }
};

struct TickToMatchClock {
  static constexpr const char* name = "tick_to_match_clock()";
  static PyObject* run(DemoRecord& record, int32_t tick) {
    auto seconds = match_clock_seconds(record, tick);
    if (!seconds) return raise(seconds.error());
    if (!*seconds) Py_RETURN_NONE;
    const double m = **seconds;
    // The sign is written separately and the magnitude formatted, so -12.4 seconds becomes "-"
    // followed by the clock text of whole_seconds(12.4).
    return text((m < 0.0 ? "-" : "") + clock_text(whole_seconds(std::fabs(m))));
  }
};

struct PregameSeconds {
  static constexpr Hold hold = Hold::Exclusive;
  static PyObject* get(DemoRecord& record) {
    auto pregame = pregame_offset(record);
    if (!pregame) return raise(pregame.error());
    return optional_float(*pregame);
  }
};

struct GameStartTick {
  static constexpr Hold hold = Hold::Exclusive;
  static PyObject* get(DemoRecord& record) {
    auto pregame = pregame_offset(record);
    if (!pregame) return raise(pregame.error());
    if (!*pregame) Py_RETURN_NONE;
    // Following the docstring, the offset times the tick rate, rounded, is the tick; for example,
    // 150 seconds at 60 ticks per second gives 9000.
    return PyLong_FromLong(round_to_i32(**pregame * static_cast<double>(record.tick_rate)));
  }
};

struct TotalClockTime {
  // Shared because it only reads total_seconds and writes nothing.
  static constexpr Hold hold = Hold::Shared;
  static PyObject* get(DemoRecord& record) {
    return text(clock_text(whole_seconds(static_cast<double>(record.total_seconds))));
  }
};

enum class Regulation { Ticks, Seconds, ClockTime };

template <Regulation Kind>
struct RegulationProperty {
  static constexpr Hold hold = Hold::Exclusive;
  static PyObject* get(DemoRecord& record) {
    auto value = regulation_clock(record);
    if (!value) return raise(value.error());
    if (!*value) Py_RETURN_NONE;
    const float seconds = **value;
    switch (Kind) {
      case Regulation::Ticks: {
        const float ticks = static_cast<float>(record.tick_rate) * seconds;
        // Seconds times the tick rate is computed in float and rounded before narrowing; for
        // example, 1900.5 seconds at 60 ticks per second gives 114030.
        return PyLong_FromLong(round_to_i32(static_cast<double>(std::round(ticks))));
      }
      case Regulation::Seconds:
        return PyFloat_FromDouble(static_cast<double>(seconds));
      case Regulation::ClockTime:
        return text(clock_text(whole_seconds(static_cast<double>(seconds))));
    }
    // Reached only by a Regulation value outside the three cases.
    Py_RETURN_NONE;
  }
};

// The cast goes through void* because demo_method's real signature is the fastcall-with-keywords
// one that the flags declare.
#define QUARN_TICK_METHOD(body) \
  reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(demo_method<TickMethod<body>>))

// Each entry instantiates TickMethod with a body that supplies its name and run.
PyMethodDef methods[] = {
    {"tick_to_seconds", QUARN_TICK_METHOD(TickToSeconds), METH_FASTCALL | METH_KEYWORDS,
     "tick_to_seconds($self, tick)\n--\n\nConvert a tick number to seconds elapsed, excluding paused time.\n\n"
     "Automatically loads ``world_ticks`` on first call to determine pauses."},
    {"tick_to_clock_time", QUARN_TICK_METHOD(TickToClockTime), METH_FASTCALL | METH_KEYWORDS,
     "tick_to_clock_time($self, tick)\n--\n\nConvert a tick number to a clock time string (for example, "
     "``\"03:14\"``),\nexcluding paused time.\n\nAutomatically loads ``world_ticks`` on first call to "
     "determine pauses."},
    {"tick_to_match_seconds", QUARN_TICK_METHOD(TickToMatchSeconds), METH_FASTCALL | METH_KEYWORDS,
     "tick_to_match_seconds($self, tick)\n--\n\nConvert a tick to on-screen match-clock seconds (``0.0`` at "
     "``game_start_tick``),\nexcluding paused time.\n\nThis is ``tick_to_seconds(tick) - pregame_seconds``. "
     "Pre-game ticks return a\nnegative value, matching the spectator clock's pre-game countdown. Returns\n"
     "``None`` when ``pregame_seconds`` is unavailable."},
    {"tick_to_match_clock", QUARN_TICK_METHOD(TickToMatchClock), METH_FASTCALL | METH_KEYWORDS,
     "tick_to_match_clock($self, tick)\n--\n\nConvert a tick to an on-screen match-clock string (for example, "
     "``\"03:14\"``),\nexcluding paused time.\n\nPre-game ticks read as a negative clock (for example, "
     "``\"-0:12\"``), matching the\nspectator countdown. Returns ``None`` when ``pregame_seconds`` is "
     "unavailable."},
    {nullptr, nullptr, 0, nullptr},
};

// pregame_seconds and game_start_tick both go through pregame_offset, so reading either one fills
// the clock and pause caches for the other and for the match-clock methods.
PyGetSetDef properties[] = {
    {"total_clock_time", demo_getter<TotalClockTime>, nullptr,
     "The total duration of the demo as a formatted string (for example, \"12:34\").", nullptr},
    {"pregame_seconds", demo_getter<PregameSeconds>, nullptr,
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
     "negative. The offset is undeterminable in each case.",
     nullptr},
    {"game_start_tick", demo_getter<GameStartTick>, nullptr,
     "The tick at which the on-screen match clock reaches ``0:00`` \u2014 the game begins\n"
     "and the barrier drops, ending the pre-game lobby. The counterpart to\n"
     "``game_over_tick``.\n\n"
     "The pre-game is never paused, so this is ``round(pregame_seconds * tick_rate)``.\n"
     "Returns ``None`` when ``pregame_seconds`` is unavailable.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

QUARN_DEMO_MEMBERS(40, methods, properties);

// Registered with the dataset properties, after them.
PyGetSetDef regulation_properties[] = {
    {"regulation_ticks", demo_getter<RegulationProperty<Regulation::Ticks>>, nullptr,
     "The number of match-clock ticks at game over.\n\n"
     "Uses the replicated HUD match clock. This excludes pregame, pauses, and\n"
     "post-game time. Old demos that omit the clock or set it to zero use\n"
     "active demo ticks as a fallback. The fallback excludes pauses and\n"
     "post-game time, but it can include pregame recording time. Therefore,\n"
     "it might not match the HUD clock exactly.\n\n"
     "Returns ``None`` if no game-over event was found.",
     nullptr},
    {"regulation_seconds", demo_getter<RegulationProperty<Regulation::Seconds>>, nullptr,
     "The HUD match-clock value at game over, in seconds.\n\n"
     "This excludes pregame, pauses, and post-game time. Old demos that omit\n"
     "the clock or set it to zero use active demo ticks as a fallback. The\n"
     "fallback excludes pauses and post-game time, but it can include pregame\n"
     "recording time. Therefore, it might not match the HUD clock exactly.\n\n"
     "Returns ``None`` if no game-over event was found.",
     nullptr},
    {"regulation_clock_time", demo_getter<RegulationProperty<Regulation::ClockTime>>, nullptr,
     "The match-clock value at game over (for example, ``\"32:45\"``).\n\n"
     "This is the formatted counterpart to ``regulation_seconds``.\n\n"
     "Returns ``None`` if no game-over event was found.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

QUARN_DEMO_MEMBERS(81, nullptr, regulation_properties);

}  // namespace

}  // namespace quarn::py
