// Construction of a Demo from a replay file, and the members that expose its header facts.
#include <cmath>

#include "core/demo/file_info.h"
#include "python/dataset_access.h"
#include "python/demo.h"
#include "python/error_mapping.h"
#include "python/header_facts.h"
#include "python/signal_watch.h"

namespace quarn::py {

namespace {

// Length and magic, as construction and `verify` check them.
std::optional<PyError> check_demo_bytes(std::span<const uint8_t> bytes) {
  // check_demo_file tests the length and magic; a failure maps through to_python_error to a demo
  // error kind.
  auto checked = check_demo_file(bytes);
  if (!checked) return to_python_error(checked.error());
  return std::nullopt;
}

// Rounded half away from zero, saturated to 32 bits; NaN gives 0.
int32_t saturating_round(float value) {
  // NaN has no integer value, so it maps to 0 rather than reaching a float-to-int conversion.
  if (std::isnan(value)) return 0;
  // std::round rounds half away from zero: 2.5 gives 3 and -2.5 gives -3.
  const float rounded = std::round(value);
  // 2147483648 is 2^31, exact in float, while INT32_MAX is not. Comparing with it keeps the cast
  // below in range, so 3e9 gives INT32_MAX and -3e9 gives INT32_MIN.
  if (rounded >= 2147483648.0f) return INT32_MAX;
  if (rounded < -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(rounded);
}

int32_t compute_tick_rate(int32_t playback_ticks, float playback_time) {
  // Written as a negated comparison so that zero, negative and NaN times all give 0 instead of
  // being divided by.
  if (!(playback_time > 0.0f)) return 0;
  // For example, 64000 ticks over 1000.0 seconds gives 64.
  return saturating_round(static_cast<float>(playback_ticks) / playback_time);
}

// The file-system bytes of a str path (through the platform's encoding, so a name that is not
// UTF-8, held as surrogate escapes, reaches its own file). False with FileNotFoundError pending
// for a path that names no file, one the platform cannot represent included; the message shows
// the path as passed.
bool existing_path_bytes(PyObject* path, std::string& out) {
  // The file-system encoding turns surrogate escapes back into the original bytes of the name.
  Ref bytes = Ref::steal(PyUnicode_EncodeFSDefault(path));
  if (bytes) {
    out.assign(PyBytes_AS_STRING(bytes.get()), static_cast<size_t>(PyBytes_GET_SIZE(bytes.get())));
  } else {
    // Only an encoding failure becomes "not found"; any other error, such as MemoryError, is left
    // as it is.
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return false;
    PyErr_Clear();
  }
  // An unencodable name and a name with no file end in the same FileNotFoundError; %U formats the
  // original str object.
  if (!bytes || !path_exists(out)) {
    PyErr_Format(PyExc_FileNotFoundError, "Demo file not found: %U", path);
    return false;
  }
  return true;
}

// Runs without the interpreter lock: a large replay takes seconds to read, and Ctrl-C through
// `interrupt` stops the read.
Result<std::unique_ptr<DemoRecord>, PyError> build_record(std::string path, PassInterrupt& interrupt) {
  // The read can be stopped through interrupt. Its failure becomes a PyError value, not a pending
  // exception, because the lock is not held here.
  auto read = FileMapping::open(path, {.interrupt = &interrupt});
  if (!read.ok()) return make_err(to_python_error(read.error()));
  FileMapping mapping = std::move(read).value();
  // Length and magic are checked before any header parsing starts.
  if (auto failure = check_demo_bytes(mapping.bytes())) return make_err(std::move(*failure));
  // The mapping moves into the record first, so the bytes span below points into storage that the
  // record owns.
  auto record = std::make_unique<DemoRecord>();
  record->source.mapping = std::move(mapping);
  const auto bytes = record->source.mapping.bytes();

  const HeaderFacts header = QUARN_TRY(read_header_facts(bytes));
  // The facts are checked in a fixed order: build number, map name, playback ticks, playback time.
  // Each one that is missing fails with its own DemoHeader or DemoInfo error.
  if (!header.build_num) return make_err(PyError{ExceptionKind::DemoHeader, "missing build number in file header"});
  if (!header.map_name) return make_err(PyError{ExceptionKind::DemoHeader, "missing map name in file header"});
  const InfoFacts info = QUARN_TRY(read_info_facts(bytes));
  if (!info.playback_ticks) return make_err(PyError{ExceptionKind::DemoInfo, "missing playback ticks in file info"});
  if (!info.playback_time) return make_err(PyError{ExceptionKind::DemoInfo, "missing playback time in file info"});
  // Decodes the signon once: the prepared playback stays in the record for every later pass.
  const GameRulesFacts rules = QUARN_TRY(read_game_rules_facts(record->source));

  record->match_id = rules.match_id;
  record->game_mode = rules.game_mode;
  record->path = std::move(path);
  record->map_name = *header.map_name;
  record->build = *header.build_num;
  record->total_ticks = *info.playback_ticks;
  record->total_seconds = *info.playback_time;
  // The tick rate is derived from the file info's ticks and time.
  record->tick_rate = compute_tick_rate(*info.playback_ticks, *info.playback_time);
  return record;
}

const char* const kNewNames[] = {"path", "preload"};
constexpr Signature kNewSignature = {"Demo()", kNewNames, 1, 2, 1};

}  // namespace

// The record is built completely before the object is allocated, so a failed read or preload
// leaves no Demo behind.
PyObject* demo_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        // slots[1] stays null when preload is not passed, which is why it is tested before it is
        // converted.
        PyObject* slots[2];
        if (!bind_arguments(kNewSignature, args, kwargs, slots)) return nullptr;
        // Only a str path is accepted; the cast error gets the argument name path attached by
        // wrap_argument_error.
        if (!PyUnicode_Check(slots[0])) {
          raise_cast_error(slots[0], "str");
          wrap_argument_error("path");
          return nullptr;
        }
        bool preload = true;
        if (slots[1] && !extract_bool(slots[1], "preload", preload)) return nullptr;
        std::string path;
        if (!existing_path_bytes(slots[0], path)) return nullptr;

