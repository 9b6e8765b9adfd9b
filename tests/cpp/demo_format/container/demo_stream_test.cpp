/*
 * Tests the demo container layer. open_demo checks the 16-byte header, meaning its magic and two
 * optional offsets. command_stream and stream_at_offset give cursors, and next_command frames one
 * command per call from three varints (command number, tick, size) followed by the body.
 * read_command_body and command_body then copy, view or snappy-decompress that body, and every
 * framing or body error is wrapped in a command context that names the command's byte offset.
 * Files are built with DemoBuilder, and two real replays are walked end to end.
 */
#include "demo_format/container/demo_stream.h"

#include <gtest/gtest.h>
#include <snappy.h>

#include <string>
#include <vector>

#include "demo_stream_fixtures.h"
#include "test_paths.h"

namespace quarn {
namespace {

using testing::Bytes;
using testing::DemoBuilder;
using testing::varint_bytes;

// Drains a cursor and fails the test on any error. It stops at the first error or at an empty
// optional, so the result holds only the commands read before that point.
std::vector<DemoCommand> walk(CommandStream stream) {
  std::vector<DemoCommand> commands;
  for (;;) {
    auto next = next_command(stream);
    EXPECT_TRUE(next.ok()) << next.error().display();
    if (!next.ok() || !*next) return commands;
    commands.push_back(**next);
  }
}

// An offset of 0 means absent. A present offset must fall in the half-open range from 16 to the
// file size, so 16 and 19 pass in the 21-byte info_inside file, while 15 and 20 fail.
TEST(OpenDemo, ChecksTheHeader) {
  struct Case {
    Bytes file;
    const char* error;  // nullptr: opens
  };
  Bytes zeros(16, 0);
  Bytes bare = DemoBuilder().bytes();
  // 16 header bytes plus one 4-byte command (three one-byte varints and one body byte) make a
  // 20-byte file, so offset 20 lies just past the stream.
  Bytes info_at_end = DemoBuilder().file_info_offset(20).command(7, 1, Bytes{0}).bytes();
  Bytes info_at_15 = DemoBuilder().file_info_offset(15).bytes();
  Bytes groups_at_end = DemoBuilder().spawn_groups_offset(16).bytes();
  Bytes info_inside = DemoBuilder().file_info_offset(16).spawn_groups_offset(19).command(2, 0, Bytes{0, 0}).bytes();
  const Case cases[] = {
      {bare, nullptr},
      {info_inside, nullptr},
      {Bytes(bare.begin(), bare.end() - 1),
       "parse error: file too small for demo header: expected at least 16 bytes, got 15"},
      {zeros,
       "invalid demo file: magic bytes mismatch (expected PBDEMS2\\0, got [0, 0, 0, 0, 0, 0, 0, 0])"},
      {info_at_end, "parse error: file-info header offset 20 outside command stream 16..20"},
      {info_at_15, "parse error: file-info header offset 15 outside command stream 16..16"},
      {groups_at_end, "parse error: spawn-groups header offset 16 outside command stream 16..16"},
  };
  for (const Case& c : cases) {
    auto reader = open_demo(c.file);
    if (c.error) {
      ASSERT_FALSE(reader.ok()) << c.error;
      EXPECT_EQ(reader.error().display(), c.error);
    } else {
      ASSERT_TRUE(reader.ok()) << reader.error().display();
    }
  }
  auto reader = open_demo(bare);
  EXPECT_FALSE(reader->file_info_offset.has_value()) << "an offset of 0 is absent";
  EXPECT_EQ(reader->limits, DecodeLimits{});
  // A header followed by no commands gives an empty walk, not an error.
  EXPECT_TRUE(walk(command_stream(*reader)).empty());
  auto inside = open_demo(info_inside);
  EXPECT_EQ(inside->file_info_offset, 16u);
  EXPECT_EQ(inside->spawn_groups_offset, 19u);
}

// The varint is read in 7-bit groups, low group first, and position advances by the bytes used.
// For example, {0x80, 0x01} gives 0 plus 1 shifted left by 7, which is 128 in 2 bytes. In the last
// case the fifth byte 0x70 has low 4 bits of 0, so the result stays 1.
TEST(ReadByteVarint32, FollowsTheFiveByteRule) {
  struct Case {
    Bytes bytes;
    uint32_t value;
    uint64_t consumed;
  };
  const Case cases[] = {
      {{0x00}, 0, 1},
      {{0x7F, 0xAA}, 127, 1},
      {{0x80, 0x01}, 128, 2},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFF, 5},
      // The fifth byte ends the varint whatever its top bits; only its low 4 bits count.
      {{0x80, 0x80, 0x80, 0x80, 0xFF, 0x05}, 0xF0000000, 5},
      {{0x81, 0x80, 0x80, 0x80, 0x70}, 1, 5},
  };
  for (const Case& c : cases) {
    uint64_t position = 0;
    auto value = read_byte_varint32(c.bytes, position);
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(*value, c.value);
    EXPECT_EQ(position, c.consumed);
  }
  // Every cut input, whether empty or ending mid-varint, reports the same shortfall of 8 bits with
  // none left.
  for (const Bytes& cut : {Bytes{}, Bytes{0x80}, Bytes{0xFF, 0xFF, 0xFF, 0xFF}}) {
    uint64_t position = 0;
    auto value = read_byte_varint32(cut, position);
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(value.error().display(), "unexpected end of data: needed 8 bits, have 0");
  }
  // A position past the data is a shortfall too, never a read out of bounds.
  uint64_t past = 3;
  EXPECT_FALSE(read_byte_varint32(Bytes{1}, past).ok());
}

// Bit 6 (value 64) of the command number marks a snappy-compressed body, and next_command strips
// it from id, so 71 becomes compressed id 7 and 65 becomes id 1. The first command spans 16..21:
// one byte each for 71, 5 and 2, plus two body bytes. The second starts at 21 even though its tick
// takes five bytes.
TEST(NextCommand, FramesCommands) {
  const Bytes file = DemoBuilder()
                         .command(71, 5, Bytes{1, 2})
                         .command(65, 0xFFFFFFFF, Bytes{})
                         .raw({0x88, 0x80, 0x80, 0x80, 0xFF})  // cmd 0xF0000008 in five bytes
                         .raw(varint_bytes(300))
                         .raw(varint_bytes(1))
                         .raw({9})
                         .bytes();
  auto reader = open_demo(file);
  ASSERT_TRUE(reader.ok());
  const auto commands = walk(command_stream(*reader));
  // The raw bytes after the second command form a third command with tick 300 (a two-byte varint),
  // size 1 and body {9}.
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].id, 7u);
  EXPECT_TRUE(commands[0].compressed);
  EXPECT_EQ(commands[0].tick, 5u);
  EXPECT_EQ(commands[0].size, 2u);
  EXPECT_EQ(commands[0].start_offset, 16u);
  EXPECT_EQ(commands[0].end_offset, 21u);
  EXPECT_EQ(commands[1].id, 1u);
  EXPECT_TRUE(commands[1].compressed);
  EXPECT_EQ(commands[1].tick, 0xFFFFFFFFu);
  EXPECT_EQ(commands[1].start_offset, 21u);
  // Bit 6 of 0xF0000008 is clear, so the high bits survive and the body counts as stored.
  EXPECT_EQ(commands[2].id, 0xF0000008u) << "only bit 6 is cleared";
  EXPECT_FALSE(commands[2].compressed);
  EXPECT_EQ(commands[2].tick, 300u);
  EXPECT_EQ(commands[2].body.size(), 1u);
  EXPECT_EQ(commands[2].body[0], 9);
  EXPECT_EQ(commands[2].end_offset, file.size());
  // command_index counts commands from the cursor's starting point.
  for (size_t i = 0; i < commands.size(); ++i) EXPECT_EQ(commands[i].command_index, i);
}

