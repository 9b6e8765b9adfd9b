// The network classes of a replay and the registry of flattened serializers by name. Both are
// built aside by the signon handler and installed whole; once installed they never change, so
// copies of the parser state share their class names, serializers and generation tokens.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "demo_format/container/demo_error.h"
#include "demo_format/flat_map.h"

namespace quarn {

struct Serializer;

// Text shared by the class table, the serializer bindings, the entities and their events.
using SharedText = std::shared_ptr<const std::string>;

inline SharedText make_shared_text(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

// An identity with no content: two tokens are equal only when they are the same token. Holders
// keep the token alive, so its address can never be reused by a later token while compared.
struct GenerationMark {
  char unused = 0;
};
using GenerationToken = std::shared_ptr<const GenerationMark>;

inline GenerationToken make_generation_token() { return std::make_shared<const GenerationMark>(); }

struct ClassInfo {
  int32_t class_id = 0;
  SharedText network_name;
  std::string table_name;
};

// Transparent hashing so that lookups by `std::string_view` do not build a string.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const;
};
struct TextEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

struct ClassTable {
  std::vector<ClassInfo> classes;
  // Position in `classes` of the class with that id; -1 where no class uses the id.
  std::vector<int32_t> class_index_by_id;
  GenerationToken classes_generation = make_generation_token();
  FlatMap<std::string, int32_t, TextHash, TextEqual> class_id_by_name;
  uint64_t class_id_bits = 1;

  // The class of an id, or null when no class uses it.
  const ClassInfo* find_class(int64_t class_id) const {
    if (class_id < 0 || static_cast<uint64_t>(class_id) >= class_index_by_id.size()) return nullptr;
    const int32_t index = class_index_by_id[static_cast<size_t>(class_id)];
    if (index < 0 || static_cast<size_t>(index) >= classes.size()) return nullptr;
    return &classes[static_cast<size_t>(index)];
  }
};

// Checks the classes of one class-info message (count, id range, duplicate ids and names) and
// builds the table with a fresh generation token. `max_classes` and `max_class_id` are the
// "network classes" and "network class ID" decode limits.
DemoResult<ClassTable> build_class_table(std::vector<ClassInfo> classes, uint64_t max_classes,
                                         uint64_t max_class_id);

// Serializer name to the last serializer of that name in the send-tables message. The hash has
// a fixed seed, so a name hashes alike in every run and every copy.
using SerializerRegistry =
    FlatMap<std::string, std::shared_ptr<const Serializer>, TextHash, TextEqual>;

// Exact-bytes lookup; null when the registry holds no serializer of that name.
const std::shared_ptr<const Serializer>* find_serializer(const SerializerRegistry& registry,
                                                        std::string_view name);

}  // namespace quarn
