// The loader's plan (coupled groups, message filter, tracked classes), the small rules of the
// message datasets, and a real replay's damage rows against a decoder of the test's own.
#include <gtest/gtest.h>

#include <map>

#include "core/datasets/kill_damage.h"
#include "core/datasets/loader_pass.h"
#include "core/datasets/message_events.h"
#include "core/demo/packet_scan.h"
#include "test_paths.h"

namespace quarn {
namespace {

using enum DatasetId;

// Marks the cached ids, asks wanted_datasets, and lists what it wants in enum order, whatever
// order they were requested in.
std::vector<DatasetId> wanted_list(std::initializer_list<DatasetId> requested,
                                   std::initializer_list<DatasetId> cached_ids = {}) {
  std::array<bool, kDatasetCount> cached{};
  for (DatasetId id : cached_ids) cached[dataset_index(id)] = true;
  const std::vector<DatasetId> ids(requested);
  const WantedDatasets wanted = wanted_datasets(ids, cached);
  std::vector<DatasetId> out;
  for (size_t i = 0; i < kDatasetCount; ++i)
    if (wanted.has(static_cast<DatasetId>(i))) out.push_back(static_cast<DatasetId>(i));
  return out;
}

// Kills and Abilities come together, as do AbilityUpgrades, Chat and ItemPurchases. Cached members
// of a group are dropped, and so is a cached dataset that was itself requested, so {Kills, Kills,
// Damage} with Kills cached gives Abilities and Damage. Repeats count once.
TEST(WantedDatasets, CoupledGroupsComeTogetherUnlessCached) {
  EXPECT_EQ(wanted_list({Kills}), (std::vector{Abilities, Kills}));
  EXPECT_EQ(wanted_list({Abilities}), (std::vector{Abilities, Kills}));
  EXPECT_EQ(wanted_list({Chat}), (std::vector{AbilityUpgrades, Chat, ItemPurchases}));
  EXPECT_EQ(wanted_list({AbilityUpgrades}, {ItemPurchases, Chat}), (std::vector{AbilityUpgrades}));
  EXPECT_EQ(wanted_list({Kills, Kills, Damage}, {Kills}), (std::vector{Abilities, Damage}));
  EXPECT_EQ(wanted_list({}), std::vector<DatasetId>{});
  EXPECT_EQ(wanted_list({PlayerTicks}), (std::vector{PlayerTicks}));
}

// Sets exactly the given ids, with no grouping and no cache, unlike wanted_list.
WantedDatasets wanted_of(std::initializer_list<DatasetId> ids) {
  WantedDatasets wanted;
  for (DatasetId id : ids) wanted.set(id);
  return wanted;
}

// The expected vectors fix both which message types are listed and their order, for each boolean
// argument.
TEST(WantedDatasets, MessageFilterFollowsTheWantedDatasets) {
  EXPECT_EQ(user_message_filter(wanted_of({Kills, Abilities}), false),
            (std::vector<uint32_t>{346, 366, 319, 365}));
  EXPECT_EQ(user_message_filter(wanted_of({SinnersSacrifice}), true), (std::vector<uint32_t>{300}));
  EXPECT_EQ(user_message_filter(wanted_of({MidBoss, StreetBrawlRounds, Chat}), true),
            (std::vector<uint32_t>{314, 349, 347, 350, 362}));
  // FlexSlots needs user messages; AbilityUpgrades, Objectives and Urn need none.
  EXPECT_TRUE(needs_user_messages(wanted_of({FlexSlots})));
  EXPECT_FALSE(needs_user_messages(wanted_of({AbilityUpgrades, Objectives, Urn})));
}

// Classes come in a fixed order, with each name once: the pawn, then the controller, then the
// given ability classes. FlexSlots and StreetBrawlRounds track no classes, and Rift tracks two.
TEST(WantedDatasets, TrackedClassesInOrderWithoutRepeats) {
  const std::vector<std::string> abilities = {"CCitadel_Ability_A"};
  EXPECT_EQ(tracked_class_names(wanted_of({Kills, Chat, AbilityTicks}), abilities),
            (std::vector<std::string>{"CCitadelPlayerPawn", "CCitadelPlayerController",
                                      "CCitadel_Ability_A"}));
  EXPECT_TRUE(tracked_class_names(wanted_of({FlexSlots, StreetBrawlRounds}), {}).empty());
  EXPECT_EQ(tracked_class_names(wanted_of({Rift}), {}),
            (std::vector<std::string>{"CCitadelGameRulesProxy", "CCitadelItemKothSpawner"}));
}

// The last "citadel_v" path piece made only of digits counts, with one optional leading '+'. Both
// slash kinds separate pieces, and a suffix such as "60x" falls back to an earlier piece. Empty,
// signed-negative and overflowing numbers give none; 4294967295 is the largest accepted.
TEST(MessageEvents, GameBuildOfDirectory) {
  const std::pair<const char*, std::optional<uint32_t>> cases[] = {
      {"/home/game/citadel_v6711", 6711},
      {"C:\\steam\\citadel_v6710\\game", 6710},
      {"a/citadel_v7000/b/citadel_v6000", 6000},
      {"a/citadel_v7000/citadel_v60x", 7000},  // a piece with a suffix does not qualify
      {"citadel_v+12", 12},
      {"citadel_v++1", std::nullopt},
      {"citadel_v", std::nullopt},
      {"citadel_v-1", std::nullopt},
      {"citadel_v4294967296", std::nullopt},
      {"citadel_v4294967295/", 4294967295u},
      {"", std::nullopt},
      {"citadel", std::nullopt},
  };
  for (const auto& [directory, build] : cases)
    EXPECT_EQ(game_build_of_directory(directory), build) << directory;
}

// Codes 0 to 3 and 5 have fixed names; 6, -1 and a missing code are "unknown". Code 4 depends on
// the build: 6711 and 10524 give "leveled_up", 6710 gives "failure", and no known build gives
// "unknown".
TEST(MessageEvents, ItemChangeNames) {
  const std::optional<std::string> new_build = "x/citadel_v6711";
  const std::optional<std::string> old_build = "x/citadel_v6710";
  const std::optional<std::string> none;
  EXPECT_EQ(item_change_name(std::nullopt, new_build), "unknown");
  EXPECT_EQ(item_change_name(0, none), "purchased");
  EXPECT_EQ(item_change_name(1, none), "upgraded");
  EXPECT_EQ(item_change_name(2, none), "sold");
  EXPECT_EQ(item_change_name(3, none), "swapped");
  EXPECT_EQ(item_change_name(4, new_build), "leveled_up");
  EXPECT_EQ(item_change_name(4, old_build), "failure");
  EXPECT_EQ(item_change_name(4, none), "unknown");
  EXPECT_EQ(item_change_name(4, std::string("x/game")), "unknown");
  EXPECT_EQ(item_change_name(5, none), "failure");
  EXPECT_EQ(item_change_name(6, none), "unknown");
  EXPECT_EQ(item_change_name(-1, none), "unknown");
  // A directory without a build (as real recordings have) leaves it to the file header's build.
  const std::optional<std::string> real = "C:\\Steam\\steamapps\\common\\Deadlock\\game\\citadel";
  // Here the directory has no build, so the header build passed as the third argument decides.
  EXPECT_EQ(item_change_name(4, real, 10524), "leveled_up");
  EXPECT_EQ(item_change_name(4, none, 6711), "leveled_up");
  EXPECT_EQ(item_change_name(4, real, 6710), "failure");
  EXPECT_EQ(item_change_name(4, real, -1), "unknown");
  EXPECT_EQ(item_change_name(4, real, std::nullopt), "unknown");
  EXPECT_EQ(item_change_name(4, old_build, 10524), "failure");  // the directory's build comes first
  EXPECT_EQ(item_change_name(0, real, 6710), "purchased");
}

// Only a first argument of 3 gives a type. Exactly one flag gives "light" or "heavy", while both
// flags or none give "other".
TEST(KillDamage, MeleeTypes) {
  EXPECT_EQ(melee_type_of(3, LIGHT_MELEE_FLAG), "light");
  EXPECT_EQ(melee_type_of(3, HEAVY_MELEE_FLAG), "heavy");
  EXPECT_EQ(melee_type_of(3, LIGHT_MELEE_FLAG | HEAVY_MELEE_FLAG), "other");
  EXPECT_EQ(melee_type_of(3, std::nullopt), "other");
  EXPECT_EQ(melee_type_of(2, LIGHT_MELEE_FLAG), std::nullopt);
  EXPECT_EQ(melee_type_of(std::nullopt, HEAVY_MELEE_FLAG), std::nullopt);
}

// Varint fields of a message, by number (the last occurrence wins); fixed32 fields as raw bits.
std::map<uint32_t, uint64_t> read_fields(std::span<const uint8_t> body) {
  std::map<uint32_t, uint64_t> fields;
  size_t at = 0;
  const auto varint = [&] {
    uint64_t value = 0;
    // Seven bits per byte, lowest group first, while the high bit is set; it stops at the end of
    // the body. For example 0x96 0x01 gives 0x16 | 1<<7 = 150.
    for (int shift = 0; at < body.size(); shift += 7) {
      const uint8_t byte = body[at++];
      value |= uint64_t{byte & 0x7Fu} << shift;
      if (!(byte & 0x80)) break;
    }
    return value;
  };
  while (at < body.size()) {
    const uint64_t key = varint();
    const uint32_t number = static_cast<uint32_t>(key >> 3);
    switch (key & 7) {
      case 0: fields[number] = varint(); break;
      case 5: {
        uint32_t bits = 0;
        std::memcpy(&bits, body.data() + at, 4);
        fields[number] = bits;
        at += 4;
        break;
      }
      case 2: at += varint(); break;
      case 1: at += 8; break;
    }
  }
  return fields;
}

// Reinterprets the low 32 bits as a float, for the fixed32 fields 26 and 27.
float bits_float(uint64_t bits) {
  float value;
  const auto narrow = static_cast<uint32_t>(bits);
  std::memcpy(&value, &narrow, 4);
  return value;
}

// The loader pass over a real replay must give one Damage row per damage message, 12 in all and in
// message order, each matching the message's own fields. Absent fields give 0, except -1 for the
// victim entity.
TEST(LoaderPass, RealDamageRowsMatchTheirMessages) {
  const auto bytes = testing::read_file(testing::demo_path("deadlock_hltv_10524.dem"));
  const WantedMessageTypes damage_type = {k_EUserMsg_Damage};
  auto messages = scan_packet_messages(bytes, damage_type);
  ASSERT_TRUE(messages.ok());
  ASSERT_EQ(messages->size(), 12u);

  PreparedPlaybackCache cache;
  auto prepared = cache.get(bytes);
  ASSERT_TRUE(prepared.ok());
  auto reader = open_demo(bytes);
  ASSERT_TRUE(reader.ok());
  auto session = session_from_prepared(*prepared, *reader);
  ASSERT_TRUE(session.ok());
  LoaderPass pass(wanted_of({Damage}), {}, true);
  const std::vector<std::string> tracked = {"CCitadelPlayerPawn"};
  const std::vector<uint32_t> filter = {k_EUserMsg_Damage};
  ASSERT_TRUE(run_loader_pass(*session, pass, tracked, filter).ok());
  ASSERT_TRUE(pass.finish() == std::nullopt);
  auto frame = pass.build_frame(Damage);
  ASSERT_TRUE(frame.ok());
  ASSERT_EQ(frame->height(), 12);

  const auto column = [&](const char* name) { return frame->find(name); };
  for (int64_t row = 0; row < 12; ++row) {
    const CollectedMessage& message = (*messages)[static_cast<size_t>(row)];
    auto f = read_fields(message.body);
    // Casting the varint to int32 keeps negatives: -1 arrives as all-ones bits and narrows back to
    // -1.
    const auto i32 = [&](uint32_t number, int32_t absent) {
      return f.count(number) ? static_cast<int32_t>(f[number]) : absent;
    };
    SCOPED_TRACE(row);
    EXPECT_EQ(column("tick")->value<int32_t>(row), static_cast<int32_t>(message.tick));
    EXPECT_EQ(column("damage")->value<int32_t>(row), i32(1, 0));
    EXPECT_EQ(column("pre_damage")->value<float>(row), f.count(27) ? bits_float(f[27]) : 0.0f);
    EXPECT_EQ(column("damage_type")->value<int32_t>(row), i32(3, 0));
    EXPECT_EQ(column("citadel_type")->value<int32_t>(row), i32(4, 0));
    EXPECT_EQ(column("victim_entity_id")->value<int32_t>(row), i32(6, -1));
    EXPECT_EQ(column("victim_health_new")->value<int32_t>(row), i32(12, 0));
    EXPECT_EQ(column("damage_flags")->value<uint64_t>(row), f.count(13) ? f[13] : 0);
    EXPECT_EQ(column("ability_id")->value<uint32_t>(row), static_cast<uint32_t>(i32(14, 0)));
    EXPECT_EQ(column("attacker_class")->value<uint32_t>(row), static_cast<uint32_t>(i32(15, 0)));
    EXPECT_EQ(column("victim_class")->value<uint32_t>(row), static_cast<uint32_t>(i32(16, 0)));
    EXPECT_EQ(column("hitgroup_id")->value<int32_t>(row), i32(21, 0));
    EXPECT_EQ(column("crit_damage")->value<float>(row), f.count(26) ? bits_float(f[26]) : 0.0f);
    // is_melee is true exactly when field 4 (citadel_type) is 3, the same value melee_type_of
    // needs.
    EXPECT_EQ(column("is_melee")->bool_value(row), i32(4, 0) == 3);
    // These columns are null when their field is absent, while the columns above fall back to
    // defaults.
    EXPECT_EQ(column("server_tick")->is_valid(row), f.count(29) == 1);
    if (f.count(29)) {
      EXPECT_EQ(column("server_tick")->value<int32_t>(row), i32(29, 0));
    }
    EXPECT_EQ(column("damage_absorbed")->is_valid(row), f.count(28) == 1);
    EXPECT_EQ(column("victim_shield_new")->is_valid(row), f.count(18) == 1);
    EXPECT_EQ(column("victim_shield_max")->is_valid(row), f.count(17) == 1);
  }
}

// With no kills in this replay the Kills frame is empty but keeps its four columns and a
// List-of-Int64 assister column, and no game over is recorded.
TEST(LoaderPass, DemoWithoutHeroKillsGivesTypedEmptyFrames) {
  const auto bytes = testing::read_file(testing::demo_path("deadlock_hltv_10423.dem"));
  PreparedPlaybackCache cache;
  auto prepared = cache.get(bytes);
  ASSERT_TRUE(prepared.ok());
  auto reader = open_demo(bytes);
  auto session = session_from_prepared(*prepared, *reader);
  ASSERT_TRUE(session.ok());
  LoaderPass pass(wanted_of({Kills, Abilities}), {}, true);
  const std::vector<std::string> tracked = {"CCitadelPlayerPawn"};
  // The filter comes from the pass's own wanted set.
  const std::vector<uint32_t> filter = user_message_filter(pass.wanted(), false);
  ASSERT_TRUE(run_loader_pass(*session, pass, tracked, filter).ok());
  auto kills = pass.build_frame(Kills);
  ASSERT_TRUE(kills.ok());
  EXPECT_EQ(kills->height(), 0);
  ASSERT_EQ(kills->width(), 4u);
  const frame::Column* assisters = kills->find("assister_hero_ids");
  EXPECT_EQ(assisters->type, frame::DataType::List);
  EXPECT_EQ(assisters->child->type, frame::DataType::Int64);
  EXPECT_FALSE(pass.outcome().game_over);
}

}  // namespace
}  // namespace quarn