// Each case: the bytes after the header, the display of the error of the failing call, and how
// many commands come before it.
TEST(NextCommand, ReportsFramingErrorsInTheCommandContext) {
  struct Case {
    Bytes stream;
    size_t good;
    const char* error;
  };
  // Writes a command header from three varints and pads it with body bytes of 0xAB. Because the
  // padding length is separate from size, a case can announce more body than it supplies.
  const auto command = [](uint32_t cmd, uint32_t tick, uint32_t size, size_t body) {
    Bytes b = varint_bytes(cmd);
    for (uint8_t x : varint_bytes(tick)) b.push_back(x);
    for (uint8_t x : varint_bytes(size)) b.push_back(x);
    b.resize(b.size() + body, 0xAB);
    return b;
  };
  const auto join = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Case 1 announces 10 body bytes but has 9, so 80 bits are needed and 72 are present. In case 2
  // a full 6-byte command ends at 22, then 0x07 is read but 0x81 starts a tick that runs out; a
  // cut header shows None for both fields. Case 4 is one byte over the encoded-body limit and is
  // refused before the body is read. In case 5, 67108864 bytes equal 536870912 bits, and only 4
  // bytes (32 bits) follow.
  const Case cases[] = {
      {command(7, 1200, 10, 9), 0,
       "command at byte 16 (command Some(7), tick Some(1200)): unexpected end of data: needed 80 "
       "bits, have 72"},
      {join(command(7, 1, 3, 3), {0x07, 0x81}), 1,
       "command at byte 22 (command None, tick None): unexpected end of data: needed 8 bits, have 0"},
      {{0x87}, 0,
       "command at byte 16 (command None, tick None): unexpected end of data: needed 8 bits, have 0"},
      {command(71, 2, 67108865, 0), 0,
       "command at byte 16 (command Some(7), tick Some(2)): encoded command body exceeds decode "
       "limit: 67108865 > 67108864"},
      // At the limit the size passes, and only the missing body is reported.
      {command(8, 2, 67108864, 4), 0,
       "command at byte 16 (command Some(8), tick Some(2)): unexpected end of data: needed "
       "536870912 bits, have 32"},
  };
  for (const Case& c : cases) {
    const Bytes file = DemoBuilder().raw(c.stream).bytes();
    auto reader = open_demo(file);
    ASSERT_TRUE(reader.ok());
    CommandStream stream = command_stream(*reader);
    for (size_t i = 0; i < c.good; ++i) ASSERT_TRUE(next_command(stream).ok());
    auto failed = next_command(stream);
    ASSERT_FALSE(failed.ok()) << c.error;
    EXPECT_EQ(failed.error().display(), c.error);
    // After an error the cursor is marked failed, and later calls return ok with no command, so a
    // caller's loop ends instead of reading the broken position again.
    EXPECT_TRUE(stream.failed);
    auto after = next_command(stream);
    ASSERT_TRUE(after.ok());
    EXPECT_FALSE(after->has_value()) << "a failed cursor reports the end";
  }
}

