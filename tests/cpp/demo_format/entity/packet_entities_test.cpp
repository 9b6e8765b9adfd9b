/*
 * Drives apply_packet_entities with hand-built packet-entities messages and checks the resulting
 * entity table, event list and errors. World holds one ParserState, plus the decode context, path
 * buffer and optional class filter that every apply call reuses, so successive applies in a test
 * act like successive packets of one demo. Packets are written with the fixture BitWriter helpers.
 * Each record starts with an index step that is added to the previous index plus one, starting
 * before index 0, so steps 0, 0 and 5 address entities 0, 1 and 7. In the fixture classes, field 0
 * holds the health value and field 1 the alive flag.
 */
#include "demo_format/entity/packet_entities.h"

#include <gtest/gtest.h>

#include <functional>

#include "entity_fixtures.h"
#include "proto_encoder.h"

namespace quarn {
namespace {

using testing::BitWriter;
using testing::Enc;

// Shared state for one test; tests copy or reset parts of it directly between applies.
struct World {
  ParserState state = testing::thing_state();
  PacketDecodeContext decode = new_decode_context(kDefaultTickInterval, DecodeLimits{});
  std::vector<FieldKey> paths;
  ClassFilter filter;
  bool filtered = false;

  // Wraps the bit data in a protobuf body: the count in field 2, the bits in field 7 and, when
  // given, the visibility value in field 16. A negative count is rewritten with int32 encoding so
  // it reaches the parser as negative rather than as a large unsigned value.
  Status<DemoParseError> apply(const BitWriter& w, int32_t count, std::optional<int32_t> vis = {}) {
    Enc body = Enc().varint(2, static_cast<uint64_t>(static_cast<uint32_t>(count))).bytes(7, w.bytes());
    if (count < 0) body = Enc().int32(2, count).bytes(7, w.bytes());
    if (vis) body.varint(16, static_cast<uint64_t>(*vis));
    // The filter is passed only when filtered is set; a null filter means every class is decoded.
    ApplyContext context{decode, paths, DecodeLimits{}, filtered ? &filter : nullptr};
    return apply_packet_entities(body.out, state, context);
  }
  const Entity* at(uint32_t index) const { return state.entities.find(index); }
  // Returns -999 when the slot has no entity and -998 when field 0 is unset, values no fixture
  // health takes, so a failed lookup can't pass for a real health.
  int64_t health(uint32_t index) const {
    const Entity* e = at(index);
    if (!e) return -999;
    auto it = e->fields.find(FieldKey{0});
    return it == e->fields.end() ? -998 : std::get<int64_t>(it->second);
  }
  // Flattens the accumulated event list to kinds; events keep growing across applies unless a test
  // clears them.
  std::vector<EntityEventKind> kinds() const {
    std::vector<EntityEventKind> out;
    for (const auto& e : state.entities.events) out.push_back(e.kind);
    return out;
  }
};

using K = EntityEventKind;

// The third record uses class 3, which the fixture state names COther; changed_entities lists the
// touched indices in packet order.
TEST(PacketEntities, IndexStepsAddressEntities) {
  World world;
  BitWriter w;
  testing::write_create(w, 0, 1, 7, 10);  // entity 0
  testing::write_create(w, 0, 1, 8, 11);  // entity 1
  testing::write_create(w, 5, 3, 9, 12);  // entity 7
  ASSERT_TRUE(world.apply(w, 3).ok());
  EXPECT_EQ(world.health(0), 10);
  EXPECT_EQ(world.health(1), 11);
  EXPECT_EQ(world.health(7), 12);
  EXPECT_EQ(*world.at(7)->class_name, "COther");
  EXPECT_EQ(world.at(7)->serial, 9u);
  EXPECT_EQ(world.state.entities.live_count, 3);
  EXPECT_EQ(world.state.entities.changed_entities, (std::vector<uint32_t>{0, 1, 7}));
  EXPECT_EQ(world.kinds(), (std::vector<K>{K::Created, K::Created, K::Created}));
}

TEST(PacketEntities, LifecycleEventsAndCounts) {
  World world;
  BitWriter create;
  testing::write_create(create, 10, 1, 1, 50);
  ASSERT_TRUE(world.apply(create, 1).ok());
  // Creating entity 10 alone grows the slot array to 11 entries, indices 0 through 10.
  EXPECT_EQ(world.state.entities.slots.size(), 11u);

  BitWriter steps;
  testing::write_leave(steps, 10, false);     // Left
  testing::write_leave(steps, 0, false);      // entity 11 does not exist: nothing
  ASSERT_TRUE(world.apply(steps, 2).ok());
  // Leaving without delete keeps the entity in its slot as Dormant, so a later update can re-enter
  // it with its fields intact.
  EXPECT_EQ(world.at(10)->state, EntitySlotState::Dormant);

  BitWriter again;
  testing::write_leave(again, 10, false);  // already dormant: nothing
  ASSERT_TRUE(world.apply(again, 1).ok());

  BitWriter enter;
  testing::write_update(enter, 10, 60, 1);
  // An update on a dormant entity re-enters it: it emits Entered and applies the delta on top of
  // the kept fields.
  ASSERT_TRUE(world.apply(enter, 1).ok());
  EXPECT_EQ(world.health(10), 60);
  EXPECT_EQ(std::get<bool>(world.at(10)->fields.find(FieldKey{1})->second), true);

  BitWriter recreate;
  // Creating over a slot that still holds an entity first emits Deleted for the old one, then
  // Created, so live_count stays 1.
  testing::write_create(recreate, 10, 3, 2, 70);
  ASSERT_TRUE(world.apply(recreate, 1).ok());
  EXPECT_EQ(world.state.entities.live_count, 1);
  EXPECT_EQ(world.at(10)->fields.size(), 1u);  // a new entity: the old values are gone

  BitWriter remove;
  testing::write_leave(remove, 10, true);
  testing::write_leave(remove, 0, true);  // index 11 empty: nothing
  ASSERT_TRUE(world.apply(remove, 2).ok());
  EXPECT_EQ(world.state.entities.live_count, 0);
  // Steps that change nothing (a leave on a dormant entity, a leave or delete on an empty index)
  // add no events, which this exact sequence shows.
  EXPECT_EQ(world.kinds(), (std::vector<K>{K::Created, K::Left, K::Entered, K::Deleted, K::Created,
                                           K::Deleted}));
}

TEST(PacketEntities, BaselineFirstThenDelta) {
  World world;
  BitWriter baseline;
  baseline.bit(0).bit(0).bit(1).bit(0).varint(2 * 5).bit(1);  // health 5, alive
  // The baseline is keyed by class id 1 and is applied before the create's own delta, so the
  // delta's health 99 wins over the baseline's 5 while the alive flag comes from the baseline.
  world.state.baselines.emplace(1, baseline.bytes());
  BitWriter w;
  testing::write_create(w, 0, 1, 1, 99);
  ASSERT_TRUE(world.apply(w, 1).ok());
  EXPECT_EQ(world.health(0), 99);
  EXPECT_TRUE(std::get<bool>(world.at(0)->fields.find(FieldKey{1})->second));

  // Later creations take the baseline as it is now, also after it changed.
  BitWriter second;
  testing::write_create(second, 1, 1, 2, 98);
  ASSERT_TRUE(world.apply(second, 1).ok());
  EXPECT_TRUE(std::get<bool>(world.at(1)->fields.find(FieldKey{1})->second));
  BitWriter changed;
  changed.bit(0).bit(0).bit(1).bit(0).varint(2 * 5).bit(0);  // health 5, not alive
  // Replacing the baseline bytes affects only creations that follow; entity 1, created earlier,
  // keeps the alive value it took.
  world.state.baselines[1] = changed.bytes();
  BitWriter third;
  testing::write_create(third, 2, 1, 3, 97);
  ASSERT_TRUE(world.apply(third, 1).ok());
  EXPECT_FALSE(std::get<bool>(world.at(2)->fields.find(FieldKey{1})->second));
  EXPECT_TRUE(std::get<bool>(world.at(1)->fields.find(FieldKey{1})->second));
}

TEST(PacketEntities, VisibilityBitsSkipUpdates) {
  World world;
  BitWriter create;
  testing::write_create(create, 0, 1, 1, 1);
  ASSERT_TRUE(world.apply(create, 1).ok());
  // Events are cleared so the next check sees only what the skipped update emits.
  world.state.entities.events.clear();
  BitWriter skipped;
  skipped.ubitvar(0).bit(0).bit(0).bits(1, 2);  // first visibility bit set: no data
  // With visibility value 1, the two bits after the update header decide whether a delta follows;
  // here no delta is read and no event is recorded.
  ASSERT_TRUE(world.apply(skipped, 1, 1).ok());
  EXPECT_TRUE(world.state.entities.events.empty());
  BitWriter read;
  // The same header with both bits clear: the delta after it is read and sets health 3.
  read.ubitvar(0).bit(0).bit(0).bits(0, 2);
  testing::write_delta(read, 3);
  ASSERT_TRUE(world.apply(read, 1, 1).ok());
  EXPECT_EQ(world.health(0), 3);
}

TEST(PacketEntities, Failures) {
  struct Case {
    std::function<void(BitWriter&)> write;
    int32_t count;
    const char* text;
  };
  // Each case starts from a fresh World. Counts are checked before any bits are read: -1 and 16385
  // fail on the count alone, the latter against the default limit of 16384. Step 16384 addresses
  // index 16384, one past the highest allowed. The raw create records carry a two-bit class id,
  // then a 17-bit serial and a varint; class 2 is unknown to the fixture state. An update to a
  // never-created index names class None, and a create header that stops before its class id
  // reports the two missing bits.
  const Case cases[] = {
      {[](BitWriter&) {}, -1, "parse error: negative packet-entity update count -1"},
      {[](BitWriter&) {}, 16385, "packet entity updates exceeds decode limit: 16385 > 16384"},
      {[](BitWriter& w) { w.ubitvar(16384).bit(0).bit(0); }, 1,
       "parse error: entity index 16384 out of range"},
      {[](BitWriter& w) { w.ubitvar(5).bit(0).bit(1).bits(2, 2).bits(1, 17).varint(0); }, 1,
       "parse error: entity create #5: parse error: unknown class_id 2"},
      {[](BitWriter& w) { testing::write_update(w, 4, 1); }, 1,
       "parse error: entity update #4 (class: None): parse error: tried to update non-existent "
       "entity #4"},
      {[](BitWriter& w) { w.ubitvar(0).bit(0).bit(1); }, 1,
       "parse error: entity create #0: unexpected end of data: needed 2 bits, have 0"},
  };
  for (const Case& c : cases) {
    World world;
    BitWriter w;
    c.write(w);
    auto result = world.apply(w, c.count);
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.error().display(), c.text);
  }
}

TEST(PacketEntities, FilteredWalkStepsOverUntrackedClasses) {
  World world;
  world.filtered = true;
  // Only CThing is tracked; other classes are decoded just far enough to step over them.
  world.filter.insert("CThing");
  BitWriter w;
  testing::write_create(w, 0, 1, 1, 10);  // tracked, entity 0
  testing::write_create(w, 0, 3, 2, 20);  // untracked, entity 1
  ASSERT_TRUE(world.apply(w, 2).ok());
  EXPECT_EQ(world.health(0), 10);
  // The untracked entity gets no entity object, but its class id is remembered per index so that
  // later updates to it can be consumed.
  EXPECT_EQ(world.at(1), nullptr);
  EXPECT_EQ(world.state.entities.skipped_class_ids[1], 3);

  BitWriter later;  // stepped over with the remembered class
  // This update to untracked entity 1 must be read through with class 3 so that the create after
  // it starts at the right bit.
  testing::write_update(later, 1, 22);
  testing::write_create(later, 0, 1, 3, 30);  // entity 2 still decodes in step
  ASSERT_TRUE(world.apply(later, 2).ok());
  EXPECT_EQ(world.health(2), 30);
  BitWriter removed;
  testing::write_leave(removed, 1, true);
  ASSERT_TRUE(world.apply(removed, 1).ok());
  // Deleting the untracked entity resets its remembered class to -1, after which an update to it
  // fails like one to a never-created entity.
  EXPECT_EQ(world.state.entities.skipped_class_ids[1], -1);
  BitWriter stale;
  testing::write_update(stale, 1, 23);
  auto result = world.apply(stale, 1);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display(), "parse error: tried to update non-existent entity #1");

