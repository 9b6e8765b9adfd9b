// The field layer on the shared replays: every serializer field's decoder choice from the send
// tables, and the string tables built from the recorded create and update messages.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "demo_format/container/demo_stream.h"
#include "demo_format/container/snappy.h"
#include "demo_format/entity/serializer.h"
#include "demo_format/entity/string_table.h"
#include "demo_format/proto/demo_messages.h"
#include "demo_format/proto/net_messages.h"
#include "demo_format/proto/serializer_messages.h"
#include "test_paths.h"

namespace quarn {
namespace {

using testing::demo_path;
using testing::read_file;

// Returns the flattened serializer message from the first DEM_SendTables command. If the stream
// ends without one, it records a failure and returns an empty message.
FlattenedSerializerMessage send_tables(const std::vector<uint8_t>& file) {
  const DemoReader reader = open_demo(file).value();
  CommandStream stream = command_stream(reader);
  std::vector<uint8_t> body;
  for (;;) {
    auto command = next_command(stream).value();
    if (!command) break;
    if (command->id != DEM_SendTables) continue;
    EXPECT_TRUE(read_command_body(*command, body).ok());
    // The command body wraps the send tables, whose data is itself the flattened serializer
    // message.
    auto tables = decode_demo_send_tables(body);
    EXPECT_TRUE(tables.ok());
    auto message = decode_flattened_serializer(std::move(tables.value().data));
    EXPECT_TRUE(message.ok());
    return std::move(message).value();
  }
  ADD_FAILURE() << "no send tables";
  return {};
}

// Looks up a symbol by index. A missing, negative or out-of-range index gives nullopt instead of
// reading past the symbol list.
std::optional<std::string_view> symbol(const FlattenedSerializerMessage& m,
                                       std::optional<int32_t> index) {
  if (!index || *index < 0 || static_cast<size_t>(*index) >= m.symbols.size()) return std::nullopt;
  return m.symbols[static_cast<size_t>(*index)];
}

// Inner-message type numbers compared against each packet's messages to pick out the string-table
// create and update messages.
constexpr uint32_t kCreateStringTable = 44;
constexpr uint32_t kUpdateStringTable = 45;

// One inner message of a packet: its type and its raw body.
struct InnerMessage {
  uint32_t type;
  std::vector<uint8_t> body;
};

// The string-table messages of every packet, in file order.
std::vector<InnerMessage> string_table_messages(const std::vector<uint8_t>& file) {
  std::vector<InnerMessage> out;
  const DemoReader reader = open_demo(file).value();
  CommandStream stream = command_stream(reader);
  std::vector<uint8_t> body;
  for (;;) {
    auto command = next_command(stream).value();
    // Stops at the end of the stream or at DEM_Stop; only packet and signon packet commands are
    // searched for inner messages.
    if (!command || command->id == DEM_Stop) break;
    if (command->id != DEM_Packet && command->id != DEM_SignonPacket) continue;
    EXPECT_TRUE(read_command_body(*command, body).ok());
    const std::vector<uint8_t> data = decode_demo_packet(body).value().data.value_or(Bytes{});
    // Each inner message is a ubitvar type, then a varint32 byte length, then that many body
    // bytes.
    BitReader bits(data);
    // Reads while more than 8 bits remain, so trailing bits of a byte or less are not taken as a
    // message.
    while (bits.bits_left() > 8) {
      const uint32_t type = bits.read_ubitvar().value();
      // The body vector is sized from the length, so read_bytes fills it exactly.
      InnerMessage message{type, std::vector<uint8_t>(bits.read_varint32().value())};
      EXPECT_TRUE(bits.read_bytes(message.body).ok());
      // Other message types are still read past, which keeps the bit position aligned for the next
      // message.
      if (type == kCreateStringTable || type == kUpdateStringTable) out.push_back(std::move(message));
    }
  }
  return out;
}

// Expected counts for one replay: serializers and fields in its send tables, counts for selected
// decoder kinds, and the numbers of string tables, instance baselines and ActiveModifiers entries.
struct ReplayExpectation {
  const char* name;
  size_t serializers, fields;
  std::map<std::string, size_t> decoder_kinds;  // a few kinds' counts over all fields
  size_t tables, baselines, active_modifiers;
};

// Lets gtest print the parameter as its replay file name.
void PrintTo(const ReplayExpectation& expectation, std::ostream* out) { *out << expectation.name; }

class ReplayFields : public ::testing::TestWithParam<ReplayExpectation> {};

TEST_P(ReplayFields, DecoderChoiceForEveryField) {
  const ReplayExpectation& want = GetParam();
  const std::vector<uint8_t> file = read_file(demo_path(want.name));
  ASSERT_FALSE(file.empty());
  const FlattenedSerializerMessage m = send_tables(file);
  EXPECT_EQ(m.serializers.size(), want.serializers);
  EXPECT_EQ(m.fields.size(), want.fields);

  std::map<std::string, size_t> kinds;
  size_t simulation_times = 0;
  for (const FlatFieldRecord& f : m.fields) {
    // Missing symbols read as empty strings.
    const std::string_view type = symbol(m, f.var_type_sym).value_or("");
    const std::string_view name = symbol(m, f.var_name_sym).value_or("");
    const FieldType parsed = parse_field_type(type);
    // Any non-empty type must parse to a non-empty base type.
    EXPECT_FALSE(parsed.base.empty() && !type.empty()) << type;
    DecoderChoice choice = choose_field_decoder(
        builtin_decoder_profile(), type, name, f.bit_count, f.low_value, f.high_value,
        f.encode_flags, symbol(m, f.var_encoder_sym), f.field_serializer_name_sym.has_value());
    // Polymorphic fields are counted as Poly whatever decoder was chosen; both replays expect
    // none.
    if (f.has_polymorphic_types) choice.decoder = FieldDecoder(FieldDecoderKind::Poly);
    ++kinds[field_decoder_kind_name(choice.decoder.kind)];
    // Every float32 m_flSimulationTime must get the simulation-time decoder, and at least one such
    // field must exist.
    if (name == "m_flSimulationTime" && type == "float32") {
      EXPECT_EQ(choice.decoder.kind, FieldDecoderKind::F32SimulationTime);
      ++simulation_times;
    }
    if (choice.decoder.kind == FieldDecoderKind::F32Quantized) {
      EXPECT_GE(choice.decoder.quantized.bit_count, 1);
      EXPECT_LE(choice.decoder.quantized.bit_count, 32);
    }
  }
  EXPECT_GT(simulation_times, 0u);
  // Only the listed kinds are compared; a kind never seen counts as 0 through the map's default.
  for (const auto& [kind, count] : want.decoder_kinds) EXPECT_EQ(kinds[kind], count) << kind;
}

TEST_P(ReplayFields, StringTablesFromCreateAndUpdateMessages) {
  const ReplayExpectation& want = GetParam();
  const std::vector<uint8_t> file = read_file(demo_path(want.name));
  const std::vector<InnerMessage> messages = string_table_messages(file);
  // Default limits cap entry counts and user data sizes for every table update.
  const DecodeLimits limits;
  std::vector<StringTable> tables;
  size_t updates = 0;
  for (const InnerMessage& message : messages) {
    if (message.type == kCreateStringTable) {
      const auto create = decode_message<CsvcMsgCreateStringTable>(message.body).value();
      StringTable table;
      table.name = create.name.value_or("");
      // Size fields are taken only for fixed-size user data; otherwise both stay 0.
      const bool fixed = create.user_data_fixed_size.value_or(false);
      table.user_data_fixed_size = fixed;
      table.user_data_size = fixed ? create.user_data_size.value_or(0) : 0;
      table.user_data_size_bits = fixed ? create.user_data_size_bits.value_or(0) : 0;
      table.flags = create.flags.value_or(0);
      table.using_varint_bitcounts = create.using_varint_bitcounts.value_or(false);
      std::vector<uint8_t> data = create.string_data.value_or(Bytes{});
      // Compressed create data is snappy, and the output buffer is sized from the decompressed
      // length the data declares.
      if (create.data_compressed.value_or(false)) {
        std::vector<uint8_t> unpacked(snappy_decompressed_length(data).value());
        ASSERT_TRUE(snappy_decompress(data, unpacked).ok());
        data = std::move(unpacked);
      }
      BitReader reader(data);
      const auto status = update_string_table(table, reader, create.num_entries.value_or(0),
                                              limits.string_table_entries,
                                              limits.string_table_user_data_bytes);
      ASSERT_TRUE(status.ok()) << table.name << ": " << status.error().display();
      // A create must report every entry it declares as changed.
      EXPECT_EQ(table.changed_entries.size(), static_cast<size_t>(create.num_entries.value_or(0)));
      tables.push_back(std::move(table));
    } else {
      const auto update = decode_message<CsvcMsgUpdateStringTable>(message.body).value();
      // Table IDs index tables in creation order. A missing ID becomes -1, which as size_t is the
      // largest value and fails the bound check.
      const size_t id = static_cast<size_t>(update.table_id.value_or(-1));
      ASSERT_LT(id, tables.size());
      // Update data is read as it is, without snappy decompression.
      const std::vector<uint8_t> data = update.string_data.value_or(Bytes{});
      BitReader reader(data);
      const auto status = update_string_table(tables[id], reader,
                                              update.num_changed_entries.value_or(0),
                                              limits.string_table_entries,
                                              limits.string_table_user_data_bytes);
      ASSERT_TRUE(status.ok()) << tables[id].name << ": " << status.error().display();
      ++updates;
    }
  }
  // Returns the first table with the given name, or null.
  const auto find = [&](std::string_view name) -> const StringTable* {
    for (const StringTable& t : tables)
      if (t.name == name) return &t;
    return nullptr;
  };
  EXPECT_EQ(tables.size(), want.tables);
  const StringTable* baseline_table = find("instancebaseline");
  ASSERT_NE(baseline_table, nullptr);
  const StringTable* modifiers = find("ActiveModifiers");
  ASSERT_NE(modifiers, nullptr);
  EXPECT_EQ(modifiers->entries.size(), want.active_modifiers);
  EXPECT_EQ(baseline_table->entries.size(), want.baselines);

  ClassBaselines baselines;
  // Builds the class baselines from the instancebaseline table, so their count should match that
  // table's entries.
  load_instance_baselines(tables, baselines);
  EXPECT_EQ(baselines.size(), want.baselines);
  for (const StringTableEntry& entry : baseline_table->entries) {
    // Keys are decimal class IDs parsed with stoi; entries without a key or without user data are
    // skipped.
    if (!entry.key || !entry.user_data) continue;
    const std::vector<uint8_t>* bytes = class_baseline(baselines, std::stoi(*entry.key));
    ASSERT_NE(bytes, nullptr) << *entry.key;
    EXPECT_FALSE(bytes->empty());
  }
}

// Runs both tests for each replay with that replay's own counts, for example 13 string tables in
// the first replay and 12 in the second.
INSTANTIATE_TEST_SUITE_P(
    SharedReplays, ReplayFields,
    ::testing::Values(
        ReplayExpectation{"deadlock_hltv_10423.dem", 685, 1715,
                          {{"Bool", 311}, {"F32NoScale", 544}, {"F32Quantized", 46},
                           {"F32SimulationTime", 3}, {"I64", 203}, {"QAngleCoord", 18},
                           {"QAnglePreciseRaw", 5}, {"String", 43}, {"U64", 398}, {"Vector3", 134},
                           {"Poly", 0}},
                          13, 61, 102},
        ReplayExpectation{"deadlock_hltv_10524.dem", 755, 1767,
                          {{"Bool", 318}, {"F32NoScale", 556}, {"F32Quantized", 44},
                           {"F32SimulationTime", 3}, {"I64", 211}, {"QAngleCoord", 19},
                           {"QAnglePreciseRaw", 5}, {"String", 49}, {"U64", 417}, {"Vector3", 135},
                           {"Poly", 0}},
                          12, 51, 60}),
    testing::ReplayTestName());

}  // namespace
}  // namespace quarn
