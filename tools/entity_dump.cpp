// Plays a replay to a tick (default: the last) and prints every live entity as JSON: index,
// serial, class name and each stored field under its dotted name, sorted by index, then name.
//
//   entity_dump REPLAY.dem [TICK] [--from-start]
//
// By default the walk starts at the last keyframe at or before the tick; --from-start replays
// from the first command after signon instead, so the two can be compared.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/playback/playback_session.h"
#include "demo_format/entity/serializer.h"

namespace quarn {
namespace {

// Maps the whole file read-only and private; there is no unmap, so the mapping stays in place for
// the rest of the process and the span built on it stays valid.
struct MappedFile {
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool open(const char* path) {
    int fd = ::open(path, O_RDONLY);
    if (fd < 0) return false;
    struct stat st {};
    // A zero-length file is rejected because mmap does not accept a length of zero.
    if (fstat(fd, &st) != 0 || st.st_size == 0) {
      ::close(fd);
      return false;
    }
    // The descriptor can be closed straight after mapping; under POSIX the mapping stays valid
    // without it.
    void* map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return false;
    data = static_cast<const uint8_t*>(map);
    size = static_cast<size_t>(st.st_size);
    return true;
  }
};

// Appends the send node and then the variable name, each preceded by '.' unless name is still
// empty, and skips empty parts: from "a" with send node "b" and name "c" this gives "a.b.c".
void append_parts(std::string& name, const SerializerField& field) {
  auto add = [&](std::string_view part) {
    if (!name.empty()) name += '.';
    name += part;
  };
  if (field.send_node && !field.send_node->empty()) add(*field.send_node);
  if (!field.var_name.empty()) add(field.var_name);
}

// The dotted name of a stored key: field names along the path, element indices as numbers.
std::string key_name(const Serializer& root, FieldKey key) {
  // The top byte of the key holds the depth minus one, and byte i holds the field index at level
  // i, which is why at most 7 levels fit. Key 0x0100000000000302 has depth 2 and the path 2 then
  // 3.
  const uint64_t depth = (key >> 56) + 1;
  std::string name;
  const Serializer* serializer = &root;
  for (uint64_t i = 0; i < depth && i < 7; ++i) {
    const uint8_t component = static_cast<uint8_t>(key >> (8 * i));
    // Once a component falls outside the known fields, it and every later component print as "#n",
    // because the serializer is dropped.
    if (!serializer || component >= serializer->fields.size()) {
      name += (name.empty() ? "#" : ".#") + std::to_string(component);
      serializer = nullptr;
      continue;
    }
    const SerializerField& field = *serializer->fields[component];
    // A vector here is a special field that is neither a pointer nor a fixed-length array.
    const bool vector = field.special && !field.special->is_pointer() &&
                        !field.special->fixed_array_length();
    // Below the root, a serializer with an empty name stands for array elements, so the component
    // is printed as an index instead of a field name.
    const bool element_of_array = i > 0 && serializer->name.empty();
    if (element_of_array) {
      name += "." + std::to_string(component);
    } else {
      append_parts(name, field);
    }
    serializer = field.child.get();
    // For a vector, the next key byte is the element index; it is consumed in the same step, and
    // the walk then descends into the element type through the child of field 0.
    if (vector && i + 1 < depth) {
      name += "." + std::to_string(static_cast<uint8_t>(key >> (8 * (i + 1))));
      ++i;
      serializer = serializer && !serializer->fields.empty() ? serializer->fields[0]->child.get()
                                                             : nullptr;
    }
  }
  return name;
}

std::string json_string(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string json_float(float value) {
  // JSON has no NaN or infinity numbers, so these come out as strings; value != value is true only
  // for NaN.
  if (value != value) return "\"NaN\"";
  if (value == __builtin_inff()) return "\"inf\"";
  if (value == -__builtin_inff()) return "\"-inf\"";
  char buf[64];
  // std::to_chars writes the shortest text that reads back to the same float; 64 bytes is more
  // than any float needs.
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  return std::string(buf, end);
}

std::string json_floats(std::initializer_list<float> values) {
  std::string out = "[";
  bool first = true;
  for (float v : values) {
    if (!first) out += ", ";
    out += json_float(v);
    first = false;
  }
  return out + "]";
}

// Vectors and angles become JSON arrays in component order; an angle is written as pitch, yaw,
// roll.
std::string json_value(const FieldValue& value) {
  struct Visitor {
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(int32_t v) const { return std::to_string(v); }
    std::string operator()(int64_t v) const { return std::to_string(v); }
    std::string operator()(uint32_t v) const { return std::to_string(v); }
    std::string operator()(uint64_t v) const { return std::to_string(v); }
    std::string operator()(float v) const { return json_float(v); }
    std::string operator()(const std::string& v) const { return json_string(v); }
    std::string operator()(const Vector2& v) const { return json_floats({v.x, v.y}); }
    std::string operator()(const Vector3& v) const { return json_floats({v.x, v.y, v.z}); }
    std::string operator()(const Vector4& v) const { return json_floats({v.x, v.y, v.z, v.w}); }
    std::string operator()(const QAngle& v) const { return json_floats({v.pitch, v.yaw, v.roll}); }
    std::string operator()(const std::vector<float>& v) const {
      std::string out = "[";
      for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + json_float(v[i]);
      return out + "]";
    }
  };
  return std::visit(Visitor{}, value);
}

void print_state(const ParserState& state) {
  std::printf("{\"tick\": %d, \"entities\": [", static_cast<int32_t>(state.tick));
  bool first_entity = true;
  for (const Entity& entity : state.entities.slots) {
    // Every slot that is not Empty is printed, whatever its other state.
    if (entity.state == EntitySlotState::Empty) continue;
    // When no serializer is found for the class, keys are printed as raw decimal numbers instead
    // of dotted names.
    const auto* shared = serializer_for_class(state.entities.bindings, state.serializers,
                                              entity.class_id, entity.class_name);
    const Serializer* serializer = shared ? shared->get() : nullptr;
    std::vector<std::pair<std::string, std::string>> fields;
    fields.reserve(entity.fields.size());
    for (const auto& [key, value] : entity.fields)
      fields.emplace_back(serializer ? key_name(*serializer, key) : std::to_string(key),
                          json_value(value));
    // Pairs sort by name first and then by value, and names compare as text, so "a.10" sorts
    // before "a.2".
    std::sort(fields.begin(), fields.end());
    std::printf("%s\n {\"index\": %u, \"serial\": %u, \"class\": %s, \"fields\": {", first_entity ? "" : ",",
                entity.index, entity.serial, json_string(*entity.class_name).c_str());
    for (size_t i = 0; i < fields.size(); ++i)
      std::printf("%s\n  %s: %s", i ? "," : "", json_string(fields[i].first).c_str(),
                  fields[i].second.c_str());
    std::printf("}}");
    first_entity = false;
  }
  std::printf("\n]}\n");
}

int run(int argc, char** argv) {
  const char* path = nullptr;
  std::optional<int32_t> target;
  bool from_start = false;
  // "--from-start" may appear anywhere. The first other argument is the path and any later one is
  // the tick, with the last one winning; text that is not a number parses as tick 0.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--from-start") == 0) from_start = true;
    else if (!path) path = argv[i];
    else target = static_cast<int32_t>(std::strtol(argv[i], nullptr, 10));
  }
  if (!path) {
    std::fprintf(stderr, "usage: entity_dump REPLAY.dem [TICK] [--from-start]\n");
    return 2;
  }
  MappedFile file;
  if (!file.open(path)) {
    std::fprintf(stderr, "cannot map %s\n", path);
    return 1;
  }
  const std::span<const uint8_t> buffer(file.data, file.size);
  PreparedPlaybackCache cache;
  // The prepared cache and the reader both read the same mapped buffer, and a failure of either is
  // reported, the cache's error first.
  auto prepared = cache.get(buffer);
  auto reader = open_demo(buffer);
  if (!prepared.ok() || !reader.ok()) {
    std::fprintf(stderr, "%s\n",
                 prepared.ok() ? reader.error().display().c_str() : prepared.error().display().c_str());
    return 1;
  }
  // With no tick given, INT32_MAX stands for playing through to the end.
  const int32_t tick = target.value_or(INT32_MAX);
  if (!from_start) {
    auto session = open_playback_at(*prepared, *reader, tick);
    if (!session.ok()) {
      std::fprintf(stderr, "%s\n", session.error().display().c_str());
      return 1;
    }
    print_state(session->parser_state);
    return 0;
  }
  auto session = session_from_prepared(*prepared, *reader);
  if (!session.ok()) {
    std::fprintf(stderr, "%s\n", session.error().display().c_str());
    return 1;
  }
  const auto& index = (*prepared)->stream_index;
  // Without a post-signon offset nothing is played, and the state is printed exactly as the
  // session starts.
  if (index.post_signon_offset) {
    auto stream = stream_at_offset(*reader, *index.post_signon_offset);
    if (!stream.ok()) {
      std::fprintf(stderr, "%s\n", stream.error().display().c_str());
      return 1;
    }
    // End tick is one past the requested tick, except at INT32_MAX, where adding one would
    // overflow.
    const int32_t end_tick = tick == INT32_MAX ? INT32_MAX : tick + 1;
    // The per-tick callback does nothing and always reports success, so only a parse error stops
    // the walk.
    auto played = visit_finished_ticks<DemoParseError>(*session, *stream, end_tick,
                                                       [] { return Status<DemoParseError>{}; });
    if (!played.ok()) {
      std::fprintf(stderr, "%s\n", played.error().display().c_str());
      return 1;
    }
  }
  print_state(session->parser_state);
  return 0;
}

}  // namespace
}  // namespace quarn

// All work and all exit codes come from run.
int main(int argc, char** argv) { return quarn::run(argc, argv); }