// read_command_body replaces the contents of out, so the stale nines disappear. A compressed body
// expands to 5000 bytes, and an empty body leaves out empty while keeping the capacity it grew to.
TEST(ReadCommandBody, CopiesOrDecompresses) {
  const Bytes plain = {1, 2, 3, 4, 5};
  std::string packed;
  const std::string text(5000, 'x');
  snappy::Compress(text.data(), text.size(), &packed);
  const Bytes file = DemoBuilder()
                         .command(7, 1, plain)
                         .command(7 | 64, 2, Bytes(packed.begin(), packed.end()))
                         .command(8, 3, Bytes{})
                         .bytes();
  auto reader = open_demo(file);
  const auto commands = walk(command_stream(*reader));
  ASSERT_EQ(commands.size(), 3u);
  std::vector<uint8_t> out = {9, 9, 9, 9, 9, 9, 9, 9, 9};
  ASSERT_TRUE(read_command_body(commands[0], out).ok());
  EXPECT_EQ(out, plain);
  ASSERT_TRUE(read_command_body(commands[1], out).ok());
  EXPECT_EQ(std::string(out.begin(), out.end()), text);
  const size_t grown = out.capacity();
  ASSERT_TRUE(read_command_body(commands[2], out).ok());
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(out.capacity(), grown) << "the buffer is reused, never shrunk";
}

