/*
 * Builds and checks the class table from one message's class list, and supplies the string hash
 * used by the class-name and serializer maps. build_class_table first checks the count limit. It
 * then walks the classes once, rejecting negative, over-limit or repeated ids and repeated names
 * while it fills the id index and the name map, and only then moves the classes into the table, so
 * an error returns no partial table. find_serializer is the name lookup over a registry keyed with
 * the same hash.
 */
#include "demo_format/entity/class_table.h"

#include <bit>
#include <cstring>
#include <string>

namespace quarn {

namespace {

uint64_t load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

uint32_t load32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Folds the high half into the low half before and after the multiply, so the high bits of the
// product also affect the low bits.
uint64_t mix(uint64_t h) {
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93ull;
  h ^= h >> 32;
  return h;
}

}  // namespace

// Splits by length. Eight or more bytes are hashed in 8-byte words, plus a final word that
// overlaps the previous one when the length is not a multiple of eight (11 bytes: bytes 0–7, then
// 3–10). Four to seven bytes take the first and last four bytes, overlapping (5 bytes: 0–3 and
// 1–4). One to three bytes take the first, middle and last byte. The length is mixed into the
// seed, and an empty name hashes to the seed alone.
size_t TextHash::operator()(std::string_view text) const {
  // Eight bytes a step with fixed constants: stable across runs and copies. Names are hashed
  // whenever a class table or registry is copied, so bytewise hashing showed in session clones.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
  if (n >= 8) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) h = mix((h ^ load64(p + i)) * 0xbf58476d1ce4e5b9ull);
    if (i < n) h = mix((h ^ load64(p + n - 8)) * 0x94d049bb133111ebull);
  } else if (n >= 4) {
    h = mix((h ^ (uint64_t{load32(p)} << 32 | load32(p + n - 4))) * 0xbf58476d1ce4e5b9ull);
  } else if (n > 0) {
    const uint64_t w = uint64_t{p[0]} | uint64_t{p[n / 2]} << 8 | uint64_t{p[n - 1]} << 16;
    h = mix((h ^ w) * 0xbf58476d1ce4e5b9ull);
  }
  return static_cast<size_t>(h);
}

DemoResult<ClassTable> build_class_table(std::vector<ClassInfo> classes, uint64_t max_classes,
                                         uint64_t max_class_id) {
  // The count is checked before any other work, so an oversized message allocates nothing.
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
    // An index entry of -1 marks an unused id, so an entry of 0 or more means an earlier class had
    // this id; the error names both positions.
    if (static_cast<size_t>(id) < index_by_id.size() && index_by_id[static_cast<size_t>(id)] >= 0)
      return make_err(DemoError::parse("duplicate network class ID " + std::to_string(id) +
                                       " at indices " +
                                       std::to_string(index_by_id[static_cast<size_t>(id)]) +
                                       " and " + std::to_string(i)));
    // A class without a name is checked and stored under the empty string, so at most one nameless
    // or empty-named class is accepted.
    const std::string& name = info.network_name ? *info.network_name : std::string();
    if (auto found = table.class_id_by_name.find(std::string_view(name));
        found != table.class_id_by_name.end())
      return make_err(DemoError::parse("duplicate network class name '" + name + "' for IDs " +
                                       std::to_string(found->second) + " and " +
                                       std::to_string(id)));
    // Grows only as far as the largest id seen and fills gaps with -1: ids 3 then 7 give size 8,
    // with 0–2 and 4–6 at -1.
    if (static_cast<size_t>(id) >= index_by_id.size()) index_by_id.resize(static_cast<size_t>(id) + 1, -1);
    index_by_id[static_cast<size_t>(id)] = static_cast<int32_t>(i);
    table.class_id_by_name.emplace(name, info.class_id);
    if (id > largest) largest = id;
  }
  // Runs only after every check has passed, so each stored class ends with a non-null name.
  for (ClassInfo& info : classes)
    if (!info.network_name) info.network_name = make_shared_text(std::string());

  // Bit width of the largest id: 300 gives 9 bits and 1 gives 1; an empty list or a list with only
  // id 0 still gets 1.
  table.class_id_bits = largest <= 0 ? 1 : static_cast<uint64_t>(std::bit_width(static_cast<uint64_t>(largest)));
  table.class_index_by_id = std::move(index_by_id);
  table.classes = std::move(classes);
  return table;
}

const std::shared_ptr<const Serializer>* find_serializer(const SerializerRegistry& registry,
                                                        std::string_view name) {
  // An empty registry answers null without hashing the name.
  if (registry.empty()) return nullptr;
  auto found = registry.find(name);
  return found == registry.end() ? nullptr : &found->second;
}

}  // namespace quarn