namespace quarn {
namespace {

CollectedMessage message_of(uint32_t type, int32_t tick, std::vector<uint8_t> body) {
  CollectedMessage message;
  message.msg_type = type;
  message.tick = static_cast<uint32_t>(tick);
  message.body = std::move(body);
  return message;
}

// A visit of an empty parser state with the given messages.
void visit_with(LoaderPass& pass, int32_t tick, std::vector<CollectedMessage> messages) {
  ParserState state;
  state.tick = static_cast<uint32_t>(tick);
  pass.visit(state, messages);
}

// Of the three tick-9 messages the cut one is dropped and the empty one decodes to zeros. Rounds
// count only the rows kept, so the tick-11 message is round 3. A row's tick is the message's tick
// (9), not the visit's (10).
TEST(LoaderPass, StreetBrawlRoundsNumberTheDecodableMessages) {
  LoaderPass pass(wanted_of({StreetBrawlRounds}), {}, false);
  visit_with(pass, 10, {message_of(362, 9, {0x08, 0x02, 0x18, 0x05, 0x20, 0x03}),  // team 2, 5:3
                        message_of(362, 9, {0x08, 0xff}),                          // cut varint
                        message_of(362, 9, {})});
  visit_with(pass, 11, {message_of(362, 11, {0x20, 0x04})});
  auto frame = pass.build_frame(StreetBrawlRounds);
  ASSERT_TRUE(frame.ok());
  ASSERT_EQ(frame->height(), 3);
  const auto values = [&](const char* name) {
    std::vector<int32_t> out;
    for (int64_t row = 0; row < frame->height(); ++row) out.push_back(frame->find(name)->value<int32_t>(row));
    return out;
  };
  EXPECT_EQ(values("round"), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(values("tick"), (std::vector<int32_t>{9, 9, 11}));
  EXPECT_EQ(values("scoring_team"), (std::vector<int32_t>{2, 0, 0}));
  EXPECT_EQ(values("amber_score"), (std::vector<int32_t>{3, 0, 4}));
  EXPECT_EQ(values("sapphire_score"), (std::vector<int32_t>{5, 0, 0}));
}

TEST(LoaderPass, EventPassKeepsTheLastDecodableGameOverAndEveryBanList) {
  // The rule of the outcome scan: whichever reads the messages, a Demo gets one answer.
  LoaderPass pass(wanted_of({FlexSlots}), {}, true);
  // The cut 346 message at tick 5 is skipped. The 366 message with two ids adds both of them.
  visit_with(pass, 5, {message_of(346, 5, {0x08, 0xff}),  // undecodable: skipped
                       message_of(366, 5, {0x08, 0x07, 0x08, 0x09}),
                       message_of(346, 5, {})});
  visit_with(pass, 6, {message_of(346, 6, {0x08, 0x03}), message_of(366, 6, {0x08, 0x07}),
                       message_of(346, 6, {0x08})});  // cut: the game over of tick 6 stays
  // The later, decodable 346 of tick 6 gives winning team 3, and the cut one after it does not
  // replace it. Every 366 message appends its ids in order, repeats included.
  const MatchOutcome& outcome = pass.outcome();
  ASSERT_TRUE(outcome.game_over);
  EXPECT_EQ(outcome.game_over->tick, 6);
  EXPECT_EQ(outcome.game_over->winning_team, 3);
  EXPECT_EQ(outcome.banned_hero_ids, (std::vector<uint32_t>{7, 9, 7}));

  // With the third argument false, the same messages leave the outcome empty.
  LoaderPass not_capturing(wanted_of({FlexSlots}), {}, false);
  visit_with(not_capturing, 6, {message_of(346, 6, {0x08, 0x03}), message_of(366, 6, {0x08, 0x07})});
  EXPECT_FALSE(not_capturing.outcome().game_over);
  EXPECT_TRUE(not_capturing.outcome().banned_hero_ids.empty());
}

}  // namespace
}  // namespace quarn