// Each body goes into a compressed command at tick 1200, and the expected text is the body error
// prefixed by that command's context. The capacity checks under 1 MiB show that a large announced
// length never leads to a large reservation, whichever body function is used.
TEST(ReadCommandBody, ReportsBodyErrorsInTheCommandContext) {
  struct Case {
    Bytes body;
    const char* error;
  };
  // In the third case, 0x01 in the sixth byte stands for 1 shifted left by 35, which is
  // 34359738368 and above the 32-bit bound. In the last case a 4-byte output holds the literal 'a'
  // and then a copy of length 4 at offset 1, which needs 4 bytes where only 3 remain.
  const Case cases[] = {
      {{}, "decompression error: snappy: corrupt input (empty)"},
      {{0x80}, "decompression error: snappy: corrupt input (invalid header)"},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
       "decompression error: snappy: input buffer (size = 34359738368) is larger than allowed "
       "(size = 4294967295)"},
      // 268435457 announced: refused by the limit before anything is reserved.
      {{0x81, 0x80, 0x80, 0x80, 0x01},
       "decompressed command body exceeds decode limit: 268435457 > 268435456"},
      // 200000000 announced by a 7-byte block: the block's own failure, without reserving.
      {{0x80, 0x84, 0xAF, 0x5F, 0x04, 'a', 'b'},
       "decompression error: snappy: corrupt input (header mismatch; expected 200000000 "
       "decompressed bytes but got 2)"},
      {{4, 0x00, 'a', 0x01, 0x01},
       "decompression error: snappy: corrupt input (expected copy write of length 4; remaining "
       "dst: 3)"},
  };
  for (const Case& c : cases) {
    const Bytes file = DemoBuilder().command(7 | 64, 1200, c.body).bytes();
    auto reader = open_demo(file);
    const auto commands = walk(command_stream(*reader));
    ASSERT_EQ(commands.size(), 1u);
    std::vector<uint8_t> out;
    auto status = read_command_body(commands[0], out);
    ASSERT_FALSE(status.ok()) << c.error;
    EXPECT_EQ(status.error().display(),
              std::string("command at byte 16 (command Some(7), tick Some(1200)): ") + c.error);
    EXPECT_LT(out.capacity(), 1u << 20) << c.error;
    std::vector<uint8_t> scratch;
    // command_body fails with exactly the same text as read_command_body for every bad body.
    auto viewed = command_body(commands[0], scratch);
    ASSERT_FALSE(viewed.ok()) << c.error;
    EXPECT_EQ(viewed.error().display(), status.error().display());
    EXPECT_LT(scratch.capacity(), 1u << 20) << c.error;
  }
  // A command whose borrowed body is shorter than its size (a hand-made value) is refused too.
  DemoCommand short_body;
  short_body.id = 7;
  short_body.size = 4;
  short_body.start_offset = 40;
  std::vector<uint8_t> out;
  // The borrowed body is empty but size says 4, so 32 bits are needed and none are present. The
  // unset tick shows as Some(0).
  auto status = read_command_body(short_body, out);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().display(),
            "command at byte 40 (command Some(7), tick Some(0)): unexpected end of data: needed 32 "
            "bits, have 0");
  auto viewed = command_body(short_body, out);
  ASSERT_FALSE(viewed.ok());
  EXPECT_EQ(viewed.error().display(), status.error().display());
}

// command_body returns a view. A stored body points into the file bytes, and a compressed body
// points into scratch. After the 5000-byte body, the 300-byte one is written into the front of
// scratch without shrinking it, and the view carries its own shorter length.
TEST(CommandBody, ViewsStoredBodiesAndDecompressesIntoAGrowingScratch) {
  const Bytes plain = {1, 2, 3, 4, 5};
  std::string long_packed, short_packed;
  const std::string long_text(5000, 'x'), short_text(300, 'y');
  snappy::Compress(long_text.data(), long_text.size(), &long_packed);
  snappy::Compress(short_text.data(), short_text.size(), &short_packed);
  const Bytes file = DemoBuilder()
                         .command(7, 1, plain)
                         .command(7 | 64, 2, Bytes(long_packed.begin(), long_packed.end()))
                         .command(7 | 64, 3, Bytes(short_packed.begin(), short_packed.end()))
                         .command(8, 4, Bytes{})
                         .bytes();
  auto reader = open_demo(file);
  const auto commands = walk(command_stream(*reader));
  ASSERT_EQ(commands.size(), 4u);
  std::vector<uint8_t> scratch, copied;
  for (const DemoCommand& command : commands) {
    auto body = command_body(command, scratch);
    ASSERT_TRUE(body.ok()) << body.error().display();
    ASSERT_TRUE(read_command_body(command, copied).ok());
    // Whatever the view points at, its bytes match the copy made by read_command_body.
    EXPECT_TRUE(std::equal(body->begin(), body->end(), copied.begin(), copied.end()))
        << command.tick;
    if (!command.compressed) {
      EXPECT_EQ(body->data(), command.body.data()) << "stored bodies are not copied";
    } else {
      EXPECT_EQ(body->data(), scratch.data());
    }
  }
  EXPECT_EQ(scratch.size(), long_text.size()) << "the scratch keeps its longest length";
}

