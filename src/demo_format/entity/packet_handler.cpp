/*
 * Splits one packet into its inner messages and routes each one. For every message, handle_packet
 * reads a type and a size at a bit-aligned position and moves past any message that is_used
 * rejects without touching its body. Other messages go to dispatch, which either updates parser
 * state (server info, string tables, entities, game event descriptors) or appends a
 * CollectedMessage to the sink. Creating or updating the instance baseline table reloads the
 * baselines. A body that starts off a byte boundary is copied into the sink's scratch buffer,
 * which the next such message reuses.
 */
#include "demo_format/entity/packet_handler.h"

#include <new>
#include <string>

#include "demo_format/container/snappy.h"
#include "demo_format/entity/field_decoder.h"
#include "demo_format/entity/packet_entities.h"
#include "demo_format/proto/game_event_messages.h"
#include "demo_format/proto/message_names.h"
#include "demo_format/proto/net_messages.h"

namespace quarn {

namespace {

enum : uint32_t {
  kServerInfo = 40,
  kCreateStringTable = 44,
  kUpdateStringTable = 45,
  kPacketEntities = 55,
};

constexpr std::string_view kInstanceBaseline = "instancebaseline";

// With no message filter, every type passes.
bool filter_allows(const PacketSink& sink, uint32_t type) {
  return !sink.message_filter || sink.message_filter->contains(type);
}

bool is_used(const PacketSink& sink, uint32_t type) {
  // State-changing types are always handled so that later messages decode correctly, and packet
  // entities are handled unless the sink skips entities. All other types need collect_messages.
  // User messages bypass the filter here because handle_user_message applies it to their inner
  // type, and types without a name are dropped.
  switch (type) {
    case kServerInfo:
    case kCreateStringTable:
    case kUpdateStringTable:
    case kGameEventList:
      return true;
    case kPacketEntities:
      return !sink.skip_entities;
    case kSvcUserMessage:
      return sink.collect_messages;
    case kLegacyGameEvent:
      return sink.collect_messages && filter_allows(sink, type);
    default:
      return sink.collect_messages && filter_allows(sink, type) &&
             packet_message_name(type) != nullptr;
  }
}

Status<DemoParseError> handle_server_info(std::span<const uint8_t> body, ParserState& state,
                                          ApplyContext& context) {
  const auto message = QUARN_TRY(decode_message<CsvcMsgServerInfo>(body));
  // A message without tick_interval leaves the current interval in place.
  if (message.tick_interval)
    QUARN_TRY(set_tick_interval(state.tick_interval, context.decode, *message.tick_interval));
  return {};
}

// The table's entry stream, decompressed when the message says so.
Status<DemoError> decompress_string_data(const Bytes& compressed, uint64_t limit, Bytes& out) {
  auto length = snappy_decompressed_length(compressed);
  if (!length.ok()) return make_err(DemoError::decompression(length.error().message()));
  // The claimed length is checked against the limit before any buffer is sized.
  if (*length > limit)
    return make_err(DemoError::limit_exceeded("decompressed string-table data", *length, limit));
  // A length the block cannot possibly produce fails anyway; learn how without reserving it.
  if (!snappy_length_plausible(compressed.size(), *length)) {
    auto checked = snappy_check(compressed);
    if (!checked.ok()) return make_err(DemoError::decompression(checked.error().message()));
  }
  try {
    // A bad_alloc while sizing the buffer becomes a reserve_failed error instead of escaping.
    out.assign(static_cast<size_t>(*length), 0);
  } catch (const std::bad_alloc&) {
    return make_err(DemoError::reserve_failed(*length, "decompressed string-table data"));
  }
  auto done = snappy_decompress(compressed, out);
  if (!done.ok()) return make_err(DemoError::decompression(done.error().message()));
  return {};
}

// A create or update message's table data (absent reads as empty), within its limit.
template <class Message>
DemoResult<const Bytes*> checked_string_data(const Message& message, const DecodeLimits& limits) {
  // A static empty buffer lets an absent string_data still be returned by pointer.
  static const Bytes kEmpty;
  const Bytes& data = message.string_data ? *message.string_data : kEmpty;
  if (data.size() > limits.string_table_data_bytes)
    return make_err(DemoError::limit_exceeded("string-table data", data.size(),
                                              limits.string_table_data_bytes));
  return &data;
}

Status<DemoParseError> handle_create_string_table(std::span<const uint8_t> body,
                                                  ParserState& state, ApplyContext& context) {
  const auto message = QUARN_TRY(decode_message<CsvcMsgCreateStringTable>(body));
  const DecodeLimits& limits = context.limits;
  const Bytes& string_data = *QUARN_TRY(checked_string_data(message, limits));
  const std::string name = message.name.value_or(std::string());
  const bool fixed = message.user_data_fixed_size.value_or(false);

  StringTable table;
  table.name = name;
  // The user data sizes are taken only when the fixed flag is set; otherwise both stay zero.
  table.user_data_size = fixed ? message.user_data_size.value_or(0) : 0;
  table.user_data_size_bits = fixed ? message.user_data_size_bits.value_or(0) : 0;
  table.flags = message.flags.value_or(0);
  table.user_data_fixed_size = fixed;
  table.using_varint_bitcounts = message.using_varint_bitcounts.value_or(false);

  Bytes decompressed;
  std::span<const uint8_t> data(string_data);
  // decompressed is declared outside this branch because data, and later the reader, point into
  // it.
  if (message.data_compressed.value_or(false)) {
    QUARN_TRY(decompress_string_data(string_data, limits.decompressed_string_table_data_bytes,
                                     decompressed));
    data = decompressed;
  }
  BitReader reader(data);
  // Entries are read into the local table before it is appended, so a failed read leaves
  // state.string_tables unchanged.
  QUARN_TRY(update_string_table(table, reader, message.num_entries.value_or(0),
                                limits.string_table_entries, limits.string_table_user_data_bytes));
  state.string_tables.push_back(std::move(table));
  // The table is pushed before load_instance_baselines runs, which receives the whole table list.
  if (name == kInstanceBaseline) load_instance_baselines(state.string_tables, state.baselines);
  return {};
}

Status<DemoParseError> handle_update_string_table(std::span<const uint8_t> body,
                                                  ParserState& state, ApplyContext& context) {
  const auto message = QUARN_TRY(decode_message<CsvcMsgUpdateStringTable>(body));
  const DecodeLimits& limits = context.limits;
  const Bytes& string_data = *QUARN_TRY(checked_string_data(message, limits));
  // A missing table_id reads as 0. Table ids follow creation order because each create appends.
  const int32_t table_id = message.table_id.value_or(0);
  if (table_id < 0)
    return make_err(DemoError::parse("invalid negative string table ID " + std::to_string(table_id)));
  if (static_cast<size_t>(table_id) >= state.string_tables.size())
    return make_err(DemoError::parse("string table update for non-existent table " +
                                     std::to_string(table_id)));
  StringTable& table = state.string_tables[static_cast<size_t>(table_id)];
  BitReader reader{std::span<const uint8_t>(string_data)};
  QUARN_TRY(update_string_table(table, reader, message.num_changed_entries.value_or(0),
                                limits.string_table_entries, limits.string_table_user_data_bytes));
  // Baselines are reloaded after every successful update to the instance baseline table.
  if (table.name == kInstanceBaseline) load_instance_baselines(state.string_tables, state.baselines);
  return {};
}

Status<DemoParseError> handle_user_message(std::span<const uint8_t> body, uint32_t tick,
                                           PacketSink& sink) {
  auto message = QUARN_TRY(decode_user_message(body));
  // A missing msg_type reads as 0. The filter is checked against the user message's own type, not
  // the outer message type.
  const int32_t type = message.msg_type.value_or(0);
  if (!filter_allows(sink, static_cast<uint32_t>(type))) return {};
  // The payload is moved out of the decoded message, and absent data becomes empty bytes.
  sink.messages.push_back(CollectedMessage{user_message_name(type), {},
                                           message.msg_data ? std::move(*message.msg_data) : Bytes(),
                                           tick, static_cast<uint32_t>(type)});
  return {};
}

Status<DemoParseError> dispatch(uint32_t type, std::span<const uint8_t> body, uint32_t tick,
                                PacketSink& sink, ParserState& state, ApplyContext& context) {
  switch (type) {
    case kServerInfo:
      return handle_server_info(body, state, context);
    case kCreateStringTable:
      return handle_create_string_table(body, state, context);
    case kUpdateStringTable:
      return handle_update_string_table(body, state, context);
    case kPacketEntities:
      return apply_packet_entities(body, state, context);
    case kSvcUserMessage:
      return handle_user_message(body, tick, sink);
    case kGameEventList: {
      const auto list = QUARN_TRY(decode_game_event_list(body));
      store_game_event_list(list, sink.game_event_descriptors);
      return {};
    }
    case kLegacyGameEvent: {
      const auto event = QUARN_TRY(decode_legacy_game_event(body));
      // The record is built using the descriptors stored by earlier game event lists.
      sink.messages.push_back(legacy_game_event_record(event, body, sink.game_event_descriptors, tick));
      return {};
    }
    default: {
      const char* name = packet_message_name(type);
      // The body is copied, so the record does not depend on the packet buffer.
      sink.messages.push_back(CollectedMessage{std::string(name ? name : ""), {},
                                               Bytes(body.begin(), body.end()), tick, type});
      return {};
    }
  }
}

}  // namespace

Status<DemoParseError> handle_packet(PacketSink& sink, std::span<const uint8_t> data, uint32_t tick,
                                     ParserState& state, ApplyContext& context) {
  const uint64_t message_limit = context.limits.inner_message_bytes;
  const uint64_t end = uint64_t{data.size()} * 8;
  uint64_t position = 0;
  // Up to 8 trailing bits are padding.
  while (end - position >= 9) {
    const uint64_t start = position;
    // A reader over the rest of the packet, aligned to the message's first bit.
    const uint64_t base = (position >> 3) * 8;
    BitReader reader(data.subspan(static_cast<size_t>(position >> 3)));
    if (position & 7) (void)reader.read_bits(static_cast<uint32_t>(position & 7));
    auto type_read = reader.read_ubitvar();
    if (!type_read.ok())
      return make_err(DemoError::packet_message(start, type_read.error(), std::nullopt));
    const uint32_t type = *type_read;
    auto size_read = reader.read_varint32();
    if (!size_read.ok()) return make_err(DemoError::packet_message(start, size_read.error(), type));
    const uint64_t size = *size_read;
    if (size > message_limit)
      return make_err(DemoError::packet_message(
          start, DemoError::limit_exceeded("inner packet message", size, message_limit), type));
    // size comes from a 32-bit varint, so size * 8 cannot overflow 64 bits.
    if (size * 8 > reader.bits_left())
      return make_err(DemoError::packet_message(
          start, DemoError::unexpected_end(size * 8, reader.bits_left()), type));
    const uint64_t body_start = base + reader.position();
    // position moves past the body before the is_used check, so a skipped message costs no
    // decoding.
    position = body_start + size * 8;
    if (!is_used(sink, type)) continue;

    std::span<const uint8_t> body;
    // A byte-aligned body is a view into the packet. Otherwise it is copied from the reader into
    // body_scratch; a body starting at bit 21 is copied because 21 & 7 is 5.
    if ((body_start & 7) == 0) {
      body = data.subspan(static_cast<size_t>(body_start >> 3), static_cast<size_t>(size));
    } else {
      try {
        sink.body_scratch.resize(static_cast<size_t>(size));
      } catch (const std::bad_alloc&) {
        return make_err(DemoError::packet_message(
            start, DemoError::reserve_failed(size, "inner packet message"), type));
      }
      auto copied = reader.read_bytes(sink.body_scratch);
      if (!copied.ok()) return make_err(DemoError::packet_message(start, copied.error(), type));
      body = sink.body_scratch;
    }
    // A failed handler ends the packet, while messages before it stay applied.
    QUARN_TRY(dispatch(type, body, tick, sink, state, context));
  }
  return {};
}

}  // namespace quarn
