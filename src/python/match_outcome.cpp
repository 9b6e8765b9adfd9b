/*
 * Fills and caches, per DemoRecord, the match outcome and the players frame, and exposes them as
 * read-only Demo properties. scan_game_outcome stores the outcome only when the scan succeeds, and
 * every getter that needs it calls it first, so the first reader pays for the scan and later
 * readers reuse the result. cached_players_frame uses that outcome to choose the roster tick,
 * plays back to it and keeps the frame in the record. The players and banned_heroes getters
 * release the interpreter lock around the native work and take it back before raising or building
 * Python objects.
 */
#include "python/match_outcome.h"

#include "core/frame/utf8.h"
#include "demo_format/flat_map.h"
#include "python/demo.h"
#include "python/error_mapping.h"
#include "python/frame_handover.h"

namespace quarn::py {

std::optional<PyError> scan_game_outcome(DemoRecord& record) {
  // An outcome that is already present, from a loader pass or an earlier scan, ends the call at
  // once. The outcome is assigned only after a successful scan, so a failed scan is tried again on
  // the next call.
  if (record.outcome) return std::nullopt;
  auto scanned = scan_match_outcome(record.source.mapping.bytes());
  if (!scanned) return to_python_error(scanned.error());
  record.outcome = std::move(scanned).value();
  return std::nullopt;
}

std::optional<GameOverRecord> recorded_game_over(const DemoRecord& record) {
  // Gives none both before the outcome is filled and when the filled outcome holds no game over,
  // so callers cannot tell the two cases apart from this result.
  return record.outcome ? record.outcome->game_over : std::nullopt;
}

Result<frame::Frame, PyError> build_players_frame(std::span<const RosterRow> rows) {
  frame::StringBuilder names;
  frame::UInt64Builder steam_ids;
  frame::Int64Builder hero_ids, teams, lanes, ranks;
  // Each row appends exactly one value to each of the six builders, so every column has
  // rows.size() entries; an empty span yields a frame of height zero.
  for (const RosterRow& row : rows) {
    // Names are raw bytes from the replay: invalid UTF-8 becomes U+FFFD, as Python would show it.
    names.append(frame::valid_utf8(row.player_name));
    steam_ids.append(row.steam_id);
    hero_ids.append(row.hero_id);
    teams.append(row.team_num);
    lanes.append(row.start_lane);
    ranks.append(row.rank);
  }
  auto frame = frame::Frame::make({{"player_name", names.finish()},
                                   {"steam_id", steam_ids.finish()},
                                   {"hero_id", hero_ids.finish()},
                                   {"team_num", teams.finish()},
                                   {"start_lane", lanes.finish()},
                                   {"rank", ranks.finish()}});
  // A failure of Frame::make becomes an invalid-demo error that carries its message.
  if (!frame) return make_err(invalid_demo("Failed to create DataFrame: " + frame.error().message));
  return std::move(frame).value();
}

Result<frame::Frame, PyError> cached_players_frame(DemoRecord& record) {
  // Only a successful build is stored, so after a failure the next call starts over; a hit returns
  // a copy of the stored frame.
  if (record.players_frame) return *record.players_frame;
  std::optional<PyError> scan_error;
  {
    // The scan runs without the interpreter lock; its error is kept and turned into the result
    // only after the lock is back.
    GilRelease released;
    scan_error = scan_game_outcome(record);
  }
  if (scan_error) return make_err(std::move(*scan_error));
  const std::optional<GameOverRecord> game_over = recorded_game_over(record);
  // The roster is read at the game-over tick, or at the last tick when no game over was recorded.
  // Example: a game over at tick 90000 in a demo of 92000 ticks reads tick 90000.
  const int32_t roster_tick = game_over ? game_over->tick : record.total_ticks;
  std::optional<Result<frame::Frame, PyError>> roster;
  {
    GilRelease released;
    roster.emplace(player_roster_at(record, roster_tick));
    // If the game-over tick yields no players, the roster is read again at the last tick. In the
    // example above, zero rows at 90000 lead to a second playback at 92000. With no game over the
    // two ticks are equal, so there is no retry.
    if (roster->ok() && (*roster)->height() == 0 && roster_tick != record.total_ticks)
      roster.emplace(player_roster_at(record, record.total_ticks));
  }
  if (!roster->ok()) return make_err(std::move(*roster).error());
  record.players_frame = std::move(*roster).value();
  return *record.players_frame;
}

namespace {

// Raises the error and gives null, so bodies can end with `return raise(...)`.
PyObject* raise(const PyError& error) {
  error.raise();
  return nullptr;
}

struct Players {
  static constexpr Hold hold = Hold::Exclusive;
  static PyObject* get(DemoRecord& record) {
    // Returns the cached or freshly built roster as a Polars frame, or raises the scan or build
    // error.
    auto frame = cached_players_frame(record);
    if (!frame) return raise(frame.error());
    return frame_to_polars(*frame);
  }
};

// hero id to name from `quarn.hero_names()`; false with the Python error pending.
bool hero_names(FlatMap<int64_t, std::string>& out) {
  // Each failing step returns false and leaves set the Python error from the call that failed.
  Ref package = Ref::steal(PyImport_ImportModule("quarn"));
  if (!package) return false;
  Ref function = Ref::steal(PyObject_GetAttrString(package.get(), "hero_names"));
  if (!function) return false;
  Ref names = Ref::steal(PyObject_CallNoArgs(function.get()));
  if (!names) return false;
  // PyDict_Check accepts a dict or a subclass of it; any other object raises a cast error that
  // names dict.
  if (!PyDict_Check(names.get())) {
    raise_cast_error(names.get(), "dict");
    return false;
  }
  // A snapshot of the items: converting a key may run Python code that changes the dict, which
  // must not free the key or value being converted.
  Ref items = Ref::steal(PyDict_Items(names.get()));
  if (!items) return false;
  // The snapshot list is separate from the dict, so its size stays fixed while the loop runs.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    PyObject* item = PyList_GET_ITEM(items.get(), i);  // borrowed from the snapshot
    PyObject* key = PyTuple_GET_ITEM(item, 0);
    PyObject* value = PyTuple_GET_ITEM(item, 1);
    const long long id = PyLong_AsLongLong(key);
    // PyLong_AsLongLong returns -1 both for a real -1 and on failure, so the loop ends only on -1
    // with a pending error; a non-int key or an out-of-range int fails here.
    if (id == -1 && PyErr_Occurred()) return false;
    if (!PyUnicode_Check(value)) {
      raise_cast_error(value, "str");
      return false;
    }
    Py_ssize_t size = 0;
    // The UTF-8 buffer belongs to the str, which the snapshot keeps alive, and it is copied into
    // the map before the next item. A str that cannot be encoded gives null.
    const char* text = PyUnicode_AsUTF8AndSize(value, &size);
    if (!text) return false;
    // A later item whose key converts to the same id replaces the earlier name.
    out.insert_or_assign(id, std::string(text, static_cast<size_t>(size)));
  }
  return true;
}

struct BannedHeroes {
  static constexpr Hold hold = Hold::Exclusive;
  static PyObject* get(DemoRecord& record) {
    std::optional<PyError> scan_error;
    {
      GilRelease released;
      scan_error = scan_game_outcome(record);
    }
    if (scan_error) return raise(*scan_error);
    // A successful scan leaves the outcome filled, so this dereference has a value.
    const std::vector<uint32_t>& ids = record.outcome->banned_hero_ids;
    FlatMap<int64_t, std::string> names;
    // The package is imported only when at least one id is banned, so an empty list gives an empty
    // two-column frame without calling Python. On failure the getter returns null with the error
    // from hero_names pending.
    if (!ids.empty() && !hero_names(names)) return nullptr;
    frame::Int64Builder hero_ids;
    frame::StringBuilder hero_names_column;
    for (uint32_t id : ids) {
      hero_ids.append(int64_t{id});
      auto found = names.find(int64_t{id});
      // An id missing from the catalog gets the literal HERO_NOT_FOUND, so both columns keep the
      // same length.
      hero_names_column.append(found == names.end() ? std::string_view("HERO_NOT_FOUND") : found->second);
    }
    auto frame = frame::Frame::make({{"hero_id", hero_ids.finish()}, {"hero_name", hero_names_column.finish()}});
    if (!frame) return raise(invalid_demo("Failed to create DataFrame: " + frame.error().message));
    return frame_to_polars(*frame);
  }
};

// One template serves two properties: with Tick true it returns the game-over tick, and with Tick
// false it returns the winning team number.
template <bool Tick>
struct GameOver {
  static constexpr Hold hold = Hold::Exclusive;
  static PyObject* get(DemoRecord& record) {
    if (auto error = scan_game_outcome(record)) return raise(*error);
    const std::optional<GameOverRecord> game_over = recorded_game_over(record);
    // Py_RETURN_NONE returns a new reference to None when the outcome holds no game over.
    if (!game_over) Py_RETURN_NONE;
    return PyLong_FromLong(Tick ? game_over->tick : game_over->winning_team);
  }
};

// Both entries have a null setter, so the properties are read-only from Python; the all-null entry
// ends the array.
PyGetSetDef properties[] = {
    {"players", demo_getter<Players>, nullptr,
     "Get player information as a Polars DataFrame.\n\n"
     "Returns a DataFrame with columns:\n"
     "- player_name: The player's display name\n"
     "- steam_id: The player's Steam ID\n"
     "- hero_id: The player's hero ID\n"
     "- team_num: The player's raw team number\n"
     "- start_lane: The player's original lane color\n"
     "  (1=yellow, 3=green, 4=blue, 6=purple, 0=none; from the `CMsgLaneColor` proto enum)\n"
     "- rank: The player's packed competitive display rank (0 means unranked,\n"
     "  calibrating, or unavailable)",
     nullptr},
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
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

QUARN_DEMO_MEMBERS(50, nullptr, properties);

// Registered with the dataset properties, after them.
PyGetSetDef outcome_properties[] = {
    {"winning_team_num", demo_getter<GameOver<false>>, nullptr,
     "The team number of the winning team.\n\n"
     "Uses the cached ``k_EUserMsg_GameOver`` event, or scans for it if needed.\n"
     "Returns ``None`` if no game over event was found.",
     nullptr},
    {"game_over_tick", demo_getter<GameOver<true>>, nullptr,
     "The tick when the game ended.\n\n"
     "Uses the cached ``k_EUserMsg_GameOver`` event, or scans for it if needed.\n"
     "Returns ``None`` if no game over event was found.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

QUARN_DEMO_MEMBERS(80, nullptr, outcome_properties);

}  // namespace

}  // namespace quarn::py
