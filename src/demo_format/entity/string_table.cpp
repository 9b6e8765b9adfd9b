/*
 * Reads the bit-packed stream that creates and changes string-table entries, and copies the
 * "instancebaseline" table into per-class baseline bytes. For each entry, update_string_table
 * reads an index, then a key through read_key, then optional user data through the fixed-size or
 * variable-size reader, and writes the result into the table. The key buffer, KeyHistory and
 * user-data buffers live only for one call, so prefix references reach only keys from the same
 * message. Sizes and indices are checked against limits before any buffer or entry list grows.
 */
#include "demo_format/entity/string_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>

#include "demo_format/container/snappy.h"

namespace quarn {
namespace {

// Bounds a whole key: the prefix copied from history plus the text read after it, since
// read_c_string is given only the room left after the prefix.
constexpr size_t kKeyCapacity = 1024;
constexpr size_t kHistorySlots = 32;
// The prefix length is read as 5 bits (at most 31), so a 32-byte slot always holds every prefix a
// later key can copy.
constexpr size_t kHistoryKeyBytes = 32;

// Negative sizes count as the largest unsigned value, so they fail every later check.
uint64_t as_size(int32_t v) {
  return v < 0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(v);
}

// The keys recorded so far in one message, for keys that repeat a prefix of an earlier one.
class KeyHistory {
 public:
  // Position 0 is the first key recorded until 32 are recorded, then the oldest of the last 32.
  const uint8_t* slot(uint32_t position) const {
    // Worked case: after 40 keys, max(40,32)+0 = 40, 40 % 32 = 8, which is the slot written by the
    // 9th key, the oldest of keys 9 to 40. After 5 keys, max gives 32 and position 0 maps to slot
    // 0, the first key.
    return slots_[(std::max<uint64_t>(recorded_, kHistorySlots) + position) % kHistorySlots].data();
  }
  void record(const uint8_t* key, size_t length) {
    auto& slot = slots_[recorded_ % kHistorySlots];
    // Zero-filled first, so a prefix longer than a short recorded key copies zeros rather than
    // bytes left by an older key.
    slot.fill(0);
    std::memcpy(slot.data(), key, std::min(length, kHistoryKeyBytes));
    ++recorded_;
  }

