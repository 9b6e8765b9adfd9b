// A brief, deterministic fuzz pass over every message decoder: seeds from hand-built fixtures
// and the real replays, mutated by bit flips, byte changes, cuts and splices. Every outcome
// must be a decoded message or one of the engine's own error descriptions; the sanitizer
// build watches for anything worse.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>

#include "demo_format/proto/demo_messages.h"
#include "demo_format/proto/game_event_messages.h"
#include "demo_format/proto/match_info_messages.h"
#include "demo_format/proto/modifier_messages.h"
#include "demo_format/proto/serializer_messages.h"
#include "demo_format/proto/user_messages.h"
#include "proto_encoder.h"
#include "replay_commands.h"
#include "test_paths.h"

namespace quarn {
namespace {

using testing::Enc;
using Input = std::span<const uint8_t>;

// Accepts a description if it is one of the fixed texts or starts with one of three prefixes whose
// texts end in a value that changes by input; `rfind(prefix, 0) == 0` is a starts-with test.
bool known_description(const std::string& d) {
  static const std::set<std::string> fixed = {
      "invalid tag value: 0",   "invalid varint",          "buffer underflow",
      "delimited length exceeded", "invalid string value: data is not UTF-8 encoded",
      "recursion limit reached", "unexpected end group tag"};
  return fixed.count(d) || d.rfind("invalid key value: ", 0) == 0 ||
         d.rfind("invalid wire type value: ", 0) == 0 || d.rfind("invalid wire type: ", 0) == 0;
}

// A successful decode passes as it is; a failure must carry a known description, and the full
// display text is printed when it does not.
template <class R>
void expect_clean(const R& result) {
  if (!result.ok()) {
    EXPECT_TRUE(known_description(result.error().description())) << result.error().display();
  }
}

// One decoder under test: the name labels failures, and `decode` runs the decoder and checks the
// result itself. Each seed is decoded once unchanged, then 1000 times mutated.
struct Target {
  const char* name;
  std::function<void(Input)> decode;
  std::vector<Bytes> seeds;
};

// Collects up to `max_count` bodies per demo from commands whose id is in `ids`, truncating any
// body longer than 4096 bytes to its first 4096. A demo whose command walk fails adds nothing, so
// the result can be empty.
std::vector<Bytes> replay_bodies(std::initializer_list<uint32_t> ids, size_t max_count) {
  std::vector<Bytes> out;
  for (const char* name : testing::kDemoNames) {
    std::vector<testing::RawCommand> commands;
    if (!testing::walk_commands(testing::read_file(testing::demo_path(name)), commands)) continue;
    size_t taken = 0;
    // `taken` is counted only for matching commands, so with `({7, 8}, 6)` the first six matching
    // commands of each demo are kept and the rest are passed over.
    for (auto& c : commands)
      if (std::find(ids.begin(), ids.end(), c.id) != ids.end() && taken++ < max_count)
        out.push_back(c.body.size() > 4096 ? Bytes(c.body.begin(), c.body.begin() + 4096)
                                            : c.body);
  }
  return out;
}

// Applies one to four random edits, chosen by `rng() % 5`; the output depends only on the seed and
// the generator's state, so a run can be repeated exactly.
Bytes mutate(const Bytes& seed, std::mt19937& rng) {
  Bytes b = seed;
  int steps = 1 + static_cast<int>(rng() % 4);
  for (int s = 0; s < steps; ++s) {
    switch (rng() % 5) {
      case 0:
        // Flips a single bit of one byte.
        if (!b.empty()) b[rng() % b.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:
        // Overwrites one byte with the generator's low eight bits.
        if (!b.empty()) b[rng() % b.size()] = static_cast<uint8_t>(rng());
        break;
      case 2:
        // Cuts to a length in 0..size-1, so at least one byte goes; size 10 gives a new size from
        // 0 to 9.
        if (!b.empty()) b.resize(rng() % b.size());
        break;
      case 3: {
        // The position may equal `size`, which appends; an empty buffer inserts at 0.
        size_t at = b.empty() ? 0 : rng() % (b.size() + 1);
        const uint8_t interesting[] = {0x00, 0x80, 0xFF, 0x0B, 0x0C, 0x7F, 0x01, 0x0A};
        b.insert(b.begin() + at, interesting[rng() % 8]);
        break;
      }
      case 4:
        // Splices a copy of a run back in. `len` is at most `size - from`, so the run stays inside
        // the buffer, and it is copied into `piece` first because inserting a range taken from the
        // vector being grown would use iterators that the insert invalidates.
        if (b.size() > 2) {
          size_t from = rng() % b.size(), len = 1 + rng() % (b.size() - from);
          size_t at = rng() % b.size();
          Bytes piece(b.begin() + from, b.begin() + from + len);
          b.insert(b.begin() + at, piece.begin(), piece.end());
        }
        break;
    }
  }
  return b;
}

// Hand-built seeds cover decoders with no replay body to take from; `item` is nested three levels
// deep inside `info`.
TEST(WireFuzz, EveryDecoderFailsCleanly) {
  Enc item = Enc().varint(1, 1).message(12, Enc().varint(1, 2).bytes(3, "v"))
                 .message(13, Enc().varint(4, 3).message(18, Enc().varint(1, 1)));
  Enc info = Enc()
                 .varint(1, 10).varint(6, 1ull << 40).packed(28, {1, 2})
                 .message(4, Enc().varint(1, 5).message(3, Enc().message(10, Enc().float32(1, 1)))
                                 .message(5, Enc().varint(1, 1).message(40, Enc().varint(4, 2)))
                                 .packed_floats(21, {1, 2})
                                 .message(25, Enc().message(2, Enc().message(1, item)))
                                 .message(30, Enc().bytes(1, "t").packed(4, {1})))
                 .message(12, Enc().float32(2, 1).message(5, Enc().packed(6, {1, 2})))
                 .message(13, Enc().message(1, Enc().message(2, Enc().message(2, Enc().packed(
                                                                       2, {1, 2})))))
                 .message(30, Enc().message(2, Enc().varint(1, 1)));
  // The first three targets take their seeds from the replays; the rest use one hand-built seed
  // each.
  const std::vector<Target> targets = {
      {"packet", [](Input in) { expect_clean(decode_demo_packet(in)); },
       replay_bodies({7, 8}, 6)},
      {"full packet", [](Input in) { expect_clean(decode_demo_full_packet(in)); },
       replay_bodies({13}, 1)},
      {"send tables",
       [](Input in) {
         // If the outer body decodes, its `data` goes through the serializer decoder too, so
         // mutations also reach that second stage.
         auto body = decode_demo_send_tables(in);
         expect_clean(body);
         if (body.ok()) {
           auto r = decode_flattened_serializer(std::move(body->data));
           // A failure at the second stage must be one of exactly two error kind numbers.
           if (!r.ok()) {
             EXPECT_TRUE(r.error().kind_number() == 2 || r.error().kind_number() == 12);
           }
         }
       },
       replay_bodies({4}, 1)},
      {"game event list", [](Input in) { expect_clean(decode_game_event_list(in)); },
       {Enc().message(1, Enc().varint(1, 1).bytes(2, "e").message(3, Enc().varint(1, 2)
                                                                        .bytes(2, "k")))}},
      {"game event", [](Input in) { expect_clean(decode_legacy_game_event(in)); },
       {Enc().bytes(1, "e").varint(2, 3).message(3, Enc().float32(3, 1).varint(8, 9))}},
      {"damage", [](Input in) { expect_clean(decode_damage_msg(in)); },
       {Enc().varint(1, 5).message(5, Enc().float32(1, 1)).float32(25, 1).varint(13, 7)}},
      {"hero killed", [](Input in) { expect_clean(decode_hero_killed_msg(in)); },
       {Enc().varint(1, 1).packed(4, {2, 3}).varint(9, 4)}},
      {"chat", [](Input in) { expect_clean(decode_chat_msg(in)); },
       {Enc().varint(1, 1).bytes(2, "hi").varint(3, 1)}},
      {"modifier entry", [](Input in) { expect_clean(decode_modifier_table_entry(in)); },
       {Enc().varint(1, 1).float32(8, 2).message(40, Enc().float32(1, 1)).bytes(45, "s")
            .varint(35, 1ull << 40)}},
      {"match metadata",
       [](Input in) { expect_clean(match_metadata::decode_match_metadata_contents(in)); },
       {Enc().message(2, info)}},
  };
  // A fixed seed makes every run mutate identically. The generator is shared across targets, so
  // each target's mutations depend on how many draws the targets before it used.
  std::mt19937 rng(20261214);
  for (const Target& t : targets) {
    // If no replay was found or walked, the seed list is empty, and the test fails here instead of
    // passing without running anything.
    ASSERT_FALSE(t.seeds.empty()) << t.name;
    for (const Bytes& seed : t.seeds) {
      t.decode(seed);
      for (int i = 0; i < 1000; ++i) t.decode(mutate(seed, rng));
    }
  }
}

}  // namespace
}  // namespace quarn
