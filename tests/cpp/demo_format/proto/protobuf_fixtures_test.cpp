// Decodes fixtures that Google's protobuf runtime encoded (tests/cpp/fixtures), so the decoders
// meet an encoder other than the test encoder: packed runs, 10-byte negative varints, nested
// lengths, unknown fields and merges as the reference runtime writes them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "demo_format/proto/demo_messages.h"
#include "demo_format/proto/game_event_messages.h"
#include "demo_format/proto/match_info_messages.h"
#include "demo_format/proto/serializer_messages.h"
#include "demo_format/proto/user_messages.h"

namespace quarn {
namespace {

// Runs the fixture script through a shell pipe and parses its standard output as
// whitespace-separated name and hex pairs, with stderr discarded. A failed popen or a nonzero exit
// status yields an empty map, which makes every test here skip. Hex is decoded two characters at a
// time, so a trailing odd character is dropped, and a repeated name keeps its last bytes.
std::map<std::string, Bytes> load_fixtures() {
  std::map<std::string, Bytes> out;
  std::string command = std::string("python3 ") + QUARN_SOURCE_DIR +
                        "/tests/cpp/fixtures/protobuf_fixtures.py 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  // Output read before a failing exit is thrown away, so partial fixtures never reach a test.
  if (pclose(pipe) != 0) return {};
  std::istringstream lines(text);
  std::string name, hex;
  while (lines >> name >> hex) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    out[name] = std::move(bytes);
  }
  return out;
}

const std::map<std::string, Bytes>& fixtures() {
  // The function-local static runs the script at most once per test process; later calls return
  // the same map.
  static const std::map<std::string, Bytes> loaded = load_fixtures();
  return loaded;
}

// Skips rather than fails the test when no fixtures were loaded.
#define REQUIRE_FIXTURES()                                                         \
  if (fixtures().empty()) GTEST_SKIP() << "python3 with protobuf is not available"

TEST(ProtobufFixtures, FullPacket) {
  REQUIRE_FIXTURES();
  auto p = decode_demo_full_packet(fixtures().at("full_packet"));
  ASSERT_TRUE(p.ok()) << p.error().display();
  const auto& tables = p->string_table->tables;
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].table_name, "userinfo");
  // Negative table flags must come back as a signed 32-bit value.
  EXPECT_EQ(tables[0].table_flags, -2);
  EXPECT_EQ(tables[0].items.at(0).str, "k\xC3\xA9y");
  EXPECT_EQ(tables[0].items[0].data, (Bytes{0x00, 0xFF}));
  EXPECT_EQ(tables[0].items_clientside.at(0).str, "c");
  // A clientside item with no data field leaves data absent, unlike the first item's two bytes.
  EXPECT_FALSE(tables[0].items_clientside[0].data.has_value());
  EXPECT_FALSE(tables[1].table_name.has_value());
  ASSERT_TRUE(p->packet->data.has_value());
  // All 256 bytes of the packet data arrive, the last holding 255.
  ASSERT_EQ(p->packet->data->size(), 256u);
  EXPECT_EQ((*p->packet->data)[255], 255);
}