// A cursor may start anywhere from byte 16 to the file size inclusive. The first command takes
// 16..20 (three one-byte varints and one body byte), so 20 is where the second begins. Starting at
// the file size gives an empty walk, while 15 and size + 1 are refused with the inclusive range in
// the text.
TEST(StreamAtOffset, StartsACursorAnywhereInTheStream) {
  const Bytes file = DemoBuilder().command(3, 0, Bytes{1}).command(13, 9, Bytes{2, 3}).bytes();
  auto reader = open_demo(file);
  ASSERT_TRUE(reader.ok());
  auto from_start = stream_at_offset(*reader, 16);
  ASSERT_TRUE(from_start.ok());
  EXPECT_EQ(walk(*from_start).size(), 2u);
  auto at_second = stream_at_offset(*reader, 20);
  ASSERT_TRUE(at_second.ok());
  const auto commands = walk(*at_second);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].id, 13u);
  EXPECT_EQ(commands[0].command_index, 0u) << "a keyframe cursor counts from 0 again";
  EXPECT_EQ(commands[0].start_offset, 20u);
  auto at_end = stream_at_offset(*reader, file.size());
  ASSERT_TRUE(at_end.ok());
  EXPECT_TRUE(walk(*at_end).empty());
  for (uint64_t bad : {uint64_t{15}, uint64_t{file.size() + 1}}) {
    auto cursor = stream_at_offset(*reader, bad);
    ASSERT_FALSE(cursor.ok());
    EXPECT_EQ(cursor.error().display(), "parse error: command offset " + std::to_string(bad) +
                                            " outside valid range 16..=" +
                                            std::to_string(file.size()));
  }
}

TEST(DecodeLimits, HoldTheDefaultsInTheirOrder) {
  const uint64_t defaults[16] = {0x4000000, 0x10000000, 0x4000000, 0x4000000, 0x10000000,
                                 0x100000,  0x800000,   0x100000,  0x10000,   0xFFFF,
                                 0x10000,   0x100000,   0x100000,  0x10000,   0x4000,
                                 0x10000};
  const DecodeLimits limits;
  // kDecodeLimitEntries pairs each of the 16 limits with a pointer to its DecodeLimits member and
  // its labels, in the order checked here. Entry 9 is the 0xFFFF network class ID limit.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(limits.*kDecodeLimitEntries[i].member, defaults[i]) << i;
  EXPECT_STREQ(kDecodeLimitEntries[9].labels[0], "network class ID");
  // check_limit fails only when the value is above the limit: 65536 is refused and 65535 passes.
  auto err = check_limit(65536, limits.network_class_id, limit_label::kNetworkClassId);
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().display(), "network class ID exceeds decode limit: 65536 > 65535");
  EXPECT_TRUE(check_limit(65535, limits.network_class_id, limit_label::kNetworkClassId).ok());
  // new_decode_context keeps the tick interval it is given and starts with at least 512 bytes of
  // scratch capacity.
  const PacketDecodeContext context = new_decode_context(0.015625f, limits);
  EXPECT_GE(context.scratch.capacity(), 512u);
  EXPECT_EQ(context.tick_interval, 0.015625f);
}

// For each replay the commands lie end to end from byte 16 to the end of the file, the first is
// DEM_FileHeader, and every body reads. The expected counts and offsets are fixed for these two
// files.
TEST(RealReplays, WalkEveryCommandAndBody) {
  struct Expect {
    const char* name;
    size_t commands;
    uint32_t file_info_offset;
    uint32_t spawn_groups_offset;
  };
  const Expect expects[] = {{"deadlock_hltv_10423.dem", 69, 268974, 268970},
                            {"deadlock_hltv_10524.dem", 70, 203553, 203549}};
  for (const Expect& e : expects) {
    const Bytes file = testing::read_file(testing::demo_path(e.name));
    auto reader = open_demo(file);
    ASSERT_TRUE(reader.ok()) << e.name;
    EXPECT_EQ(reader->file_info_offset, e.file_info_offset);
    EXPECT_EQ(reader->spawn_groups_offset, e.spawn_groups_offset);
    const auto commands = walk(command_stream(*reader));
    ASSERT_EQ(commands.size(), e.commands) << e.name;
    EXPECT_EQ(commands.front().id, DEM_FileHeader);
    EXPECT_EQ(commands.back().end_offset, file.size());
    std::vector<uint8_t> body;
    uint64_t expected_start = 16;
    for (const DemoCommand& command : commands) {
      // Each command starts exactly where the previous one ended, so the walk leaves no gap or
      // overlap.
      EXPECT_EQ(command.start_offset, expected_start);
      expected_start = command.end_offset;
      ASSERT_TRUE(read_command_body(command, body).ok());
      if (!command.compressed) {
        // Only stored bodies are compared with size, because a compressed command's size counts
        // its encoded bytes, not its output.
        EXPECT_EQ(body.size(), command.size);
      }
    }
    // The file-info offset names the DEM_FileInfo command.
    auto at_info = stream_at_offset(*reader, *reader->file_info_offset);
    ASSERT_TRUE(at_info.ok());
    auto info = next_command(*at_info);
    ASSERT_TRUE(info.ok() && info->has_value());
    EXPECT_EQ((*info)->id, DEM_FileInfo);
  }
}

}  // namespace
}  // namespace quarn
