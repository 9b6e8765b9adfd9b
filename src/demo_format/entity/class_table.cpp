#include "demo_format/entity/class_table.h"

#include <bit>
#include <string>

namespace quarn {

size_t TextHash::operator()(std::string_view text) const {
  // FNV-1a, 64-bit: fixed seed, stable across runs and copies.
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return static_cast<size_t>(hash);
}

DemoResult<ClassTable> build_class_table(std::vector<ClassInfo> classes, uint64_t max_classes,
                                         uint64_t max_class_id) {
  if (classes.size() > max_classes)
    return make_err(DemoError::limit_exceeded("network classes", classes.size(), max_classes));

  ClassTable table;
  table.class_id_by_name.reserve(classes.size());
  // Index by id, grown as ids arrive; bounded by the id limit checked first.
  std::vector<int32_t> index_by_id;
  int64_t largest = -1;
  for (size_t i = 0; i < classes.size(); ++i) {
    const ClassInfo& info = classes[i];
    const int64_t id = info.class_id;
    if (id < 0) return make_err(DemoError::parse("negative network class ID " + std::to_string(id)));
    if (static_cast<uint64_t>(id) > max_class_id)
      return make_err(DemoError::limit_exceeded("network class ID", static_cast<uint64_t>(id),
                                                max_class_id));
    if (static_cast<size_t>(id) < index_by_id.size() && index_by_id[static_cast<size_t>(id)] >= 0)
      return make_err(DemoError::parse("duplicate network class ID " + std::to_string(id) +
                                       " at indices " +
                                       std::to_string(index_by_id[static_cast<size_t>(id)]) +
                                       " and " + std::to_string(i)));
    const std::string& name = info.network_name ? *info.network_name : std::string();
    if (auto found = table.class_id_by_name.find(std::string_view(name));
        found != table.class_id_by_name.end())
      return make_err(DemoError::parse("duplicate network class name '" + name + "' for IDs " +
                                       std::to_string(found->second) + " and " +
                                       std::to_string(id)));
    if (static_cast<size_t>(id) >= index_by_id.size()) index_by_id.resize(static_cast<size_t>(id) + 1, -1);
    index_by_id[static_cast<size_t>(id)] = static_cast<int32_t>(i);
    table.class_id_by_name.emplace(name, info.class_id);
    if (id > largest) largest = id;
  }
  for (ClassInfo& info : classes)
    if (!info.network_name) info.network_name = make_shared_text(std::string());

  table.class_id_bits = largest <= 0 ? 1 : static_cast<uint64_t>(std::bit_width(static_cast<uint64_t>(largest)));
  table.class_index_by_id = std::move(index_by_id);
  table.classes = std::move(classes);
  return table;
}

const std::shared_ptr<const Serializer>* find_serializer(const SerializerRegistry& registry,
                                                        std::string_view name) {
  if (registry.empty()) return nullptr;
  auto found = registry.find(name);
  return found == registry.end() ? nullptr : &found->second;
}

}  // namespace quarn
