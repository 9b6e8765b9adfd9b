/*
 * Tests for the entity table. Creating an entity grows the slot vector, counts live entities and
 * logs an event that shares the class name. Deleting an empty or out-of-range slot logs nothing.
 * Serializer bindings per class are rebuilt only when the class table or registry generation token
 * changes. Delta decoding keeps fields already decoded when it fails. `update_entity` reports
 * missing entities and missing serializers.
 */
#include "demo_format/entity/entity_table.h"

#include <gtest/gtest.h>

#include "entity_fixtures.h"

namespace quarn {
namespace {

using testing::BitWriter;

// Builds an active entity with serial 5 and class ID 1, sharing the given class name.
Entity thing(uint32_t index, const SharedText& name) {
  Entity entity;
  entity.class_name = name;
  entity.index = index;
  entity.serial = 5;
  entity.class_id = 1;
  entity.state = EntitySlotState::Active;
  return entity;
}

TEST(EntityTable, CreateGrowsTheSlotsAndCounts) {
  EntityTable table;
  const SharedText name = make_shared_text("CThing");
  // Creating at index 10 grows the table to 11 slots, and the 10 new slots below it stay Empty.
  create_entity(table, 10, thing(10, name));
  EXPECT_EQ(table.slots.size(), 11u);
  int empty = 0;
  for (const Entity& e : table.slots) empty += e.state == EntitySlotState::Empty;
  EXPECT_EQ(empty, 10);
  EXPECT_EQ(table.live_count, 1);
  ASSERT_EQ(table.events.size(), 1u);
  EXPECT_EQ(table.events[0].class_name.get(), name.get());  // shared, not copied
  // Slot 3 is empty and 400 is past the end, so neither delete adds an event.
  delete_entity(table, 3);
  delete_entity(table, 400);
  EXPECT_EQ(table.events.size(), 1u);
  // Storing at class index 7 grows the list to 8 entries, filling the gap with -1.
  remember_skipped_class(table, 7, 42);
  EXPECT_EQ(table.skipped_class_ids, (std::vector<int32_t>{-1, -1, -1, -1, -1, -1, -1, 42}));
}

TEST(EntityTable, BindingsRebuildOnlyForNewTokens) {
  ParserState state = testing::thing_state();
  SerializerBindings& bindings = state.entities.bindings;
  bind_serializers(bindings, state.class_table, state.serializers_generation, state.serializers);
  // `by_class` has one entry per ID up to the largest class ID. ID 0 has no class and so no
  // binding.
  ASSERT_EQ(bindings.by_class.size(), 4u);  // largest class id 3
  EXPECT_FALSE(bindings.by_class[0].has_value());
  ASSERT_TRUE(bindings.by_class[1].has_value());
  EXPECT_EQ(bindings.by_class[1]->class_name.get(), state.class_table.classes[0].network_name.get());

  // Same tokens: nothing is rebuilt, even though the registry changed behind them.
  state.serializers.erase("CThing");
  bind_serializers(bindings, state.class_table, state.serializers_generation, state.serializers);
  EXPECT_TRUE(bindings.by_class[1].has_value());

  // A new registry token: rebuilt, and CThing now has no serializer.
  state.serializers_generation = make_generation_token();
  bind_serializers(bindings, state.class_table, state.serializers_generation, state.serializers);
  EXPECT_FALSE(bindings.by_class[1].has_value());
  // With the binding gone, the lookup through `serializer_for_class` also finds nothing for class
  // 1.
  EXPECT_EQ(serializer_for_class(bindings, state.serializers, 1,
                                 state.class_table.classes[0].network_name),
            nullptr);

  std::vector<ClassInfo> many = {{99, make_shared_text("CFar"), ""}};
  // A newly built class table carries a new `classes_generation`, which forces a rebuild even
  // though the serializer token is unchanged. The rebuild resizes `by_class` to 100 for ID 99.
  state.class_table = build_class_table(std::move(many), 0x10000, 0xFFFF).value();
  bind_serializers(bindings, state.class_table, state.serializers_generation, state.serializers);
  EXPECT_EQ(bindings.by_class.size(), 100u);
}

TEST(EntityTable, DeltaFailureKeepsEarlierValuesAndNamesTheField) {
  auto serializer = testing::thing_serializer("CThing");
  PacketDecodeContext context = new_decode_context(kDefaultTickInterval, DecodeLimits{});
  std::vector<FieldKey> paths;
  Entity entity = thing(0, make_shared_text("CThing"));
  BitWriter w;
  w.bit(0).bit(0).bit(0).bit(1).bit(0);  // paths [0], [1], [2], Finish
  w.varint(2 * 7).bit(1);                // health 7, alive; the team varint is missing
  BitReader reader{std::span<const uint8_t>(w.bytes())};
  auto result = decode_entity_delta(entity, reader, *serializer, context, paths);
  ASSERT_FALSE(result.ok());
  // The reported pos 14 is 5 path bits plus an 8-bit varint plus 1 bit. The written data pads to
  // 16 bits, which leaves the 2 bits reported as remaining.
  EXPECT_EQ(result.error().display(),
            "parse error: field #2 key=0x2 (type: uint8, decoder: U64, pos: 14, remaining: 2): "
            "unexpected end of data: needed 8 bits, have 2");
  // Health and alive were stored before the third field failed, and a failure does not roll them
  // back.
  EXPECT_EQ(entity.fields.size(), 2u);
  EXPECT_EQ(std::get<int64_t>(entity.fields.find(FieldKey{0})->second), 7);
}

TEST(EntityTable, UpdateMissingEntityAndMissingSerializer) {
  ParserState state = testing::thing_state();
  PacketDecodeContext context = new_decode_context(kDefaultTickInterval, DecodeLimits{});
  std::vector<FieldKey> paths;
  BitReader empty;
  // Slot 2 does not exist yet, so the update fails before any bits are read.
  auto missing = update_entity(state.entities, 2, empty, state.serializers, context, paths);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "parse error: tried to update non-existent entity #2");

  Entity stray = thing(2, make_shared_text("CNowhere"));
  stray.state = EntitySlotState::Dormant;
  // The dormant entity's class name has no entry in the registry, so the update gets past the
  // existence check and fails on the serializer lookup.
  create_entity(state.entities, 2, std::move(stray));
  auto no_serializer = update_entity(state.entities, 2, empty, state.serializers, context, paths);
  ASSERT_FALSE(no_serializer.ok());
  EXPECT_EQ(no_serializer.error().display(), "parse error: no serializer for CNowhere");
  EXPECT_EQ(state.entities.slots[2].state, EntitySlotState::Active);  // set before the failure
}

}  // namespace
}  // namespace quarn