  World other;
  other.filtered = true;
  BitWriter bad;
  // A filtered World with an empty filter still rejects unknown class 2, and in this path the
  // error carries no "entity create" prefix.
  bad.ubitvar(0).bit(0).bit(1).bits(2, 2).bits(1, 17).varint(0);
  auto unknown = other.apply(bad, 1);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().display(), "parse error: unknown class_id 2");
}

// Copies the field map in its iteration order so that whole maps, including their sizes, can be
// compared.
std::vector<std::pair<FieldKey, FieldValue>> entries_of(const Entity& entity) {
  return {entity.fields.begin(), entity.fields.end()};
}

// Created entities take the storage of released maps of their class: nothing of the released
// entity may show through, and a create that fails leaves the slot's entity as it was.
TEST(PacketEntities, RecreatedEntitiesStartFromNothing) {
  World world;
  BitWriter first;
  testing::write_create(first, 0, 1, 1, 10);  // entity 0
  testing::write_create(first, 0, 1, 2, 11);  // entity 1
  ASSERT_TRUE(world.apply(first, 2).ok());
  BitWriter grown;
  testing::write_update(grown, 0, 12, 1);  // entity 0: health and alive
  ASSERT_TRUE(world.apply(grown, 1).ok());
  // Entity 0 now holds two fields, so a map released from it would show a stale field 1 if reuse
  // did not empty it.
  ASSERT_EQ(world.at(0)->fields.size(), 2u);

  world.state.entities.events.clear();
  BitWriter again;
  testing::write_create(again, 0, 1, 3, 20);  // replaces 0, whose map is released
  testing::write_create(again, 0, 1, 4, 21);  // replaces 1 in the map 0 left behind
  testing::write_leave(again, 0, true);       // deletes 2: nothing there
  ASSERT_TRUE(world.apply(again, 3).ok());
  // Each replacement emits Deleted for the old entity, with its class and old serial, before
  // Created with the new serial; the delete of empty index 2 adds nothing.
  EXPECT_EQ(world.kinds(), (std::vector<K>{K::Deleted, K::Created, K::Deleted, K::Created}));
  const auto& events = world.state.entities.events;
  const std::pair<uint32_t, uint32_t> index_serial[] = {{0, 1}, {0, 3}, {1, 2}, {1, 4}};
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(events[i].class_name);
    EXPECT_EQ(*events[i].class_name, "CThing");
    EXPECT_EQ(events[i].index, index_serial[i].first);
    EXPECT_EQ(events[i].serial, index_serial[i].second);
  }
  // Both entities end with field 0 only, holding health 20 and 21, so the reused maps were
  // emptied.
  for (uint32_t index : {0u, 1u}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(entries_of(*world.at(index)),
              (std::vector<std::pair<FieldKey, FieldValue>>{{0, FieldValue(int64_t{20 + index})}}));
  }

  BitWriter baseline;
  baseline.bit(0).bit(0).bit(1).bit(0).varint(2 * 5).bit(1);  // health 5, alive
  // Installed for class 1 before the next create; the delete below still reports the released
  // entity's class and its serial 4.
  world.state.baselines.emplace(1, baseline.bytes());
  BitWriter deleted;
  testing::write_leave(deleted, 1, true);  // entity 1 released
  ASSERT_TRUE(world.apply(deleted, 1).ok());
  ASSERT_EQ(events.back().kind, K::Deleted);
  EXPECT_EQ(*events.back().class_name, "CThing");
  EXPECT_EQ(events.back().serial, 4u);
  BitWriter over_baseline;
  // Entity 5 holds exactly the baseline's alive flag plus its own health 30; the baseline's health
  // 5 is overwritten by the delta.
  testing::write_create(over_baseline, 5, 1, 5, 30);  // entity 5 over the baseline
  ASSERT_TRUE(world.apply(over_baseline, 1).ok());
  EXPECT_EQ(entries_of(*world.at(5)), (std::vector<std::pair<FieldKey, FieldValue>>{
                                          {0, FieldValue(int64_t{30})}, {1, FieldValue(true)}}));

  const auto before = entries_of(*world.at(0));
  world.state.entities.events.clear();
  BitWriter cut;  // a create over entity 0 whose delta ends early
  // The raw create is class 1, serial 6, over index 0, with a delta that ends after one bit.
  cut.ubitvar(0).bit(0).bit(1).bits(1, 2).bits(6, 17).varint(0).bit(0);
  ASSERT_FALSE(world.apply(cut, 1).ok());
  // The failing record leaves no trace: no Deleted or Created event, and entity 0 keeps serial 3
  // and its fields.
  EXPECT_TRUE(world.state.entities.events.empty());
  EXPECT_EQ(world.at(0)->serial, 3u);
  EXPECT_EQ(entries_of(*world.at(0)), before);

  // A copy of the state creates into its own maps.
  World copy;
  // Copies the whole ParserState, including entities and baselines; the decode context and paths
  // stay per World.
  copy.state = world.state;
  BitWriter replace;
  testing::write_create(replace, 5, 1, 7, 40);  // replaces 5
  testing::write_create(replace, 0, 3, 8, 41);  // entity 6
  // Both worlds apply the same packet: step 5 replaces entity 5, then step 0 reaches index 6 with
  // class 3.
  ASSERT_TRUE(copy.apply(replace, 2).ok());
  ASSERT_TRUE(world.apply(replace, 2).ok());
  for (uint32_t index : {0u, 5u, 6u}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(entries_of(*copy.at(index)), entries_of(*world.at(index)));
  }
  BitWriter update;
  testing::write_update(update, 5, 42, 0);
  // Changing entity 5 in world must not reach copy, which still shows health 40 and the baseline's
  // alive flag true.
  ASSERT_TRUE(world.apply(update, 1).ok());
  EXPECT_EQ(copy.health(5), 40);
  EXPECT_TRUE(std::get<bool>(*copy.at(5)->fields.value(1)));
}

}  // namespace
}  // namespace quarn
