// `Demo._player_states`: converts the arguments, runs the player-state query with the interpreter
// lock released, and hands the frame to Polars or raises the query's error.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/players/player_states.h"
#include "python/arg_types.h"
#include "python/demo.h"
#include "python/exceptions.h"
#include "python/frame_handover.h"
#include "python/signal_watch.h"

namespace quarn::py {

namespace {

// The order of the names fixes the slots that convert reads: directory in slot 0, ticks in slot 1,
// steam_ids in slot 2.
const char* const kParameterNames[] = {"directory", "ticks", "steam_ids"};

struct PlayerStates {
  static constexpr Hold hold = Hold::Shared;
  static constexpr Signature signature = {"_player_states()", kParameterNames, 1, 3, 1};
  struct Args {
    std::string directory;
    std::optional<std::vector<int32_t>> ticks;
    std::optional<std::vector<uint64_t>> steam_ids;
  };

  static bool convert(PyObject** slots, Args& args) {
    // The && chain stops at the first conversion that fails, leaving that conversion's Python
    // error pending.
    return extract_path_str(slots[0], "directory", args.directory) &&
           extract_optional_list(slots[1], "ticks", args.ticks, convert_i32) &&
           extract_optional_list(slots[2], "steam_ids", args.steam_ids, convert_u64);
  }

  static PyObject* run(DemoRecord& record, Args& args) {
    // The request is built while the lock is held; the optional lists are moved into it.
    PlayerStateRequest request{std::filesystem::path(args.directory), std::move(args.ticks),
                               std::move(args.steam_ids)};
    std::optional<frame::Frame> frame;
    std::optional<PyError> error;
    SignalWatch signals;
    {
      GilRelease unlocked;
      auto result = query_player_states(record.source.playback, record.source.mapping.bytes(),
                                        request, &signals.interrupt());
      // An error comes from one of two levels. A failure of the query itself becomes a ValueError
      // with its display text, while a failed result inside it becomes an invalid-demo error.
      // Either one is only stored while the lock is released.
      if (!result.ok())
        error = PyError{ExceptionKind::Value, query_error_display(result.error())};
      else if (!result->ok())
        error = invalid_demo(result->error().message);
      else
        frame.emplace(std::move(result->value()));
    }
    // An interruption takes priority over any query error or frame.
    if (signals.raise_if_interrupted()) return nullptr;
    if (error) {
      error->raise();
      return nullptr;
    }
    // When no error was stored, the frame was filled, so the dereference has a value.
    return frame_to_polars(*frame);
  }
};

// The docstring holds only the text signature; directory is positional, and ticks and steam_ids
// are keyword-only and default to None.
PyMethodDef methods[] = {
    {"_player_states", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(demo_method<PlayerStates>)),
     METH_FASTCALL | METH_KEYWORDS,
     "_player_states($self, directory, *, ticks=None, steam_ids=None)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The last of the registered members.
QUARN_DEMO_MEMBERS(99, methods, nullptr);

}  // namespace

}  // namespace quarn::py
