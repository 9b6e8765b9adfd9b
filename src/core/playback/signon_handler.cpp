/*
 * Turns one demo command into changes of the parser state. apply_demo_command switches on the
 * command id: send tables, class info, ordinary and signon packets, and full packets each go to
 * their own handler, and any other id is ignored. Packets and full packets both reach
 * handle_packet with the caller's sink and context. A full packet first rewrites string-table
 * entries from its snapshot. Class info and snapshots both end by reloading instance baselines
 * from the string tables.
 */
#include "core/playback/signon_handler.h"

#include <string>

#include "demo_format/container/demo_stream.h"
#include "demo_format/entity/send_tables.h"
#include "demo_format/proto/demo_messages.h"
#include "demo_format/proto/class_info_message.h"
#include "demo_format/proto/serializer_messages.h"

namespace quarn {

namespace {

constexpr std::string_view kActiveModifiers = "ActiveModifiers";

Status<DemoParseError> apply_send_tables(ParserState& state, std::span<const uint8_t> body,
                                         const ApplyContext& context) {
  // Two decodes: the DemoSendTables wrapper, then the flattened serializer in its data. The
  // registry is built and checked against the limits before the state is touched, so a failure
  // leaves the old registry in place. A fresh generation token then marks the new one.
  auto send_tables = QUARN_TRY(decode_demo_send_tables(body));
  const auto message = QUARN_TRY(decode_flattened_serializer(std::move(send_tables.data)));
  SerializerRegistry registry = QUARN_TRY(build_serializer_registry(message, context.limits));
  state.serializers = std::move(registry);
  state.serializers_generation = make_generation_token();
  state.serializers_installed = true;
  return {};
}

Status<DemoParseError> apply_class_info(ParserState& state, std::span<const uint8_t> body,
                                        const ApplyContext& context) {
  auto message = QUARN_TRY(decode_message<CDemoClassInfo>(body));
  std::vector<ClassInfo> classes;
  classes.reserve(message.classes.size());
  // A class without an id becomes id 0, and missing names become empty text. build_class_table
  // then enforces the class count and id limits.
  for (ClassT& entry : message.classes)
    classes.push_back(ClassInfo{entry.class_id.value_or(0),
                                make_shared_text(entry.network_name.value_or(std::string())),
                                entry.table_name.value_or(std::string())});
  ClassTable table = QUARN_TRY(build_class_table(std::move(classes), context.limits.network_classes,
                                                 context.limits.network_class_id));
  state.class_table = std::move(table);
  state.classes_installed = true;
  load_instance_baselines(state.string_tables, state.baselines);
  return {};
}

Status<DemoParseError> apply_packet(ParserState& state, PacketSink& sink, uint32_t tick,
                                    std::span<const uint8_t> body, ApplyContext& context) {
  const CDemoPacketView packet = QUARN_TRY(decode_message<CDemoPacketView>(body));
  // A packet without data is handled as empty bytes.
  return handle_packet(sink, packet.data.value_or(ByteView()), tick, state, context);
}

// Rewrites entries of tables that packets created; never creates a table.
Status<DemoError> apply_string_table_snapshot(ParserState& state, const PacketSink& sink,
                                              const CDemoStringTablesView& snapshot,
                                              const DecodeLimits& limits) {
  for (const auto& source : snapshot.tables) {
    const std::string_view name = source.table_name.value_or(std::string_view());
    // With the sink's skip flag set, the modifier table keeps what its packets built and ignores
    // the snapshot.
    if (sink.skip_active_modifiers_snapshot && name == kActiveModifiers) continue;
    // The limit is checked before the name lookup, so one oversized table fails the whole snapshot
    // even if no table of that name exists.
    if (source.items.size() > limits.string_table_entries)
      return make_err(DemoError::limit_exceeded("full string-table entries", source.items.size(),
                                                limits.string_table_entries));
    StringTable* table = nullptr;
    for (StringTable& candidate : state.string_tables)
      if (candidate.name == name) {
        table = &candidate;
        break;
      }
    if (!table) continue;
    for (size_t i = 0; i < source.items.size(); ++i) {
      const auto& item = source.items[i];
      if (i < table->entries.size()) {
        // An item without data leaves the existing entry untouched, key included, and is not
        // listed as changed.
        if (!item.data) continue;
        auto& user_data = table->entries[i].user_data;
        if (!user_data) user_data.emplace();
        user_data->assign(item.data->begin(), item.data->end());
      } else {
        // Items past the end are appended with their key and data. For example, a table of 3
        // entries and a snapshot of 5 items updates entries 0 to 2 and appends 3 and 4.
        table->entries.resize(i);
        StringTableEntry entry;
        if (item.str) entry.key.emplace(*item.str);
        if (item.data) entry.user_data.emplace(item.data->begin(), item.data->end());
        table->entries.push_back(std::move(entry));
      }
      // Each updated or appended index is listed, so readers of changed_entries see snapshot
      // rewrites the same way as packet updates.
      table->changed_entries.push_back(i);
    }
  }
  return {};
}

Status<DemoParseError> apply_full_packet(ParserState& state, PacketSink& sink, uint32_t tick,
                                         std::span<const uint8_t> body, ApplyContext& context) {
  const CDemoFullPacketView full = QUARN_TRY(decode_message<CDemoFullPacketView>(body));
  // The snapshot is applied and baselines are reloaded before the packet, so the packet is handled
  // against the rewritten tables.
  if (full.string_table) {
    QUARN_TRY(apply_string_table_snapshot(state, sink, *full.string_table, context.limits));
    load_instance_baselines(state.string_tables, state.baselines);
  }
  if (full.packet)
    QUARN_TRY(handle_packet(sink, full.packet->data.value_or(ByteView()), tick, state, context));
  return {};
}

}  // namespace

Status<DemoParseError> apply_demo_command(ParserState& state, PacketSink& sink, uint32_t command_id,
                                          uint32_t tick, std::span<const uint8_t> body,
                                          ApplyContext& context) {
  switch (command_id) {
    case DEM_SendTables:
      return apply_send_tables(state, body, context);
    case DEM_ClassInfo:
      return apply_class_info(state, body, context);
    case DEM_Packet:
    case DEM_SignonPacket:
      return apply_packet(state, sink, tick, body, context);
    case DEM_FullPacket:
      return apply_full_packet(state, sink, tick, body, context);
    default:
      return {};
  }
}

}  // namespace quarn