TEST(ProtobufFixtures, UserMessagesAndGameEvents) {
  REQUIRE_FIXTURES();
  auto packed = decode_hero_killed_msg(fixtures().at("hero_killed_packed"));
  ASSERT_TRUE(packed.ok()) << packed.error().display();
  EXPECT_EQ(packed->entindex_victim, -3);
  EXPECT_EQ(packed->killer_ability_id, 2147483647);
  EXPECT_EQ(packed->entindex_assisters, (std::vector<int32_t>{1, -1, 300, 2147483647}));
  // The unpacked encoding of the same repeated field must fill the vector in the same way as the
  // packed one.
  auto unpacked = decode_hero_killed_msg(fixtures().at("hero_killed_unpacked"));
  ASSERT_TRUE(unpacked.ok());
  EXPECT_EQ(unpacked->entindex_assisters, (std::vector<int32_t>{5, -6}));

  auto event = decode_legacy_game_event(fixtures().at("game_event"));
  ASSERT_TRUE(event.ok()) << event.error().display();
  EXPECT_EQ(event->event_name, "player_death");
  EXPECT_EQ(event->eventid, 12);
  EXPECT_EQ(event->server_tick, 4321);
  ASSERT_EQ(event->keys.size(), 5u);
  EXPECT_EQ(event->keys[0].val_string, "\xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_EQ(event->keys[1].val_float, -0.125f);
  EXPECT_EQ(event->keys[2].val_long, -7);
  EXPECT_EQ(event->keys[3].val_bool, true);
  // The all-ones 64-bit value checks that unsigned 64-bit keys are read in full.
  EXPECT_EQ(event->keys[4].val_uint64, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(event->keys[4].type, 7);
}

TEST(ProtobufFixtures, FlattenedSerializer) {
  REQUIRE_FIXTURES();
  Bytes data = {0x05};  // a length prefix whose value is not used
  const Bytes& message = fixtures().at("flattened_serializer");
  data.insert(data.end(), message.begin(), message.end());
  // The decoder receives the bytes with the prefix still on and steps over it itself.
  auto r = decode_flattened_serializer(std::move(data));
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->symbols, (std::vector<std::string>{"CBody", "int32", "m_flSpeed"}));
  ASSERT_EQ(r->serializers.size(), 1u);
  EXPECT_EQ(r->serializers[0].serializer_name_sym, 0);
  EXPECT_EQ(r->serializers[0].fields_index, (std::vector<int32_t>{1, 0, 200}));
  ASSERT_EQ(r->fields.size(), 2u);
  // A written bit_count of 0 must read as present zero, while the second field leaves it absent.
  EXPECT_EQ(r->fields[0].bit_count, 0);
  EXPECT_EQ(r->fields[0].low_value, -1.5f);
  EXPECT_EQ(r->fields[0].high_value, 1024.0f);
  EXPECT_TRUE(r->fields[0].has_polymorphic_types);
  EXPECT_EQ(r->fields[1].var_type_sym, 2);
  EXPECT_FALSE(r->fields[1].bit_count.has_value());
  EXPECT_FALSE(r->fields[1].has_polymorphic_types);
}

TEST(ProtobufFixtures, MatchMetadata) {
  REQUIRE_FIXTURES();
  auto r = match_metadata::decode_match_metadata_contents(fixtures().at("match_metadata"));
  ASSERT_TRUE(r.ok()) << r.error().display();
  // match_info is dereferenced directly, so the fixture must carry it.
  const auto& m = *r->match_info;
  EXPECT_EQ(m.duration_s, 1800);
  EXPECT_EQ(m.match_id, (1ull << 40) + 17);
  EXPECT_EQ(m.is_high_skill_range_parties, false);
  EXPECT_EQ(m.team_score, (std::vector<int32_t>{3, 0, -1}));
  EXPECT_EQ(m.match_paths->interval_s, 0.5f);
  const auto& path = m.match_paths->paths.at(0);
  EXPECT_EQ(path.player_slot, 1);
  EXPECT_EQ(path.x_min, -2.25f);
  EXPECT_EQ(path.x_pos, (std::vector<int32_t>{1, 2, 16383}));
  EXPECT_EQ(path.y_pos, (std::vector<int32_t>{-4, 5}));
  const auto& block = m.extra_messages.at(0);
  EXPECT_EQ(block.contents, (Bytes{0x78, 0x9C, 0x00}));
  EXPECT_EQ(block.msg_key, 1ull << 50);
  EXPECT_EQ(block.is_compressed, true);

  ASSERT_EQ(m.players.size(), 2u);
  const auto& p = m.players[0];
  EXPECT_EQ(p.account_id, 123456789);
  const auto& death = p.death_details.at(0);
  EXPECT_EQ(death.game_time_s, 95);
  EXPECT_EQ(death.death_pos->x, 10.5f);
  EXPECT_FALSE(death.death_pos->y.has_value());
  EXPECT_EQ(death.death_pos->z, -3.0f);
  const auto& stats = p.stats.at(0);
  EXPECT_EQ(stats.time_stamp_s, 600);
  EXPECT_EQ(stats.kills, 4);
  EXPECT_EQ(stats.headshot_kills, 1);
  ASSERT_EQ(stats.gold_sources.size(), 2u);
  EXPECT_EQ(stats.gold_sources[0].gold, 750);
  EXPECT_FALSE(stats.gold_sources[1].gold.has_value());
  ASSERT_EQ(p.stats_type_stat.size(), 3u);
  EXPECT_EQ(p.stats_type_stat[1], 2.5f);
  // signbit tests the sign directly, which also tells negative zero from zero.
  EXPECT_TRUE(std::signbit(p.stats_type_stat[2]));
  EXPECT_EQ(p.hero_data->hero_xp, 5000);
  const auto& item = p.hero_data->hero_equips->items.at(0);
  EXPECT_EQ(item.id, (1ull << 40) + 1);
  EXPECT_EQ(item.def_index, 77);
  // Present but empty bytes must equal an empty buffer rather than be absent.
  EXPECT_EQ(item.attribute.at(0).value_bytes, Bytes{});
  // interior_item nests the same item type three levels deep, and the innermost one has none.
  EXPECT_EQ(item.interior_item->def_index, 78);
  EXPECT_EQ(item.interior_item->interior_item->id, 1u);
  EXPECT_FALSE(item.interior_item->interior_item->interior_item.has_value());
  EXPECT_EQ(p.power_up_buffs.at(0).type, "speed");
  EXPECT_EQ(p.power_up_buffs[0].pickup_stat_values, (std::vector<float>{0.25f, 0.75f}));
  ASSERT_EQ(p.player_tracked_stats.size(), 2u);
  EXPECT_EQ(p.player_tracked_stats[0].tracked_stat_value, -9);
  EXPECT_FALSE(p.player_tracked_stats[1].tracked_stat_value.has_value());
  EXPECT_FALSE(m.players[1].account_id.has_value());
}

}  // namespace
}  // namespace quarn
