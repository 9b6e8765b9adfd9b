// Damaged replays played in full: cut at command boundaries and inside commands, and with bytes
// flipped inside the decompressed bodies, so that the damage reaches the packet handler, the
// string tables and the entity decoder. Every case must end in an error or a clean replay:
// never a crash, a hang or an unbounded allocation (this runs in the sanitizer build too).
#include <gtest/gtest.h>

#include <random>

#include "core/playback/playback_session.h"
#include "demo_format/entity/packet_entities.h"
#include "proto_encoder.h"
#include "demo_stream_fixtures.h"
#include "replay_commands.h"
#include "test_paths.h"

namespace quarn {
namespace {

using Bytes = std::vector<uint8_t>;

// Prepares and plays the whole file; true when everything succeeded.
bool play_everything(std::span<const uint8_t> file) {
  auto prepared = prepare_playback(file);
  if (!prepared.ok()) return false;
  auto shared = std::make_shared<const PreparedPlayback>(std::move(*prepared));
  auto reader = open_demo(file);
  if (!reader.ok()) return false;
  auto session = session_from_prepared(shared, *reader);
  if (!session.ok()) return false;
  if (!shared->stream_index.post_signon_offset) return true;
  auto stream = stream_at_offset(*reader, *shared->stream_index.post_signon_offset);
  if (!stream.ok()) return false;
  return visit_finished_ticks<DemoParseError>(*session, *stream, INT32_MAX,
                                              [] { return Status<DemoParseError>{}; })
      .ok();
}

// The replay rewritten with plain (uncompressed) bodies, `edit` applied to each body.
template <class Edit>
Bytes rebuilt(const std::vector<testing::RawCommand>& commands, Edit edit) {
  testing::DemoBuilder builder;
  for (size_t i = 0; i < commands.size(); ++i) {
    Bytes body = commands[i].body;
    edit(i, commands[i].id, body);
    builder.command(commands[i].id, commands[i].tick, body);
  }
  builder.command(0, commands.back().tick, {});
  return builder.bytes();
}

TEST(DamagedPlayback, WholeReplaysPlayCleanly) {
  for (const char* name : testing::kDemoNames)
    EXPECT_TRUE(play_everything(testing::read_file(testing::demo_path(name)))) << name;
}

TEST(DamagedPlayback, CutReplaysEndInAnErrorOrACleanReplay) {
  std::mt19937_64 rng(7);
  for (const char* name : testing::kDemoNames) {
    std::vector<testing::RawCommand> commands;
    ASSERT_TRUE(testing::walk_commands(testing::read_file(testing::demo_path(name)), commands));
    const Bytes file = rebuilt(commands, [](size_t, uint32_t, Bytes&) {});
    ASSERT_TRUE(play_everything(file)) << name;
    for (int i = 0; i < 40; ++i) {
      const size_t cut = 16 + rng() % (file.size() - 16);
      (void)play_everything(std::span<const uint8_t>(file).first(cut));
    }
  }
}

TEST(DamagedPlayback, FlippedBodyBytesEndInAnErrorOrACleanReplay) {
  std::mt19937_64 rng(11);
  int failed = 0, cases = 0;
  for (const char* name : testing::kDemoNames) {
    std::vector<testing::RawCommand> commands;
    ASSERT_TRUE(testing::walk_commands(testing::read_file(testing::demo_path(name)), commands));
    for (int round = 0; round < 40; ++round) {
      // Damage one body of the signon or the replay proper, a few bytes of it.
      const size_t target = rng() % commands.size();
      const Bytes file = rebuilt(commands, [&](size_t i, uint32_t, Bytes& body) {
        if (i != target || body.empty()) return;
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int f = 0; f < flips; ++f)
          body[rng() % body.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
      });
      ++cases;
      if (!play_everything(file)) ++failed;
    }
  }
  EXPECT_GT(failed, 0);
  EXPECT_LE(failed, cases);
}

// Random entity streams and random packets against the real signon state of a replay: each
// ends in an error or a success, and the state stays usable for the next one.
TEST(DamagedPlayback, RandomPacketsAgainstARealState) {
  const Bytes file = testing::read_file(testing::demo_path("deadlock_hltv_10524.dem"));
  auto prepared = prepare_playback(file);
  ASSERT_TRUE(prepared.ok());
  ParserState state = clone_parser_state(prepared->parser_state);
  PacketSink sink;
  sink.collect_messages = true;
  PacketDecodeContext decode = new_decode_context(state.tick_interval, DecodeLimits{});
  std::vector<FieldKey> paths;
  ApplyContext context{decode, paths, DecodeLimits{}, nullptr};
  std::mt19937_64 rng(2024);
  auto random_bytes = [&](size_t max) {
    Bytes out(rng() % (max + 1));
    for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
    return out;
  };
  int succeeded = 0;
  for (int round = 0; round < 400; ++round) {
    const Bytes entity_data = random_bytes(300);
    const testing::Enc body = testing::Enc()
                                  .varint(2, rng() % 24)
                                  .bytes(7, entity_data)
                                  .varint(16, rng() % 2);
    if (apply_packet_entities(body.out, state, context).ok()) ++succeeded;
    const Bytes packet = random_bytes(200);
    if (handle_packet(sink, packet, 1, state, context).ok()) ++succeeded;
    clear_tick_changes(state);
    sink.messages.clear();
  }
  EXPECT_GT(succeeded, 0);
  EXPECT_GE(state.entities.live_count, 0);
}

}  // namespace
}  // namespace quarn
