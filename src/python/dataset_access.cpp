#include "python/dataset_access.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

#include "core/catalog/modifier_value_types.h"
#include "core/datasets/loader_pass.h"
#include "core/demo/file_info.h"
#include "python/error_mapping.h"
#include "python/signal_watch.h"
#include "python/snapshot_access.h"

namespace quarn::py {

namespace {

PyError cannot_load(DatasetId id) {
  return {ExceptionKind::Runtime,
          "dataset '" + std::string(dataset_name(id)) + "' cannot be loaded by this build"};
}

PyError to_python_error(const LoadFailure& failure) {
  const ExceptionKind kind = failure.kind == LoadFailure::Kind::DemoMessage
                                 ? ExceptionKind::DemoMessage
                                 : ExceptionKind::InvalidDemo;
  return {kind, failure.message};
}

// quarn.breakable_names(): subclass id to name. False with the Python error pending.
bool read_breakable_names(std::map<uint32_t, std::string>& out) {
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
  const Py_ssize_t size = PyDict_GET_SIZE(names.get());
  PyObject* key;
  PyObject* value;
  Py_ssize_t position = 0;
  while (PyDict_Next(names.get(), &position, &key, &value)) {
    Ref held_key = Ref::borrow(key), held_value = Ref::borrow(value);
    const unsigned long long id = PyLong_AsUnsignedLongLong(key);
    if (id == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
    if (id > UINT32_MAX) {
      PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C unsigned int");
      return false;
    }
    if (!PyUnicode_Check(value)) {
      raise_cast_error(value, "str");
      return false;
    }
    Py_ssize_t length = 0;
    const char* text = PyUnicode_AsUTF8AndSize(value, &length);
    if (!text) return false;
    out.insert_or_assign(static_cast<uint32_t>(id), std::string(text, static_cast<size_t>(length)));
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
  std::optional<DataResult<ModifierValueTypeMap>> types;
  SignalWatch signals;
  {
    GilRelease unlocked;
    types.emplace(load_modifier_value_types(path, &signals.interrupt()));
  }
  if (signals.raise_if_interrupted()) return make_err(PyError::pending());
  if (!types->ok())
    return make_err(PyError{ExceptionKind::Value, data_error_display(types->error())});
  return std::move(*types).value();
}

// Serializer names of the prepared playback that contain "Ability", sorted.
std::vector<std::string> ability_class_names(const DemoRecord& record) {
  auto prepared = record.source.playback.get(record.source.mapping.bytes());
  if (!prepared) return {};  // the pass asks again and reports the failure
  std::vector<std::string> names;
  for (const auto& [name, serializer] : (*prepared)->parser_state.serializers)
    if (name.find("Ability") != std::string::npos) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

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

std::optional<PyError> ensure_datasets_loaded(DemoRecord& record, std::span<const DatasetId> ids) {
  for (DatasetId id : ids)
    if (is_street_brawl_dataset(id) && record.game_mode != 4)
      return PyError{ExceptionKind::NotStreetBrawl,
                     "Street brawl datasets are only available for street brawl demos (game_mode=4)"};

  std::array<bool, kDatasetCount> cached{};
  for (size_t i = 0; i < kDatasetCount; ++i) cached[i] = record.dataset_cache[i].has_value();
  WantedDatasets wanted = wanted_datasets(ids, cached);
  // A dataset this build has no collector for is refused when asked for by name; a coupled
  // member without one is left out.
  for (DatasetId id : ids)
    if (wanted.has(id) && !is_snapshot_dataset(id) && !has_collector(id)) return cannot_load(id);
  for (size_t i = 0; i < kDatasetCount; ++i) {
    const auto id = static_cast<DatasetId>(i);
    if (wanted.has(id) && !is_snapshot_dataset(id) && !has_collector(id)) wanted.set(id, false);
  }
  if (!wanted.any()) return std::nullopt;

  LoaderInputs inputs;
  inputs.total_ticks = record.total_ticks;
  if (wanted.has(DatasetId::Breakables) && !read_breakable_names(inputs.breakable_names))
    return PyError::pending();
  if (wanted.has(DatasetId::StatModifierEvents)) {
    auto types = read_modifier_value_types();
    if (!types) return std::move(types).error();
    inputs.modifier_value_types = std::move(types).value();
  }

  const SnapshotDatasets snapshots{wanted.has(DatasetId::PlayerTicks), wanted.has(DatasetId::WorldTicks),
                                   wanted.has(DatasetId::Troopers)};
  if (snapshots.player_ticks || snapshots.world_ticks || snapshots.troopers)
    if (auto failure = load_snapshot_datasets(record, snapshots)) return failure;  // releases the lock
  if (!wanted.any_event_or_entity()) return std::nullopt;
  for (DatasetId id : {DatasetId::PlayerTicks, DatasetId::WorldTicks, DatasetId::Troopers})
    wanted.set(id, false);

  if (wanted.has(DatasetId::ItemPurchases)) {
    auto header = read_file_header(record.source.mapping.bytes());
    if (!header) return to_python_error(header.error());
    inputs.game_directory = header->game_directory;
    inputs.header_build = header->build_num;
  }
  const std::vector<uint32_t> filter = user_message_filter(wanted, record.outcome.has_value());
  const std::vector<std::string> ability_classes =
      wanted.has(DatasetId::AbilityTicks) ? ability_class_names(record) : std::vector<std::string>();
  const std::vector<std::string> tracked = tracked_class_names(wanted, ability_classes);

  LoaderPass pass(wanted, std::move(inputs), !record.outcome);
  Status<DemoParseError> replayed;
  SignalWatch signals;
  {
    GilRelease released;
    replayed = replay(record, pass, tracked, filter, signals.interrupt());
  }
  if (signals.raise_if_interrupted()) return PyError::pending();
  if (!replayed) return to_python_error(replayed.error());

  if (auto failure = pass.finish()) return to_python_error(*failure);
  if (pass.event_pass() && !record.outcome) record.outcome = pass.outcome();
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
  const auto& slot = record.dataset_cache[dataset_index(id)];
  if (!slot)
    return make_err(PyError{ExceptionKind::Runtime,
                            "dataset '" + std::string(dataset_name(id)) + "' was not cached after loading"});
  return *slot;
}

namespace {

// The characters that do not print, as ranges: controls, format characters, private use, and
// the separators other than the ASCII blank (Unicode categories Cc, Cf, Co, Zs, Zl and Zp).
constexpr std::pair<uint32_t, uint32_t> kUnprintable[] = {
    {0x0, 0x1f},         {0x7f, 0xa0},       {0xad, 0xad},       {0x600, 0x605},
    {0x61c, 0x61c},      {0x6dd, 0x6dd},     {0x70f, 0x70f},     {0x890, 0x891},
    {0x8e2, 0x8e2},      {0x1680, 0x1680},   {0x180e, 0x180e},   {0x2000, 0x200f},
    {0x2028, 0x202f},    {0x205f, 0x2064},   {0x2066, 0x206f},   {0x3000, 0x3000},
    {0xe000, 0xf8ff},    {0xfeff, 0xfeff},   {0xfff9, 0xfffb},   {0x110bd, 0x110bd},
    {0x110cd, 0x110cd},  {0x13430, 0x1343f}, {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a},
    {0xe0001, 0xe0001},  {0xe0020, 0xe007f}, {0xf0000, 0xffffd}, {0x100000, 0x10fffd},
};

bool unprintable(uint32_t code) {
  const auto* after = std::upper_bound(std::begin(kUnprintable), std::end(kUnprintable), code,
                                       [](uint32_t c, const auto& range) { return c < range.first; });
  return after != std::begin(kUnprintable) && code <= std::prev(after)->second;
}

// A name as the error shows it: in double quotes, with quotes, backslashes and characters that
// do not print escaped.
std::string quoted_name(std::string_view name) {
  std::string out = "\"";
  size_t i = 0;
  while (i < name.size()) {
    const auto byte = static_cast<unsigned char>(name[i]);
    // One UTF-8 sequence (the name came from a Python str, so it is well formed).
    const size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    uint32_t code = length == 1 ? byte : byte & (0x7F >> length);
    for (size_t k = 1; k < length && i + k < name.size(); ++k)
      code = code << 6 | (static_cast<unsigned char>(name[i + k]) & 0x3F);
    switch (code) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default: {
        if (unprintable(code)) {
          char buffer[16];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", code);
          out += buffer;
        } else {
          out.append(name.substr(i, length));
        }
      }
    }
    i += length;
  }
  return out + "\"";
}

std::string name_list(size_t first, size_t last) {
  std::string out = "[";
  for (size_t i = first; i < last; ++i) {
    if (i > first) out += ", ";
    out += "\"" + std::string(kDatasetNames[i]) + "\"";
  }
  return out + "]";
}

}  // namespace

Result<DatasetId, PyError> parse_dataset_name(std::string_view name) {
  if (auto id = dataset_by_name(name)) return *id;
  const size_t street_brawl = dataset_index(DatasetId::StreetBrawlTicks);
  return make_err(PyError{ExceptionKind::Value,
                          "Unknown dataset: " + quoted_name(name) + ". Valid datasets: " +
                              name_list(0, street_brawl) + ", street brawl: " +
                              name_list(street_brawl, kDatasetCount)});
}

}  // namespace quarn::py
