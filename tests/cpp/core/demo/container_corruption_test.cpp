// Damaged replays: both shared replays cut at every command boundary and at random points
// inside commands, and with random bytes flipped. Every reader of the container must end each
// case in an error or a clean walk: never a crash, a hang or a read outside the buffer (this
// runs in the sanitizer build too).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <vector>

#include "core/demo/file_info.h"
#include "core/demo/packet_scan.h"
#include "demo_format/container/demo_stream.h"
#include "demo_format/container/stream_index.h"
#include "test_paths.h"

namespace quarn {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads the file header and info, scans the packet messages, walks every command and reads every body, then indexes the
// stream; true when the walk and the index succeeded.
bool read_everything(std::span<const uint8_t> file, std::vector<uint8_t>& body) {
  // These readers keep their own cursors; only their survival matters here.
  (void)read_file_header(file);
  (void)read_file_info(file);
  (void)scan_packet_messages(file, {207, 300, 308, 145, 450, 461});
  auto reader = open_demo(file);
  if (!reader) return false;
  bool clean = true;
  CommandStream stream = command_stream(*reader);
  for (;;) {
    auto next = next_command(stream);
    if (!next) {
      clean = false;
      break;
    }
    if (!*next) break;
    if (!read_command_body(**next, body)) clean = false;
  }
  const bool indexed = build_stream_index(*reader).ok();
  return clean && indexed;
}

std::vector<uint64_t> command_starts(const Bytes& file) {
  std::vector<uint64_t> starts;
  auto reader = open_demo(file);
  CommandStream stream = command_stream(*reader);
  while (auto next = next_command(stream)) {
    if (!*next) break;
    starts.push_back((*next)->start_offset);
  }
  return starts;
}

TEST(DamagedReplays, CutAtCommandBoundariesWalkCleanlyAndInsideCommandsFail) {
  std::mt19937_64 rng(4242);
  std::vector<uint8_t> body;
  for (const char* name : testing::kDemoNames) {
    Bytes file = testing::read_file(testing::demo_path(name));
    std::vector<uint64_t> starts = command_starts(file);
    // A cut file keeps header offsets that now point past its end, which opening refuses; a
    // recording that stopped early has none, so clear them to reach the command stream.
    for (uint64_t cut : {starts[starts.size() / 2], starts.back()})
      EXPECT_FALSE(read_everything(std::span<const uint8_t>(file).first(cut), body));
    std::fill(file.begin() + 8, file.begin() + 16, 0);
    const std::span<const uint8_t> whole(file);
    ASSERT_GT(starts.size(), 60u);
    starts.push_back(file.size());
    for (uint64_t cut : starts) EXPECT_TRUE(read_everything(whole.first(cut), body)) << cut;
    for (int i = 0; i < 60; ++i) {
      const size_t k = rng() % (starts.size() - 1);
      const uint64_t span = starts[k + 1] - starts[k];
      if (span < 2) continue;
      const uint64_t cut = starts[k] + 1 + rng() % (span - 1);
      EXPECT_FALSE(read_everything(whole.first(cut), body)) << name << " cut at " << cut;
    }
    // Cuts inside the 16-byte header.
    for (uint64_t cut = 0; cut < 16; ++cut) EXPECT_FALSE(read_everything(whole.first(cut), body));
  }
}

TEST(DamagedReplays, FlippedBytesEndInAnErrorOrACleanWalk) {
  std::mt19937_64 rng(99);
  std::vector<uint8_t> body;
  int failed = 0, cases = 0;
  for (const char* name : testing::kDemoNames) {
    const Bytes original = testing::read_file(testing::demo_path(name));
    for (int round = 0; round < 80; ++round) {
      Bytes file = original;
      const int flips = 1 + static_cast<int>(rng() % 6);
      for (int f = 0; f < flips; ++f)
        file[16 + rng() % (file.size() - 16)] ^= static_cast<uint8_t>(1 + rng() % 255);
      ++cases;
      if (!read_everything(file, body)) ++failed;
    }
  }
  // Most flips land in compressed bodies or framing and must be noticed; a few hit plain bytes.
  EXPECT_GT(failed, cases / 4);
}

}  // namespace
}  // namespace quarn
