/*
 * Checks reading the demo file header and the file-info block, both from the two shared replays
 * and from files built with DemoBuilder. The header is found by walking commands, whose bodies may
 * be plain or snappy-compressed. The file info is read at the offset stored in the 16-byte file
 * header. Each failure case is matched on both its kind number and its full display text, so a
 * change to error wording or numbering shows up here.
 */
#include "core/demo/file_info.h"

#include <gtest/gtest.h>
#include <snappy.h>

#include <string>

#include "demo_stream_fixtures.h"
#include "test_paths.h"

namespace quarn {
namespace {

using testing::Bytes;
using testing::DemoBuilder;

// Turns a plain body into a snappy block so the tests can build commands that carry the
// compression bit.
Bytes snappy_compress(const Bytes& data) {
  std::string out;
  snappy::Compress(reinterpret_cast<const char*>(data.data()), data.size(), &out);
  return Bytes(out.begin(), out.end());
}

// CDemoFileHeader with map_name "m" (field 5) and build_num 7 (field 13).
const Bytes kHeaderBody = {0x2A, 1, 'm', 0x68, 7};
// CDemoFileInfo with playback_time 2.5 (field 1) and playback_ticks 160 (field 2).
const Bytes kInfoBody = {0x0D, 0x00, 0x00, 0x20, 0x40, 0x10, 0xA0, 0x01};

TEST(FileHeader, OfTheRealReplays) {
  struct Expect {
    const char* name;
    const char* map;
    int32_t build;
    int32_t server_start_tick;
  };
  // Map, build and server start tick differ per replay; every other header field checked below is
  // the same in both.
  for (const Expect& e : {Expect{"deadlock_hltv_10423.dem", "dl_midtown", 10423, 1604},
                          Expect{"deadlock_hltv_10524.dem", "new_player_basics", 10524, 1016}}) {
    const Bytes file = testing::read_file(testing::demo_path(e.name));
    auto header = read_file_header(file);
    ASSERT_TRUE(header.ok()) << header.error().display();
    EXPECT_EQ(header->map_name, e.map);
    EXPECT_EQ(header->build_num, e.build);
    // The stamp is eight bytes ending in a zero, so it is built with an explicit length; a plain
    // string literal would stop at the zero.
    EXPECT_EQ(header->demo_file_stamp, std::string("PBDEMS2\0", 8));
    EXPECT_EQ(header->client_name, "SourceTV Demo");
    EXPECT_EQ(header->demo_version_name, "valve_demo_2");
    EXPECT_EQ(header->patch_version, 48);
    EXPECT_EQ(header->fullpackets_version, 2);
    EXPECT_EQ(header->server_start_tick, e.server_start_tick);
    EXPECT_FALSE(header->game.has_value());
  }
}

TEST(FileInfo, OfTheRealReplays) {
  struct Expect {
    const char* name;
    float time;
    int32_t ticks;
    int32_t frames;
  };
  for (const Expect& e : {Expect{"deadlock_hltv_10423.dem", 2.3125f, 148, 50},
                          Expect{"deadlock_hltv_10524.dem", 2.359375f, 151, 51}}) {
    const Bytes file = testing::read_file(testing::demo_path(e.name));
    auto info = read_file_info(file);
    ASSERT_TRUE(info.ok()) << info.error().display();
    EXPECT_EQ(info->playback_time, e.time);
    EXPECT_EQ(info->playback_ticks, e.ticks);
    EXPECT_EQ(info->playback_frames, e.frames);
    EXPECT_FALSE(info->game_info.has_value());
  }
}

TEST(FileHeader, IsFoundPlainOrCompressed) {
  for (bool compressed : {false, true}) {
    // The header need not be the first command: a signon command comes first and is skipped. Type
    // 65 is header type 1 with bit 64 set, and it is paired with a snappy body.
    const Bytes file = DemoBuilder()
                           .command(8, 0xFFFFFFFF, {1, 2, 3})
                           .command(compressed ? 65 : 1, 0, compressed ? snappy_compress(kHeaderBody)
                                                                       : kHeaderBody)
                           .bytes();
    auto header = read_file_header(file);
    ASSERT_TRUE(header.ok()) << header.error().display();
    EXPECT_EQ(header->map_name, "m");
    EXPECT_EQ(header->build_num, 7);
    // Fields missing from the body read as empty or unset rather than failing.
    EXPECT_EQ(header->demo_file_stamp, "") << "an absent stamp reads as empty";
    EXPECT_FALSE(header->server_name.has_value());
  }
}

// Each case: a file, the kind number and the display of the failure.
struct FailureCase {
  Bytes file;
  int kind;
  std::string text;
};

// Kind 15 covers a short file and a search that ends before any header. A command of type 0, plain
// or with bit 64, ends the search even though a header follows it. Framing cut short gives kind 2,
// an empty snappy body kind 13, and a header field with the wrong wire type kind 12.
TEST(FileHeader, ReportsEachFailure) {
  const FailureCase cases[] = {
      {Bytes(15, 0x50), 15, "parse error: file too small for demo header"},
      {Bytes(16, 0), 10,
       "invalid demo file: magic bytes mismatch (expected PBDEMS2\\0, got [0, 0, 0, 0, 0, 0, 0, 0])"},
      {DemoBuilder().bytes(), 15, "parse error: DEM_FileHeader not found"},
      {DemoBuilder().command(0, 0, {}).command(1, 0, kHeaderBody).bytes(), 15,
       "parse error: DEM_FileHeader not found"},
      {DemoBuilder().command(64, 0, {}).command(1, 0, kHeaderBody).bytes(), 15,
       "parse error: DEM_FileHeader not found"},
      {DemoBuilder().raw({7, 0x80}).bytes(), 2, "unexpected end of data: needed 8 bits, have 0"},
      {DemoBuilder().raw({7, 0, 5, 1, 2}).bytes(), 2,
       "unexpected end of data: needed 40 bits, have 16"},
      {DemoBuilder().raw({1, 0, 5, 1, 2}).bytes(), 2,
       "unexpected end of data: needed 40 bits, have 16"},
      {DemoBuilder().command(65, 0, {}).bytes(), 13,
       "decompression error: snappy: corrupt input (empty)"},
      {DemoBuilder().command(1, 0, {0x28, 1}).bytes(), 12,
       "protobuf decode error: failed to decode Protobuf message: CDemoFileHeader.map_name: "
       "invalid wire type: Varint (expected LengthDelimited)"},
  };
  for (const FailureCase& c : cases) {
    auto header = read_file_header(c.file);
    ASSERT_FALSE(header.ok()) << c.text;
    EXPECT_EQ(header.error().kind_number(), c.kind) << c.text;
    EXPECT_EQ(header.error().display(), c.text);
  }
}

TEST(FileInfo, IsReadAtTheHeaderOffset) {
  DemoBuilder demo;
  demo.command(1, 0, kHeaderBody);
  // offset() taken before the info command is added is where that command will start;
  // file_info_offset then stores it in the file header.
  const uint32_t at = demo.offset();
  demo.command(2 | 64, 0, snappy_compress(kInfoBody)).file_info_offset(at);
  auto info = read_file_info(demo.bytes());
  ASSERT_TRUE(info.ok()) << info.error().display();
  EXPECT_EQ(info->playback_time, 2.5f);
  EXPECT_EQ(info->playback_ticks, 160);
  // kInfoBody has no frame count, so that field stays unset.
  EXPECT_FALSE(info->playback_frames.has_value());
  EXPECT_FALSE(info->game_info.has_value());
}

TEST(FileInfo, ReportsEachFailure) {
  const Bytes plain = DemoBuilder().command(1, 0, kHeaderBody).command(2, 0, kInfoBody).bytes();
  // Overwrites the four bytes at 8..11 of a copy of the plain file, where the info offset is kept.
  const auto with_offset = [&](uint32_t offset) {
    Bytes file = plain;
    std::memcpy(file.data() + 8, &offset, 4);
    return file;
  };
  // A 7-byte block announcing 200000000 bytes: reported without reserving them.
  const Bytes greedy =
      DemoBuilder().file_info_offset(16).command(2 | 64, 0, {0x80, 0x84, 0xAF, 0x5F, 0x04, 'a', 'b'}).bytes();
  // An offset that lands on another command is refused by its type. An offset at the end needs 8
  // bits and has 0. At size + 2, the reader needs (size + 2 - 16) * 8 bits and has (size - 16) *
  // 8, both counted from byte 16.
  const FailureCase cases[] = {
      {with_offset(0), 15, "parse error: expected DEM_FileInfo at offset 0, found command 1"},
      {with_offset(16), 15, "parse error: expected DEM_FileInfo at offset 16, found command 1"},
      {with_offset(static_cast<uint32_t>(plain.size())), 2,
       "unexpected end of data: needed 8 bits, have 0"},
      {with_offset(static_cast<uint32_t>(plain.size()) + 2), 2,
       "unexpected end of data: needed " + std::to_string((plain.size() - 14) * 8) + " bits, have " +
           std::to_string((plain.size() - 16) * 8)},
      {greedy, 13,
       "decompression error: snappy: corrupt input (header mismatch; expected 200000000 "
       "decompressed bytes but got 2)"},
      {DemoBuilder().file_info_offset(16).command(2, 0, {0x10, 0x80}).bytes(), 12,
       "protobuf decode error: failed to decode Protobuf message: CDemoFileInfo.playback_ticks: "
       "invalid varint"},
      {DemoBuilder().file_info_offset(16).command(2, 0, {0x22, 3, 0x22, 1, 0x00}).bytes(), 12,
       "protobuf decode error: failed to decode Protobuf message: CGameInfo.dota: "
       "CDemoFileInfo.game_info: invalid tag value: 0"},
  };
  for (const FailureCase& c : cases) {
    auto info = read_file_info(c.file);
    ASSERT_FALSE(info.ok()) << c.text;
    EXPECT_EQ(info.error().kind_number(), c.kind) << c.text;
    EXPECT_EQ(info.error().display(), c.text);
  }
}

}  // namespace
}  // namespace quarn
