// The game's string tables: ordered entries of an optional text key and optional user-data bytes,
// created and changed by a bit-packed entry stream, and the per-class instance baselines kept from
// the table named "instancebaseline".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "demo_format/container/bit_reader.h"
#include "demo_format/flat_map.h"

namespace quarn {

struct StringTableEntry {
  std::optional<std::string> key;
  std::optional<std::vector<uint8_t>> user_data;
};

struct StringTable {
  std::string name;
  std::vector<StringTableEntry> entries;  // position = entry index
  // Entry indices touched since the last per-tick reset, in order, repeats included.
  std::vector<uint64_t> changed_entries;
  int32_t user_data_size = 0;
  int32_t user_data_size_bits = 0;
  int32_t flags = 0;  // bit 0: each variable-size block carries its own compression bit
  bool user_data_fixed_size = false;
  bool using_varint_bitcounts = false;
};

// Class id to the baseline bytes of that class.
using ClassBaselines = FlatMap<int32_t, std::vector<uint8_t>>;

// The largest user-data block an entry may carry, whatever the limits say.
inline constexpr uint64_t kMaxStringTableUserData = 131072;

// Applies `entry_count` entries from the stream to the table. `entry_limit` bounds the count and
// every entry index (so the growth of the entry list); `user_data_limit` bounds each block. Entries
// applied before a failure stay applied.
Status<DemoError> update_string_table(StringTable& table, BitReader& reader, int32_t entry_count,
                                      uint64_t entry_limit, uint64_t user_data_limit);

// Copies the user data of the "instancebaseline" table's numeric keys into `baselines`.
void load_instance_baselines(const std::vector<StringTable>& tables, ClassBaselines& baselines);

// The baseline bytes of a class, or null.
const std::vector<uint8_t>* class_baseline(const ClassBaselines& baselines, int32_t class_id);

// Bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace quarn
