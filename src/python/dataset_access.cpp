/*
 * Fills a Demo record's dataset cache for the Python layer. ensure_datasets_loaded finds which
 * requested datasets, with their coupled partners, are still uncached. It reads the host inputs
 * they need from the quarn package while the interpreter lock is held. Snapshot datasets go to the
 * snapshot pass; everything else is replayed once through a LoaderPass with the lock released.
 * Built frames are stored in record.dataset_cache in frame order, and take_cached_dataset copies
 * them out afterwards. Failures come back as PyError values for the caller to raise; where a
 * Python call has already failed, PyError::pending() is returned.
 */
#include "python/dataset_access.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/catalog/modifier_value_types.h"
#include "core/datasets/ability_datasets.h"
#include "core/datasets/loader_pass.h"
#include "core/demo/file_info.h"
#include "python/error_mapping.h"
#include "python/signal_watch.h"
#include "python/snapshot_access.h"

namespace quarn::py {

namespace {

// A failed message decode keeps its own DemoMessage kind; every other failure kind surfaces as
// InvalidDemo, carrying the failure's message.
PyError to_python_error(const LoadFailure& failure) {
  const ExceptionKind kind = failure.kind == LoadFailure::Kind::DemoMessage
                                 ? ExceptionKind::DemoMessage
                                 : ExceptionKind::InvalidDemo;
  return {kind, failure.message};
}

// quarn.breakable_names(): subclass id to name. False with the Python error pending.
bool read_breakable_names(std::map<uint32_t, std::string>& out) {
  // Each Python call below gives a new reference, or null with the exception set, so a null simply
  // returns false and leaves that exception for the caller.
  Ref package = Ref::steal(PyImport_ImportModule("quarn"));
  if (!package) return false;
  Ref function = Ref::steal(PyObject_GetAttrString(package.get(), "breakable_names"));
  if (!function) return false;
  Ref names = Ref::steal(PyObject_CallNoArgs(function.get()));
  if (!names) return false;
  if (!PyDict_Check(names.get())) {
    raise_cast_error(names.get(), "dict");
    return false;
  }
  // The size is taken once so that the loop can notice a mutation, which PyDict_Next does not
  // tolerate.
  const Py_ssize_t size = PyDict_GET_SIZE(names.get());
  PyObject* key;
  PyObject* value;
  Py_ssize_t position = 0;
  while (PyDict_Next(names.get(), &position, &key, &value)) {
    // PyDict_Next hands out borrowed references; holding them keeps the key and value alive for
    // the rest of the loop body.
    Ref held_key = Ref::borrow(key), held_value = Ref::borrow(value);
    const unsigned long long id = PyLong_AsUnsignedLongLong(key);
    // -1 is also a valid result, so only PyErr_Occurred tells a failed conversion (negative or
    // non-int key) apart from it.
    if (id == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
    // Ids must fit 32 bits: 4294967295 passes, 4294967296 fails with OverflowError.
    if (id > UINT32_MAX) {
      PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C unsigned int");
      return false;
    }
    if (!PyUnicode_Check(value)) {
      raise_cast_error(value, "str");
      return false;
    }
    Py_ssize_t length = 0;
    // The UTF-8 buffer belongs to the str object; it is copied at once with its explicit length,
    // so an embedded NUL does not cut the name short.
    const char* text = PyUnicode_AsUTF8AndSize(value, &length);
    if (!text) return false;
    // insert_or_assign keeps the last name given for an id already in out.
    out.insert_or_assign(static_cast<uint32_t>(id), std::string(text, static_cast<size_t>(length)));
    // Checked after each entry; a changed size aborts with InternalFailure rather than with a
    // Python error.
    if (PyDict_GET_SIZE(names.get()) != size) throw InternalFailure("dictionary changed size during iteration");
  }
  return true;
}

// The modifier value types of the newest catalog, from quarn.data.update().
Result<ModifierValueTypeMap, PyError> read_modifier_value_types() {
  Ref module = Ref::steal(PyImport_ImportModule("quarn.data"));
  if (!module) return make_err(PyError::pending());
  Ref update = Ref::steal(PyObject_GetAttrString(module.get(), "update"));
  if (!update) return make_err(PyError::pending());
  Ref directory = Ref::steal(PyObject_CallNoArgs(update.get()));
  if (!directory) return make_err(PyError::pending());
  std::string path;
  if (!extract_path_str(directory.get(), "path", path)) return make_err(PyError::pending());
  // Held in an optional because the result is produced inside the lock-released block and must
  // outlive it.
  std::optional<DataResult<ModifierValueTypeMap>> types;
  SignalWatch signals;
  {
    // The catalog is read without the interpreter lock, and signals.interrupt() lets Ctrl-C stop
    // the read.
    GilRelease unlocked;
    types.emplace(load_modifier_value_types(path, &signals.interrupt()));
  }
  // The interrupt is checked before the load's own result, so a stopped read is reported as the
  // interrupt and not as a load error.
  if (signals.raise_if_interrupted()) return make_err(PyError::pending());
  // A load error becomes ValueError with the loader's display text.
  if (!types->ok())
    return make_err(PyError{ExceptionKind::Value, data_error_display(types->error())});
  return std::move(*types).value();
}

// Serializer names of the prepared playback that contain "Ability", sorted.
std::vector<std::string> ability_classes(const DemoRecord& record, const WantedDatasets& wanted) {
  if (!needs_ability_classes(wanted)) return {};
  auto prepared = record.source.playback.get(record.source.mapping.bytes());
  if (!prepared) return {};  // the pass asks again and reports the failure
  return ability_class_names((*prepared)->parser_state.serializers);
}

// Runs with the interpreter lock released by its caller, so it touches no Python object. Each
// QUARN_TRY returns its error at once, and the prepared playback comes from the record's cache
// rather than being decoded again.
Status<DemoParseError> replay(const DemoRecord& record, LoaderPass& pass,
                              std::span<const std::string> tracked,
                              std::span<const uint32_t> message_filter, PassInterrupt& interrupt) {
  const auto bytes = record.source.mapping.bytes();
  const DemoReader reader = QUARN_TRY(open_demo(bytes));
  auto prepared = QUARN_TRY(record.source.playback.get(bytes));
  PlaybackSession session = QUARN_TRY(session_from_prepared(std::move(prepared), reader));
  return run_loader_pass(session, pass, tracked, message_filter, &interrupt);
}

}  // namespace

// The street brawl check comes first: a demo whose game_mode is not 4 rejects the whole request
// before anything loads, even when the other ids are valid.
std::optional<PyError> ensure_datasets_loaded(DemoRecord& record, std::span<const DatasetId> ids) {
  for (DatasetId id : ids)
    if (is_street_brawl_dataset(id) && record.game_mode != 4)
      return PyError{ExceptionKind::NotStreetBrawl,
                     "Street brawl datasets are only available for street brawl demos (game_mode=4)"};

  // The snapshot of filled slots lets wanted_datasets drop cached ids and add coupled partners;
  // when nothing is left, the call returns at once.
  std::array<bool, kDatasetCount> cached{};
  for (size_t i = 0; i < kDatasetCount; ++i) cached[i] = record.dataset_cache[i].has_value();
  WantedDatasets wanted = wanted_datasets(ids, cached);
  if (!wanted.any()) return std::nullopt;

  LoaderInputs inputs;
  inputs.total_ticks = record.total_ticks;
  // Host inputs call into the quarn package, so they are read here with the lock still held, and
  // only when the wanted set needs them.
  if (needs_host_input(wanted, HostInput::BreakableNames) && !read_breakable_names(inputs.breakable_names))
    return PyError::pending();
  if (needs_host_input(wanted, HostInput::ModifierValueTypes)) {
    auto types = read_modifier_value_types();
    if (!types) return std::move(types).error();
    inputs.modifier_value_types = std::move(types).value();
  }

  const SnapshotDatasets snapshots{wanted.has(DatasetId::PlayerTicks), wanted.has(DatasetId::WorldTicks),
                                   wanted.has(DatasetId::Troopers)};
  // A snapshot failure returns before any event or entity work starts.
  if (snapshots.player_ticks || snapshots.world_ticks || snapshots.troopers)
    if (auto failure = load_snapshot_datasets(record, snapshots)) return failure;  // releases the lock
  // When only snapshot datasets were wanted, the work is done. Otherwise they are cleared from
  // wanted, so the loader pass neither replays for them nor builds their frames.
  if (!any_loader_dataset(wanted)) return std::nullopt;
  for (const DatasetSpec& spec : dataset_table())
    if (spec.road == DatasetRoad::Snapshot) wanted.set(spec.id, false);

  // The file header is parsed only when a wanted dataset needs its game directory or build number.
  if (needs_file_header(wanted)) {
    auto header = read_file_header(record.source.mapping.bytes());
    if (!header) return to_python_error(header.error());
    inputs.game_directory = header->game_directory;
    inputs.header_build = header->build_num;
  }
  // The filter is chosen knowing whether the record already holds an outcome, and the pass is told
  // the same through !record.outcome.
  const std::vector<uint32_t> filter = user_message_filter(wanted, record.outcome.has_value());
  const std::vector<std::string> tracked = tracked_class_names(wanted, ability_classes(record, wanted));

  LoaderPass pass(wanted, std::move(inputs), !record.outcome);
  Status<DemoParseError> replayed;
  // The replay runs without the lock; Ctrl-C stops it through the PassInterrupt that is handed to
  // the pass.
  SignalWatch signals;
  {
    GilRelease released;
    replayed = replay(record, pass, tracked, filter, signals.interrupt());
  }
  // An interrupt is reported ahead of any parse error from the same run.
  if (signals.raise_if_interrupted()) return PyError::pending();
  if (!replayed) return to_python_error(replayed.error());

  // finish() reports a failure found after the replay; it returns before any frame from this pass
  // is cached.
  if (auto failure = pass.finish()) return to_python_error(*failure);
  // The outcome is taken from this pass only when the pass was an event pass and the record had no
  // outcome, so an outcome the record already holds is kept.
  if (pass.event_pass() && !record.outcome) record.outcome = pass.outcome();
  // Frames are built in frame_order. When a requested frame fails, the frames before it in that
  // order stay cached and the ones after it are not built.
  for (DatasetId id : frame_order()) {
    if (!wanted.has(id)) continue;
    auto frame = pass.build_frame(id);
    if (!frame) {
      // A dataset that only came along with a requested one (kills with abilities) keeps its
      // failure to itself: it stays uncached and fails when it is asked for, while the others,
      // built from other messages, still load.
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) continue;
      return to_python_error(frame.error());
    }
    record.dataset_cache[dataset_index(id)] = std::move(frame).value();
  }
  return std::nullopt;
}

Result<frame::Frame, PyError> take_cached_dataset(const DemoRecord& record, DatasetId id) {
  // Returns a copy of the slot's frame; an empty slot after a load is reported as RuntimeError
  // naming the dataset.
  const auto& slot = record.dataset_cache[dataset_index(id)];
  if (!slot)
    return make_err(PyError{ExceptionKind::Runtime,
                            "dataset '" + std::string(dataset_name(id)) + "' was not cached after loading"});
  return *slot;
}

Result<DatasetId, PyError> parse_dataset_name(std::string_view name) {
  if (auto id = dataset_by_name(name)) return *id;
  return make_err(PyError{ExceptionKind::Value, unknown_dataset_message(name)});
}

}  // namespace quarn::py