        // Held in an optional because the result is produced inside the lock-released block.
        std::optional<Result<std::unique_ptr<DemoRecord>, PyError>> built;
        SignalWatch signals;
        {
          GilRelease unlocked;
          built.emplace(build_record(std::move(path), signals.interrupt()));
        }
        // A Ctrl-C during the read is reported first, even when the read also failed.
        if (signals.raise_if_interrupted()) return nullptr;
        if (!*built) {
          built->error().raise();
          return nullptr;
        }
        std::unique_ptr<DemoRecord> record = std::move(*built).value();
        // Preloading runs before allocation; when it fails, the record is discarded and the error
        // is raised.
        if (preload)
          if (auto error = ensure_datasets_loaded(*record, PRELOAD_DATASETS)) {
            error->raise();
            return nullptr;
          }

        PyObject* object = type->tp_alloc(type, 0);
        if (!object) return nullptr;
        auto* demo = reinterpret_cast<DemoObject*>(object);
        // Ownership of the record passes to the object, and a borrow of 0 marks the object as
        // free.
        demo->record = record.release();
        demo->borrow.store(0);
        return object;
      },
      nullptr);
}

namespace {

struct Verify {
  static constexpr Hold hold = Hold::Shared;
  // A shared hold is enough: the check only reads the mapped bytes.
  static PyObject* run(DemoRecord& record) {
    if (auto failure = check_demo_bytes(record.source.mapping.bytes())) {
      failure->raise();
      return nullptr;
    }
    Py_RETURN_TRUE;
  }
};

struct PathProperty {
  static constexpr Hold hold = Hold::Shared;
  static PyObject* get(DemoRecord& record) {
    // pathlib is imported on every access, and each access returns a new Path object.
    Ref pathlib = Ref::steal(PyImport_ImportModule("pathlib"));
    if (!pathlib) return nullptr;
    // Decoded as it was encoded, so the path object names the file the Demo was opened from.
    Ref text = Ref::steal(PyUnicode_DecodeFSDefaultAndSize(
        record.path.data(), static_cast<Py_ssize_t>(record.path.size())));
    if (!text) return nullptr;
    return PyObject_CallMethod(pathlib.get(), "Path", "O", text.get());
  }
};

// Field points to a DemoRecord member; each instantiation turns that one integer field into a
// Python int.
template <auto Field>
struct IntProperty {
  static constexpr Hold hold = Hold::Shared;
  static PyObject* get(DemoRecord& record) { return PyLong_FromLongLong(record.*Field); }
};

struct MapName {
  static constexpr Hold hold = Hold::Shared;
  static PyObject* get(DemoRecord& record) { return str_from_utf8_lossy(record.map_name); }
};

struct MatchId {
  static constexpr Hold hold = Hold::Shared;
  static PyObject* get(DemoRecord& record) {
    // A record without a match id gives None, which is distinct from a recorded id of 0.
    if (!record.match_id) Py_RETURN_NONE;
    return PyLong_FromUnsignedLongLong(*record.match_id);
  }
};

struct TotalSeconds {
  static constexpr Hold hold = Hold::Shared;
  // The float total is widened to double for the Python float.
  static PyObject* get(DemoRecord& record) { return PyFloat_FromDouble(static_cast<double>(record.total_seconds)); }
};

PyMethodDef methods[] = {
    {"verify", demo_method_noargs<Verify>, METH_NOARGS,
     "verify($self)\n--\n\nVerify that the file is a valid demo file.\n\n"
     "Returns:\n    True if the file is a valid demo file.\n\n"
     "This is already called during construction, so it always returns True for an\n"
     "existing ``Demo``."},
    {nullptr, nullptr, 0, nullptr},
};

// The getter table ends with a null entry. Every getter in it takes a shared hold, because each
// one only reads fields set at construction.
PyGetSetDef properties[] = {
    {"path", demo_getter<PathProperty>, nullptr, "The path to the demo file.", nullptr},
    {"total_ticks", demo_getter<IntProperty<&DemoRecord::total_ticks>>, nullptr,
     "The total number of ticks in the demo.", nullptr},
    {"total_seconds", demo_getter<TotalSeconds>, nullptr, "The total duration of the demo in seconds.", nullptr},
    {"build", demo_getter<IntProperty<&DemoRecord::build>>, nullptr,
     "The build number of the game that recorded the demo.", nullptr},
    {"map_name", demo_getter<MapName>, nullptr, "The name of the map the demo was recorded on.", nullptr},
    {"match_id", demo_getter<MatchId>, nullptr,
     "The match ID for this demo, or ``None`` if the demo does not carry one\n"
     "(for example a partial capture or sandbox / custom content).",
     nullptr},
    {"game_mode", demo_getter<IntProperty<&DemoRecord::game_mode>>, nullptr,
     "The game mode ID for this demo.\n\nUse ``game_mode_names()`` to resolve IDs to names.", nullptr},
    {"tick_rate", demo_getter<IntProperty<&DemoRecord::tick_rate>>, nullptr,
     "The tick rate of the demo (ticks per second).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

QUARN_DEMO_MEMBERS(10, methods, properties);

}  // namespace

}  // namespace quarn::py