 private:
  std::array<std::array<uint8_t, kHistoryKeyBytes>, kHistorySlots> slots_{};
  uint64_t recorded_ = 0;
};

DemoResult<std::optional<std::string>> read_key(BitReader& reader, KeyHistory& history,
                                                std::array<uint8_t, kKeyCapacity>& buffer) {
  // A 0 bit means the entry carries no key; update_string_table then keeps any key the entry
  // already has.
  if (!QUARN_TRY(reader.read_bit())) return std::optional<std::string>();
  size_t length;
  if (QUARN_TRY(reader.read_bit())) {
    // The 5-bit position picks a history slot (0 to 31) and the 5-bit prefix is a byte count
    // copied from it.
    const uint32_t position = static_cast<uint32_t>(QUARN_TRY(reader.read_bits(5)));
    const size_t prefix = static_cast<size_t>(QUARN_TRY(reader.read_bits(5)));
    std::memcpy(buffer.data(), history.slot(position), prefix);
    length = prefix + QUARN_TRY(reader.read_c_string(
                          std::span<uint8_t>(buffer.data() + prefix, kKeyCapacity - prefix)));
  } else {
    length = QUARN_TRY(reader.read_c_string(buffer));
  }
  // The full key is recorded, including the copied prefix; the history keeps only its first 32
  // bytes.
  history.record(buffer.data(), length);
  return std::optional<std::string>(
      utf8_lossy(std::string_view(reinterpret_cast<const char*>(buffer.data()), length)));
}

DemoResult<std::vector<uint8_t>> read_fixed_user_data(const StringTable& table, BitReader& reader,
                                                      uint64_t limit,
                                                      std::vector<uint8_t>& buffer) {
  const uint64_t size = as_size(table.user_data_size);
  const uint64_t bits = as_size(table.user_data_size_bits);
  // Bits rounded up to whole bytes: 13 bits give 2 bytes.
  const uint64_t bit_bytes = bits / 8 + (bits % 8 != 0);
  if (size > limit)
    return make_err(DemoError::limit_exceeded("string-table fixed user data", size, limit));
  if (bit_bytes > limit)
    return make_err(
        DemoError::limit_exceeded("string-table fixed user data bits", bit_bytes, limit));
  // The buffer fits both the bit read and the returned `size` bytes; bytes the bits do not cover
  // stay zero.
  const uint64_t room = std::max(size, bit_bytes);
  if (room > kMaxStringTableUserData) {
    return make_err(DemoError::parse(
        "string-table fixed user data (" + std::to_string(size) + " bytes / " +
        std::to_string(bits) + " bits) exceeds " + std::to_string(kMaxStringTableUserData) +
        " bytes"));
  }
  buffer.assign(room, 0);
  QUARN_TRY(reader.read_bytes(std::span<uint8_t>(buffer.data(), bits / 8)));
  // Leftover bits (bits % 8) fill one more byte after the whole bytes.
  if (bits % 8) buffer[bits / 8] = static_cast<uint8_t>(QUARN_TRY(reader.read_bits(bits % 8)));
  return std::vector<uint8_t>(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(size));
}

DemoError snappy_failure(const SnappyError& error) {
  return DemoError::decompression(error.message());
}

DemoResult<std::vector<uint8_t>> read_variable_user_data(const StringTable& table,
                                                         BitReader& reader, uint64_t limit,
                                                         std::vector<uint8_t>& buffer,
                                                         std::vector<uint8_t>& unpacked) {
  // The per-block compression bit is only in the stream when flags bit 0 is set.
  const bool compressed = (table.flags & 1) ? QUARN_TRY(reader.read_bit()) : false;
  // A 17-bit size is at most 131071, so only varint sizes can exceed kMaxStringTableUserData.
  const uint64_t size = table.using_varint_bitcounts ? QUARN_TRY(reader.read_ubitvar())
                                                     : QUARN_TRY(reader.read_bits(17));
  if (size > limit) return make_err(DemoError::limit_exceeded("string-table user data", size, limit));
  if (size > kMaxStringTableUserData) {
    return make_err(DemoError::parse("string-table user data size " + std::to_string(size) +
                                     " exceeds " + std::to_string(kMaxStringTableUserData) +
                                     " bytes"));
  }
  buffer.resize(size);
  QUARN_TRY(reader.read_bytes(buffer));
  if (!compressed) return std::vector<uint8_t>(buffer.begin(), buffer.end());

  auto announced = snappy_decompressed_length(buffer);
  if (!announced.ok()) return make_err(snappy_failure(announced.error()));
  const uint64_t length = announced.value();
  if (length > limit) {
    return make_err(
        DemoError::limit_exceeded("decompressed string-table user data", length, limit));
  }
  // A block too small to expand to its announced length fails without reserving that length.
  if (!snappy_length_plausible(size, length)) {
    auto checked = snappy_check(buffer);
    if (!checked.ok()) return make_err(snappy_failure(checked.error()));
  }
  try {
    // Running out of memory becomes a reserve_failed error instead of an exception.
    unpacked.resize(length);
  } catch (const std::bad_alloc&) {
    return make_err(DemoError::reserve_failed(length, "decompressed string-table user data"));
  }
  auto status = snappy_decompress(buffer, unpacked);
  if (!status.ok()) return make_err(snappy_failure(status.error()));
  return std::vector<uint8_t>(unpacked.begin(), unpacked.end());
}

// A signed 32-bit decimal: optional sign, then digits only.
std::optional<int32_t> parse_class_id(std::string_view key) {
  bool negative = false;
  if (!key.empty() && (key.front() == '+' || key.front() == '-')) {
    negative = key.front() == '-';
    key.remove_prefix(1);
  }
  if (key.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Capped at 2^31 so "-2147483648" passes here; the cap also keeps the int64 arithmetic from
    // overflowing on long digit runs.
    if (value > int64_t{1} << 31) return std::nullopt;
  }
  if (negative) value = -value;
  // Rejects "+2147483648", which passed the cap above but does not fit in int32.
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(value);
}

}  // namespace

Status<DemoError> update_string_table(StringTable& table, BitReader& reader, int32_t entry_count,
                                      uint64_t entry_limit, uint64_t user_data_limit) {
  if (entry_count < 0) {
    return make_err(
        DemoError::parse("negative string-table entry count " + std::to_string(entry_count)));
  }
  if (static_cast<uint64_t>(entry_count) > entry_limit) {
    return make_err(DemoError::limit_exceeded("string table entries",
                                              static_cast<uint64_t>(entry_count), entry_limit));
  }
  // Starts at -1 so a leading "next index" bit gives entry 0.
  int64_t previous = -1;
  KeyHistory history;
  std::array<uint8_t, kKeyCapacity> key_buffer;
  std::vector<uint8_t> user_buffer;
  std::vector<uint8_t> unpacked;
  for (int32_t n = 0; n < entry_count; ++n) {
    int64_t index;
    if (QUARN_TRY(reader.read_bit())) {
      index = previous + 1;
    } else {
      // Explicit indices are sent minus one: a varint of 4 gives index 5.
      index = int64_t{QUARN_TRY(reader.read_varint32())} + 1;
    }
    if (index < 0) {
      return make_err(
          DemoError::parse("negative string-table entry index " + std::to_string(index)));
    }
    // Checked before anything grows: an index far past the end appends that many empty entries.
    if (static_cast<uint64_t>(index) + 1 > entry_limit) {
      return make_err(DemoError::limit_exceeded("string table entry index",
                                                static_cast<uint64_t>(index) + 1, entry_limit));
    }
    previous = index;

    std::optional<std::string> key = QUARN_TRY(read_key(reader, history, key_buffer));
    std::optional<std::vector<uint8_t>> user_data;
    if (QUARN_TRY(reader.read_bit())) {
      if (table.user_data_fixed_size) {
        user_data = QUARN_TRY(read_fixed_user_data(table, reader, user_data_limit, user_buffer));
      } else {
        user_data = QUARN_TRY(
            read_variable_user_data(table, reader, user_data_limit, user_buffer, unpacked));
      }
    }

    const size_t at = static_cast<size_t>(index);
    // An existing entry keeps any field that the stream leaves absent.
    if (at < table.entries.size()) {
      StringTableEntry& entry = table.entries[at];
      if (key) entry.key = std::move(key);
      if (user_data) entry.user_data = std::move(user_data);
    } else {
      // Fills any gap with empty entries: with 3 entries and index 6, entries 3 to 5 are empty and
      // the new entry lands at 6.
      table.entries.resize(at);
      table.entries.push_back(StringTableEntry{std::move(key), std::move(user_data)});
    }
    // Recorded even when the entry was only partly changed.
    table.changed_entries.push_back(static_cast<uint64_t>(index));
  }
  return {};
}

void load_instance_baselines(const std::vector<StringTable>& tables, ClassBaselines& baselines) {
  const auto table = std::find_if(tables.begin(), tables.end(), [](const StringTable& t) {
    return t.name == "instancebaseline";
  });
  if (table == tables.end()) return;
  for (const StringTableEntry& entry : table->entries) {
    // Entries without a key, without user data or with an empty key give no baseline.
    if (!entry.key || !entry.user_data || entry.key->empty()) continue;
    const std::optional<int32_t> class_id = parse_class_id(*entry.key);
    if (!class_id) continue;
    // A later entry with the same class id replaces the stored bytes; the comparison skips
    // assigning bytes that are already equal. Baselines whose entries are gone from the table are
    // not removed.
    auto [it, inserted] = baselines.try_emplace(*class_id, *entry.user_data);
    if (!inserted && it->second != *entry.user_data) it->second = *entry.user_data;
  }
}

const std::vector<uint8_t>* class_baseline(const ClassBaselines& baselines, int32_t class_id) {
  // An empty map returns null at once, without hashing the id.
  if (baselines.empty()) return nullptr;
  const auto it = baselines.find(class_id);
  return it == baselines.end() ? nullptr : &it->second;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t b = s[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    size_t need = 0;
    // The narrowed second-byte ranges after E0, ED, F0 and F4 reject overlong forms, surrogates
    // and values above U+10FFFF.
    uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
    // Lead bytes 80 to C1 and F5 to FF leave need at 0 and become one U+FFFD each.
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    // The longest prefix of a valid sequence is replaced by one U+FFFD.
    size_t k = 1;
    if (need) {
      // Stops at the first byte outside its range or at the end of input. Worked case: E2 82 41
      // gives k = 2, so E2 82 becomes one U+FFFD and 41 is copied on the next pass.
      while (k <= need && i + k < n) {
        const uint8_t c = s[i + k];
        const uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
        if (c < min || c > max) break;
        ++k;
      }
    }
    if (need && k == need + 1) {
      out.append(bytes.substr(i, k));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += k;
  }
  return out;
}

}  // namespace quarn
