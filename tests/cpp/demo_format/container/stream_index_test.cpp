/*
 * Tests for `build_stream_index`, run on demos built in memory and on two replay files. The index
 * records the offset just after the first command of type 3. After that point it records the
 * offset and tick of each command 13 as a keyframe, and it records a tick list. `index_of` opens
 * and indexes a byte buffer and reports failures through gtest. A framing error while reading
 * commands makes the whole build fail instead of giving a partial index.
 */
#include "demo_format/container/stream_index.h"

#include <gtest/gtest.h>

#include "demo_stream_fixtures.h"
#include "test_paths.h"

namespace quarn {
namespace {

using testing::Bytes;
using testing::DemoBuilder;

StreamIndex index_of(const Bytes& file) {
  auto reader = open_demo(file);
  EXPECT_TRUE(reader.ok());
  auto index = build_stream_index(*reader);
  EXPECT_TRUE(index.ok()) << index.error().display();
  // On failure this returns an empty index, so the field checks in the calling test fail instead
  // of dereferencing an error result.
  return index.ok() ? *index : StreamIndex{};
}

// All-ones tick value. The keyframe test shows that a command carrying it is still indexed, with
// this exact tick.
constexpr uint32_t kSignon = 0xFFFFFFFF;

// With no command of type 3 anywhere, nothing is indexed, not even the command 13 that follows a
// signon-tick command.
TEST(StreamIndex, WithoutSyncTickIsEmpty) {
  const StreamIndex index =
      index_of(DemoBuilder().command(1, kSignon, {}).command(13, 4, {1}).command(7, 5, {}).bytes());
  EXPECT_FALSE(index.post_signon_offset.has_value());
  EXPECT_TRUE(index.keyframes.empty());
  EXPECT_TRUE(index.ticks.empty());
}

TEST(StreamIndex, RecordsKeyframesAndTicksAfterTheFirstSyncTick) {
  DemoBuilder demo;
  demo.command(13, 1, {1, 2})  // before signon ends: not a keyframe
      .command(3, kSignon, {});
  // This is the offset of the first command after the type-3 command, and it is what
  // `post_signon_offset` must equal.
  const uint32_t post = demo.offset();
  demo.command(7, 5, {}).command(7, 5, {});
  // A keyframe stores the offset where its own command 13 starts, so this offset is captured just
  // before `command(13, 6, ...)`.
  const uint32_t first_full = demo.offset();
  demo.command(13, 6, {9})
      .command(3, 6, {})  // a second sync tick changes nothing and adds no tick
      .command(7, 5, {})
      .command(8, kSignon, {})
      .command(7, 0x80000000, {});
  // Captured before the flagged command 13, which must still be indexed as a keyframe with its
  // all-ones tick.
  const uint32_t second_full = demo.offset();
  demo.command(13 | 64, kSignon, {0xFF})  // keyframe whatever its tick; the body is not read
      .command(7, 7, {})
      .command(0, 7, {});
  demo.command(13, 8, {}).command(7, 9, {});  // after DEM_Stop: not looked at
  const StreamIndex index = index_of(demo.bytes());
  EXPECT_EQ(index.post_signon_offset, post);
  EXPECT_EQ(index.keyframes, (std::vector<Keyframe>{{first_full, 6}, {second_full, kSignon}}));
  // Traced: the two tick-5 commands give one 5, then come 6 and 5 again. The kSignon and
  // 0x80000000 commands add nothing, and the two tick-7 commands give one 7.
  EXPECT_EQ(index.ticks, (std::vector<uint32_t>{5, 6, 5, 7}));
}

TEST(StreamIndex, AFramingErrorAbortsTheIndex) {
  // The raw bytes read as command 7 and tick 2, then a size of 9. That needs 72 bits, but only the
  // single remaining byte (8 bits) is present.
  const Bytes file = DemoBuilder().command(3, 0, {}).command(13, 1, {}).raw({7, 2, 9, 1}).bytes();
  auto reader = open_demo(file);
  auto index = build_stream_index(*reader);
  ASSERT_FALSE(index.ok());
  EXPECT_EQ(index.error().display(),
            "command at byte 22 (command Some(7), tick Some(2)): unexpected end of data: needed 72 "
            "bits, have 8");
}

TEST(StreamIndex, OfTheRealReplays) {
  struct Expect {
    const char* name;
    uint64_t post_signon_offset;
    Keyframe keyframe;
    size_t ticks;
    uint32_t last_tick;
  };
  // The expected offsets, keyframes and tick counts are taken from the two replay files found
  // through `testing::demo_path`.
  const Expect expects[] = {{"deadlock_hltv_10423.dem", 119544, {182328, 1}, 50, 148},
                            {"deadlock_hltv_10524.dem", 117262, {142300, 1}, 51, 151}};
  for (const Expect& e : expects) {
    const StreamIndex index = index_of(testing::read_file(testing::demo_path(e.name)));
    EXPECT_EQ(index.post_signon_offset, e.post_signon_offset) << e.name;
    EXPECT_EQ(index.keyframes, std::vector<Keyframe>{e.keyframe}) << e.name;
    ASSERT_EQ(index.ticks.size(), e.ticks) << e.name;
    EXPECT_EQ(index.ticks.front(), 1u);
    EXPECT_EQ(index.ticks.back(), e.last_tick);
    // In these replays each recorded tick must be strictly greater than the one before it, so no
    // tick repeats.
    for (size_t i = 1; i < index.ticks.size(); ++i) EXPECT_LT(index.ticks[i - 1], index.ticks[i]);
  }
}

}  // namespace
}  // namespace quarn
