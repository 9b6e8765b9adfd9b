/*
 * Drives update_string_table with bit streams built by hand with BitWriter and checks the
 * resulting entries, keys, user data and changed_entries list. As these tests write it, each entry
 * is an index bit or a varint, then a has-key bit with an optional history reference (5-bit
 * position, 5-bit prefix length) and a C string. A has-user-data bit follows, then fixed,
 * 17-bit-sized, varint-sized or compressed data, depending on the table's settings. Failure cases
 * compare the displayed error text and require that no entries are left behind. The file also
 * checks instance baseline loading from numeric keys and the lossy UTF-8 conversion.
 */
#include "demo_format/entity/string_table.h"

#include <gtest/gtest.h>

#include <snappy.h>

#include "bit_writer.h"

namespace quarn {
namespace {

using testing::BitWriter;

// Entry and user-data decode limits passed to every update, unless a case overrides the entry
// limit.
constexpr uint64_t kEntries = 1048576;
constexpr uint64_t kUserData = 8388608;

// Passing size_bits rather than the byte count makes the reader stop at the last written bit; the
// truncated-size failure case depends on this.
Status<DemoError> apply(StringTable& table, const BitWriter& w, int32_t count,
                        uint64_t entry_limit = kEntries) {
  BitReader r(w.bytes(), w.size_bits());
  return update_string_table(table, r, count, entry_limit, kUserData);
}

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Variable-size user data with a 17-bit size.
BitWriter& user_data(BitWriter& w, std::string_view data) {
  // The leading 1 marks user data as present; with default table settings the size is a plain
  // 17-bit byte count.
  w.bit(1).bits(data.size(), 17);
  for (char c : data) w.byte(static_cast<uint8_t>(c));
  return w;
}

TEST(StringTable, EntriesKeysAndIndices) {
  StringTable table;
  BitWriter w;
  w.bit(1).bit(1).bit(0).c_string("alpha").bit(0);                  // index 0, key alpha
  // A 0 bit followed by varint 4 selects index 5, and indices 1 to 4 are created empty, as the
  // loop below checks.
  w.bit(0).varint(4).bit(1).bit(0).c_string("beta");                // index 5, key beta
  user_data(w, "xy");
  // History position 0 holds alpha, and prefix length 3 keeps alp, to which ha is appended.
  w.bit(1).bit(1).bit(1).bits(0, 5).bits(3, 5).c_string("ha").bit(0);  // index 6, "alp"+"ha"
  // Prefix length 0 takes nothing from history, so the key is just z.
  w.bit(1).bit(1).bit(1).bits(1, 5).bits(0, 5).c_string("z").bit(0);  // index 7, "z"
  ASSERT_TRUE(apply(table, w, 4).ok());
  ASSERT_EQ(table.entries.size(), 8u);
  EXPECT_EQ(table.entries[0].key, "alpha");
  EXPECT_FALSE(table.entries[0].user_data);
  for (size_t i = 1; i < 5; ++i) {
    EXPECT_FALSE(table.entries[i].key);
    EXPECT_FALSE(table.entries[i].user_data);
  }
  EXPECT_EQ(table.entries[5].key, "beta");
  EXPECT_EQ(table.entries[5].user_data, bytes("xy"));
  EXPECT_EQ(table.entries[6].key, "alpha");
  EXPECT_EQ(table.entries[7].key, "z");
  // changed_entries records indices in the order they were written.
  EXPECT_EQ(table.changed_entries, (std::vector<uint64_t>{0, 5, 6, 7}));

  // An update keeps what it does not carry and still lists the index.
  BitWriter u;
  // No key is sent, then user data, so only the data at index 5 changes.
  u.bit(0).varint(4).bit(0);
  user_data(u, "new");
  // Neither key nor data is sent, yet index 5 is listed again in changed_entries.
  u.bit(0).varint(4).bit(0).bit(0);
  ASSERT_TRUE(apply(table, u, 2).ok());
  EXPECT_EQ(table.entries[5].key, "beta");
  EXPECT_EQ(table.entries[5].user_data, bytes("new"));
  EXPECT_EQ(table.changed_entries, (std::vector<uint64_t>{0, 5, 6, 7, 5, 5}));

  // A zero count reads nothing from an empty stream and leaves the size at 8.
  ASSERT_TRUE(apply(table, BitWriter(), 0).ok());
  EXPECT_EQ(table.entries.size(), 8u);
}

TEST(StringTable, HistoryAfterThirtyTwoKeys) {
  StringTable table;
  BitWriter w;
  for (int i = 0; i < 40; ++i) {
    // Each key goes to the next index with no history reference, pushing the 32-key history past
    // its capacity.
    w.bit(1).bit(1).bit(0).c_string(("k" + std::to_string(i)).c_str()).bit(0);
  }
  // Position 0 now names the oldest of the last 32 keys: k8.
  w.bit(1).bit(1).bit(1).bits(0, 5).bits(2, 5).c_string("!").bit(0);
  // Prefix length 2 keeps all of k8, so the appended ! gives k8!.
  ASSERT_TRUE(apply(table, w, 41).ok());
  EXPECT_EQ(table.entries[40].key, "k8!");
}

TEST(StringTable, LongAndInvalidKeys) {
  StringTable table;
  std::string long_key(1500, 'q');
  BitWriter w;
  w.bit(1).bit(1).bit(0).c_string(long_key.c_str()).bit(0);
  w.bit(1).bit(1).bit(0).byte('a').byte(0xFF).byte('b').byte(0).bit(0);
  w.bit(1).bit(1).bit(1).bits(1, 5).bits(2, 5).byte(0).bit(0);  // history keeps the raw bytes
  ASSERT_TRUE(apply(table, w, 3).ok());
  // Keys longer than 1024 bytes are cut to 1024.
  EXPECT_EQ(table.entries[0].key->size(), 1024u);
  // The invalid byte is replaced in the stored key while the valid bytes around it stay.
  EXPECT_EQ(table.entries[1].key, "a\xEF\xBF\xBD" "b");
  // History position 1 is the second key, and prefix 2 takes its first two raw bytes, so the
  // replacement is applied only after the prefix is copied.
  EXPECT_EQ(table.entries[2].key, "a\xEF\xBF\xBD");
}

TEST(StringTable, FixedSizeUserData) {
  StringTable table;
  table.user_data_fixed_size = true;
  table.user_data_size = 2;
  table.user_data_size_bits = 12;
  BitWriter w;
  // Index bit, no key, then user data. The 12 bits are read as a full byte 0xAB and then 4 bits
  // 0x5, which become the second byte 0x05.
  w.bit(1).bit(0).bit(1).byte(0xAB).bits(0x5, 4);
  ASSERT_TRUE(apply(table, w, 1).ok());
  EXPECT_EQ(table.entries[0].user_data, (std::vector<uint8_t>{0xAB, 0x05}));

  StringTable zeros;
  zeros.user_data_fixed_size = true;
  zeros.user_data_size = 3;
  BitWriter z;
  // With user_data_size_bits left at 0 no bits are read, yet the entry still gets user_data_size
  // zero bytes.
  z.bit(1).bit(0).bit(1);
  ASSERT_TRUE(apply(zeros, z, 1).ok());
  EXPECT_EQ(zeros.entries[0].user_data, (std::vector<uint8_t>{0, 0, 0}));
}

TEST(StringTable, CompressedUserData) {
  StringTable table;
  // flags = 1 makes each user-data entry carry a compressed bit before its 17-bit size.
  table.flags = 1;
  std::string packed;
  snappy::Compress("hello hello hello", 17, &packed);
  BitWriter w;
  w.bit(1).bit(0).bit(1).bit(1).bits(packed.size(), 17);
  for (char c : packed) w.byte(static_cast<uint8_t>(c));
  w.bit(1).bit(0).bit(1).bit(0).bits(0, 17);  // uncompressed and empty
  ASSERT_TRUE(apply(table, w, 2).ok());
  EXPECT_EQ(table.entries[0].user_data, bytes("hello hello hello"));
  EXPECT_EQ(table.entries[1].user_data, std::vector<uint8_t>{});

  BitWriter empty;
  empty.bit(1).bit(0).bit(1).bit(1).bits(0, 17);
  StringTable fresh;
  fresh.flags = 1;
  // An empty payload marked compressed cannot be decompressed and fails with the Decompression
  // kind.
  const auto status = apply(fresh, empty, 1);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().kind(), DemoError::Kind::Decompression);
}

TEST(StringTable, Failures) {
  struct Case {
    const char* name;
    StringTable table;
    BitWriter bits;
    int32_t count;
    uint64_t entry_limit;
    const char* text;
  };
  // Tables derived from these three cover the size checks: 200000 bytes over the 131072-byte cap,
  // a negative bit count, and a varint-encoded size.
  StringTable fixed;
  fixed.user_data_fixed_size = true;
  fixed.user_data_size = 200000;
  StringTable negative_bits = fixed;
  negative_bits.user_data_size = 1;
  negative_bits.user_data_size_bits = -1;
  StringTable varint;
  varint.using_varint_bitcounts = true;
  const Case cases[] = {
      {"negative count", {}, BitWriter(), -1, kEntries,
       "parse error: negative string-table entry count -1"},
      {"too many entries", {}, BitWriter(), 11, 10,
       "string table entries exceeds decode limit: 11 > 10"},
      {"index past the limit", {}, BitWriter().bit(0).varint(9), 1, 10,
       "string table entry index exceeds decode limit: 11 > 10"},
      {"fixed too large", fixed, BitWriter().bit(1).bit(0).bit(1), 1, kEntries,
       "parse error: string-table fixed user data (200000 bytes / 0 bits) exceeds 131072 bytes"},
      {"negative fixed bits", negative_bits, BitWriter().bit(1).bit(0).bit(1), 1, kEntries,
       "string-table fixed user data bits exceeds decode limit: 2305843009213693952 > 8388608"},
      {"varint size too large", varint, BitWriter().bit(1).bit(0).bit(1).ubitvar(131073), 1,
       kEntries, "parse error: string-table user data size 131073 exceeds 131072 bytes"},
      {"truncated size", {}, BitWriter().bit(1).bit(0).bit(1).bits(0, 3), 1, kEntries,
       "unexpected end of data: needed 17 bits, have 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copies the case's table so each run starts from its own settings.
    StringTable table = c.table;
    BitReader r(c.bits.bytes(), c.bits.size_bits());
    const auto status = update_string_table(table, r, c.count, c.entry_limit, kUserData);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().display(), c.text);
    // A failed update leaves no entries in a table that started empty.
    EXPECT_TRUE(table.entries.empty());
  }
}

// load_instance_baselines reads only the table named instancebaseline. It keeps entries whose key
// is a whole int32 in decimal with an optional sign and that carry user data. Here +12 replaces
// the data stored under 12, while 12a, a lone -, an empty key and 2147483648 are rejected, leaving
// three baselines.
TEST(InstanceBaselines, NumericKeysOnly) {
  StringTable other;
  other.name = "other";
  other.entries.push_back({"1", bytes("no")});
  StringTable table;
  table.name = "instancebaseline";
  const std::pair<const char*, const char*> entries[] = {
      {"12", "a"}, {"+12", "b"}, {"-3", "c"}, {"12a", "d"}, {"-", "e"}, {"", "f"},
      {"2147483648", "g"}, {"-2147483648", "h"},
  };
  for (const auto& [key, data] : entries) table.entries.push_back({key, bytes(data)});
  table.entries.push_back({"7", std::nullopt});
  ClassBaselines baselines;
  load_instance_baselines({other, table}, baselines);
  EXPECT_EQ(baselines.size(), 3u);
  EXPECT_EQ(*class_baseline(baselines, 12), bytes("b"));
  EXPECT_EQ(*class_baseline(baselines, -3), bytes("c"));
  EXPECT_EQ(*class_baseline(baselines, INT32_MIN), bytes("h"));
  // Key 7 has no user data, so no baseline is stored and lookup returns nullptr.
  EXPECT_EQ(class_baseline(baselines, 7), nullptr);
  EXPECT_EQ(class_baseline(ClassBaselines{}, 12), nullptr);
}

TEST(Utf8Lossy, ReplacesMaximalInvalidPrefixes) {
  EXPECT_EQ(utf8_lossy("plain"), "plain");
  EXPECT_EQ(utf8_lossy("\xC3\xA9"), "\xC3\xA9");
  // A truncated multi-byte sequence becomes a single replacement.
  EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\xE2\x82x"), "\xEF\xBF\xBDx");
  // This three-byte sequence gives one replacement per byte, unlike the truncated sequence above,
  // which gives one for both bytes.
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace quarn
