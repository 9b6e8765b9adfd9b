/*
 * Tests two stages of signon: turning a flattened-serializer message into a serializer registry,
 * and applying signon demo commands to a `ParserState`. The registry tests start from one small
 * hand-built message. They check that fields are shared, that fixed-array, vector and pointer
 * fields get the right sub-trees, and that every bad symbol index, field index or limit is refused
 * before anything is built. The handler tests feed command bodies through `Harness::apply`, which
 * builds a fresh `ApplyContext` from the harness's own decode context, field paths and limits on
 * each call. Those cases cover class info, send tables, full string-table packets and the class-ID
 * and entry-count limits.
 */
#include "core/playback/signon_handler.h"

#include <gtest/gtest.h>

#include "demo_format/entity/send_tables.h"
#include "proto_encoder.h"

namespace quarn {
namespace {

using testing::Enc;

// Builds a record that sets only the type and name symbol indices, leaving all other members at
// their defaults.
FlatFieldRecord field_record(int32_t type, int32_t name) {
  FlatFieldRecord f;
  f.var_type_sym = type;
  f.var_name_sym = name;
  return f;
}

// Symbols: 0 "CA", 1 "CB", 2 "int32", 3 "m_a", 4 "int32[3]", 5 "CUtlVector< int32 >", 6 "CA*".
FlattenedSerializerMessage small_message() {
  // Four fields all named "m_a", with the types int32, int32[3], a vector of int32, and CA*. The
  // fourth field names CA as its serializer. CA lists fields 0, 1 and 2, and CB lists fields 0 and
  // 3. The second value of each entry is the serializer's name symbol.
  FlattenedSerializerMessage m;
  m.symbols = {"CA", "CB", "int32", "m_a", "int32[3]", "CUtlVector< int32 >", "CA*"};
  m.fields = {field_record(2, 3), field_record(4, 3), field_record(5, 3), field_record(6, 3)};
  m.fields[3].field_serializer_name_sym = 0;
  m.serializers = {{{0, 1, 2}, 0}, {{0, 3}, 1}};
  return m;
}

TEST(SendTables, BuildsSharedFieldsAndTrees) {
  auto registry = build_serializer_registry(small_message(), DecodeLimits{});
  ASSERT_TRUE(registry.ok()) << registry.error().display();
  const Serializer& a = **find_serializer(*registry, "CA");
  const Serializer& b = **find_serializer(*registry, "CB");
  // Both serializers list field 0, and they get the same object.
  EXPECT_EQ(a.fields[0].get(), b.fields[0].get());  // field 0 built once
  const SerializerField& fixed = *a.fields[1];
  ASSERT_TRUE(fixed.child);
  ASSERT_EQ(fixed.child->fields.size(), 3u);
  // The three elements of int32[3] are one shared field object carrying the array field's name.
  EXPECT_EQ(fixed.child->fields[0].get(), fixed.child->fields[2].get());
  EXPECT_EQ(fixed.child->fields[0]->var_name, "m_a");
  const SerializerField& vector = *a.fields[2];
  ASSERT_TRUE(vector.child);
  ASSERT_EQ(vector.child->fields.size(), 1u);
  // The int32 element decodes as I64, while the vector field itself decodes as U64.
  EXPECT_EQ(vector.child->fields[0]->decoder.kind, FieldDecoderKind::I64);
  EXPECT_EQ(vector.decoder.kind, FieldDecoderKind::U64);
  const SerializerField& pointer = *b.fields[1];
  // The pointer field's child is CA itself, which was built before CB.
  EXPECT_EQ(pointer.child.get(), &a);  // CA came earlier in the message
}

TEST(SendTables, NestedSerializersFromLaterInTheMessageAreNotFound) {
  FlattenedSerializerMessage m = small_message();
  // A pointer naming CB while CB is still being built gets no child.
  m.fields[3].field_serializer_name_sym = 1;  // CB names itself: not built yet
  m.fields[0].has_polymorphic_types = true;
  // This later CA lists only field 2 and replaces the first one, so CA ends with one field.
  m.serializers.push_back({{2}, 0});  // a second CA replaces the first
  auto registry = build_serializer_registry(m, DecodeLimits{});
  ASSERT_TRUE(registry.ok());
  EXPECT_EQ((*find_serializer(*registry, "CB"))->fields[1]->child, nullptr);
  EXPECT_EQ((*find_serializer(*registry, "CB"))->fields[0]->decoder.kind, FieldDecoderKind::Poly);
  EXPECT_EQ((*find_serializer(*registry, "CA"))->fields.size(), 1u);
}

// Each case edits a fresh copy of the message or the limits and expects one exact error. For
// example, int32[3] gives 3 elements against a limit of 2, the message has 2 serializers against a
// limit of 1, and field index 4 is out of range among 4 fields.
TEST(SendTables, RefusesBadReferencesBeforeBuilding) {
  struct Case {
    std::function<void(FlattenedSerializerMessage&, DecodeLimits&)> edit;
    const char* text;
  };
  const Case cases[] = {
      {[](auto& m, auto&) { m.fields[1].var_name_sym = -2; },
       "parse error: negative field name symbol index -2"},
      {[](auto& m, auto&) { m.fields[0].var_encoder_sym = 7; },
       "parse error: field encoder symbol index 7 out of range (7 symbols)"},
      {[](auto& m, auto&) { m.serializers[1].serializer_name_sym = 9; },
       "parse error: serializer name symbol index 9 out of range (7 symbols)"},
      {[](auto& m, auto&) {
         // With no symbols at all, the single serializer fails on name index 0 against 0 symbols.
         m.symbols.clear();
         m.fields.clear();
         m.serializers = {{{}, std::nullopt}};
       },
       "parse error: serializer name symbol index 0 out of range (0 symbols)"},
      {[](auto& m, auto&) { m.serializers[0].fields_index.push_back(-1); },
       "parse error: negative serializer field index -1"},
      {[](auto& m, auto&) { m.serializers[0].fields_index.push_back(4); },
       "parse error: serializer field index 4 out of range (4 fields)"},
      {[](auto& m, auto& l) { l.fixed_array_elements = 2; },
       "fixed serializer array elements exceeds decode limit: 3 > 2"},
      {[](auto& m, auto& l) { l.flattened_serializers = 1; },
       "flattened serializers exceeds decode limit: 2 > 1"},
      {[](auto& m, auto& l) { l.decoded_bytes = 4; },
       "flattened serializer symbol bytes exceeds decode limit: 5 > 4"},
  };
  for (const Case& c : cases) {
    FlattenedSerializerMessage m = small_message();
    DecodeLimits limits;
    c.edit(m, limits);
    auto registry = build_serializer_registry(m, limits);
    ASSERT_FALSE(registry.ok()) << c.text;
    EXPECT_EQ(registry.error().display(), c.text);
  }
}

// Holds state, sink, decode context, field paths and limits across several `apply` calls, so each
// command sees what earlier commands installed.
struct Harness {
  ParserState state;
  PacketSink sink;
  PacketDecodeContext decode = new_decode_context(kDefaultTickInterval, DecodeLimits{});
  std::vector<FieldKey> paths;
  DecodeLimits limits;
  Status<DemoParseError> apply(uint32_t id, const std::vector<uint8_t>& body) {
    ApplyContext context{decode, paths, limits, nullptr};
    return apply_demo_command(state, sink, id, 5, body, context);
  }
};

TEST(SignonHandler, ClassInfoInstallsAndRefusesDuplicates) {
  Harness h;
  // The generation token is captured beforehand so the test can show that installing classes
  // changes it.
  const GenerationToken before = h.state.class_table.classes_generation;
  auto ok = h.apply(5, Enc()
                           .message(1, Enc().varint(1, 0).bytes(2, "CWorld"))
                           .message(1, Enc().varint(1, 3).bytes(2, "CThing").bytes(3, "DT")));
  ASSERT_TRUE(ok.ok()) << ok.error().display();
  EXPECT_TRUE(h.state.classes_installed);
  // The highest class ID is 3, which needs 2 bits.
  EXPECT_EQ(h.state.class_table.class_id_bits, 2u);
  EXPECT_NE(h.state.class_table.classes_generation, before);
  // A second message that repeats a name under two IDs is refused as a whole, so the two classes
  // from the first install remain.
  auto dup = h.apply(5, Enc()
                            .message(1, Enc().varint(1, 1).bytes(2, "CWorld"))
                            .message(1, Enc().varint(1, 2).bytes(2, "CWorld")));
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().display(),
            "parse error: duplicate network class name 'CWorld' for IDs 1 and 2");
  EXPECT_EQ(h.state.class_table.classes.size(), 2u);  // unchanged
  // Each of these command IDs is accepted with a one-byte 0xFF body.
  for (uint32_t id : {6u, 9u, 10u, 11u, 12u, 99u}) EXPECT_TRUE(h.apply(id, {0xFF}).ok());
}

TEST(SignonHandler, SendTablesWithoutDataFail) {
  Harness h;
  // An empty body fails reading its first 8 bits and leaves the serializers not installed. A body
  // holding a single zero byte installs an empty registry.
  auto missing = h.apply(4, {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "unexpected end of data: needed 8 bits, have 0");
  EXPECT_FALSE(h.state.serializers_installed);
  ASSERT_TRUE(h.apply(4, Enc().bytes(1, std::vector<uint8_t>{0})).ok());
  EXPECT_TRUE(h.state.serializers_installed);
  EXPECT_TRUE(h.state.serializers.empty());
}

TEST(SignonHandler, FullPacketsRewriteKnownTables) {
  Harness h;
  // Two known tables with two entries each. The packet below sends three items for each of them,
  // plus items for an unknown table.
  for (const char* name : {"ActiveModifiers", "userinfo"}) {
    StringTable table;
    table.name = name;
    table.entries.resize(2);
    h.state.string_tables.push_back(std::move(table));
  }
  auto items = [](const char* data_text) {
    return Enc()
        .message(2, Enc().bytes(1, "k0").bytes(2, data_text))
        .message(2, Enc().bytes(1, "k1"))
        .message(2, Enc().bytes(1, "k2").bytes(2, "new"));
  };
  // With this flag set, the "ActiveModifiers" table is left exactly as it was.
  h.sink.skip_active_modifiers_snapshot = true;
  const Enc body = Enc().message(
      1, Enc()
             .message(1, Enc().bytes(1, "ActiveModifiers").raw(items("x").out))
             .message(1, Enc().bytes(1, "userinfo").raw(items("y").out))
             .message(1, Enc().bytes(1, "unknown").raw(items("z").out)));
  ASSERT_TRUE(h.apply(13, body).ok());
  const StringTable& skipped = h.state.string_tables[0];
  EXPECT_EQ(skipped.entries.size(), 2u);
  EXPECT_TRUE(skipped.changed_entries.empty());
  const StringTable& userinfo = h.state.string_tables[1];
  // "userinfo" grows to three entries. Entry 0 takes the new data but keeps its missing key, entry
  // 1 gets no data, and entry 2 is appended with its key. Only entries 0 and 2 are recorded as
  // changed.
  ASSERT_EQ(userinfo.entries.size(), 3u);
  EXPECT_EQ(*userinfo.entries[0].user_data, (std::vector<uint8_t>{'y'}));
  EXPECT_FALSE(userinfo.entries[0].key.has_value());  // an existing entry keeps its key
  EXPECT_FALSE(userinfo.entries[1].user_data.has_value());
  EXPECT_EQ(*userinfo.entries[2].key, "k2");
  EXPECT_EQ(userinfo.changed_entries, (std::vector<uint64_t>{0, 2}));
}

TEST(SignonHandler, ClassIdEqualToTheLimitIsAccepted) {
  Harness h;
  // ID 65535 needs 16 bits, and the ID-to-index table gets 65536 slots.
  ASSERT_TRUE(h.apply(5, Enc().message(1, Enc().varint(1, 65535).bytes(2, "CTop"))).ok());
  EXPECT_EQ(h.state.class_table.class_id_bits, 16u);
  EXPECT_EQ(h.state.class_table.class_index_by_id.size(), 65536u);
  auto over = h.apply(5, Enc().message(1, Enc().varint(1, 65536).bytes(2, "CTop")));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().display(), "network class ID exceeds decode limit: 65536 > 65535");
  // An empty class-info body installs no classes, leaves 1 ID bit and empties the index table.
  ASSERT_TRUE(h.apply(5, {}).ok());  // no classes
  EXPECT_EQ(h.state.class_table.class_id_bits, 1u);
  EXPECT_TRUE(h.state.class_table.class_index_by_id.empty());
}

TEST(SignonHandler, FullPacketItemCountIsCheckedEvenForUnknownTables) {
  Harness h;
  // With a limit of 1, the two items sent for a table that is not in the state still exceed it, so
  // the count is checked before the table is looked up.
  h.limits.string_table_entries = 1;
  const Enc items = Enc().message(2, Enc().bytes(1, "a")).message(2, Enc().bytes(1, "b"));
  auto result =
      h.apply(13, Enc().message(1, Enc().message(1, Enc().bytes(1, "unknown").raw(items.out))));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display(), "full string-table entries exceeds decode limit: 2 > 1");
}

}  // namespace
}  // namespace quarn
