/*
 * Reads a recording command by command, decodes each command that carries a packet, and keeps the
 * inner messages whose types the caller wants. scan_packet_messages walks the outer command
 * headers. visit_packet_messages splits one packet into typed, sized messages and skips unwanted
 * ones without copying them. dispatch decodes the rest into CollectedMessage records. Descriptors
 * taken from game-event lists live for the whole scan and are handed to every later legacy game
 * event, and the command and message buffers are reused from one iteration to the next.
 */
#include "core/demo/packet_scan.h"

#include "core/demo/file_info.h"
#include "demo_format/container/bit_reader.h"
#include "demo_format/container/demo_stream.h"
#include "demo_format/proto/demo_messages.h"
#include "demo_format/proto/game_event_messages.h"
#include "demo_format/proto/message_names.h"

namespace quarn {

namespace {

// Starting capacity of the reused command buffer, so most command bodies fit without growing it.
constexpr size_t kCommandBodyReserve = 2 * 1024 * 1024;
constexpr size_t kMessageBodyReserve = 64 * 1024;

// User messages are always decoded because the type the caller wants is the wrapped one inside the
// body. Event lists are always decoded because later legacy game events need their descriptors.
// Any other type must be wanted and be either a legacy game event or a type with a known packet
// name, so an unnamed type is skipped even when asked for.
bool is_used(uint32_t type, const WantedMessageTypes& wanted) {
  if (type == kSvcUserMessage || type == kGameEventList) return true;
  if (!wanted.contains(type)) return false;
  return type == kLegacyGameEvent || packet_message_name(type) != nullptr;
}

// `body` points into the caller's scratch buffer, so any bytes kept are copied or moved out before
// returning.
Status<DemoParseError> dispatch(uint32_t type, std::span<const uint8_t> body, uint32_t tick,
                                GameEventDescriptors& descriptors,
                                std::vector<CollectedMessage>& collected,
                                const WantedMessageTypes& wanted) {
  switch (type) {
    case kSvcUserMessage: {
      CsvcMsgUserMessage message = QUARN_TRY(decode_user_message(body));
      // A user message without a type counts as wrapped type 0 and is kept only if 0 is wanted.
      const int32_t wrapped = message.msg_type.value_or(0);
      if (!wanted.contains(static_cast<uint32_t>(wrapped))) return {};
      CollectedMessage& record = collected.emplace_back();
      record.name = user_message_name(wrapped);
      // A user message without data keeps an empty body.
      if (message.msg_data) record.body = std::move(*message.msg_data);
      record.tick = tick;
      record.msg_type = static_cast<uint32_t>(wrapped);
      return {};
    }
    case kGameEventList:
      // Event lists update the descriptors but add no record.
      store_game_event_list(QUARN_TRY(decode_game_event_list(body)), descriptors);
      return {};
    case kLegacyGameEvent: {
      const CMsgSource1LegacyGameEvent event = QUARN_TRY(decode_legacy_game_event(body));
      collected.push_back(legacy_game_event_record(event, body, descriptors, tick));
      return {};
    }
    default: {
      CollectedMessage& record = collected.emplace_back();
      record.name = packet_message_name(type);
      record.body.assign(body.begin(), body.end());
      record.tick = tick;
      record.msg_type = type;
      return {};
    }
  }
}

}  // namespace

Status<DemoParseError> visit_packet_messages(std::span<const uint8_t> packet, uint32_t tick,
                                             GameEventDescriptors& descriptors,
                                             std::vector<CollectedMessage>& collected,
                                             std::vector<uint8_t>& message_body,
                                             const WantedMessageTypes& wanted) {
  BitReader reader(packet);
  // Eight bits or fewer are padding.
  while (reader.bits_left() > 8) {
    // Each inner message is a bit-variable type, a varint byte size and then that many bytes; the
    // reader is not byte-aligned, which is why sizes become bit counts.
    const uint32_t type = QUARN_TRY(reader.read_ubitvar());
    const uint32_t size = QUARN_TRY(reader.read_varint32());
    // Widened to 64 bits, so a size of 2^29 bytes or more cannot wrap when converted to bits.
    const uint64_t bits = uint64_t{size} * 8;
    // Checked before skipping or reading, so a size larger than what remains of the packet fails
    // instead of running past it.
    if (bits > reader.bits_left())
      return make_err(DemoError::unexpected_end(bits, reader.bits_left()));
    if (!is_used(type, wanted)) {
      QUARN_TRY(reader.skip_bits(bits));
      continue;
    }
    // Resizing keeps the capacity already grown, which then serves later, smaller messages.
    message_body.resize(size);
    QUARN_TRY(reader.read_bytes(message_body));
    QUARN_TRY(dispatch(type, message_body, tick, descriptors, collected, wanted));
  }
  return {};
}

DemoParseResult<std::vector<CollectedMessage>> scan_packet_messages(
    std::span<const uint8_t> file, const WantedMessageTypes& wanted) {
  QUARN_TRY(check_demo_file(file));
  GameEventDescriptors descriptors;
  std::vector<uint8_t> command;
  std::vector<uint8_t> message_body;
  command.reserve(kCommandBodyReserve);
  message_body.reserve(kMessageBodyReserve);
  std::vector<CollectedMessage> collected;

  StreamBytes cursor = stream_bytes(file);
  while (!cursor.at_end()) {
    // Every command header is three varints in a row: the command id with its compression flag,
    // the tick, and the body size.
    uint32_t header[3];
    bool cut = false;
    for (uint32_t& value : header) {
      auto read = read_byte_varint32(cursor.data, cursor.position);
      if (!read) {
        cut = true;
        break;
      }
      value = *read;
    }
    // A recording that stops inside a command header still yields what came before.
    if (cut) break;
    const auto [cmd, tick, size] = header;
    // The compression flag is masked off the id, so compressed and plain commands of one kind take
    // the same branch.
    const uint32_t id = cmd & ~kDemoCommandCompressed;
    const bool compressed = (cmd & kDemoCommandCompressed) != 0;
    if (id == DEM_Packet || id == DEM_SignonPacket) {
      QUARN_TRY(command_body(cursor, size, compressed, command));
      const CDemoPacket packet = QUARN_TRY(decode_demo_packet(command));
      // A packet without data becomes an empty span, which has no bits and therefore yields no
      // messages.
      const std::span<const uint8_t> data =
          packet.data ? std::span<const uint8_t>(*packet.data) : std::span<const uint8_t>();
      QUARN_TRY(visit_packet_messages(data, tick, descriptors, collected, message_body, wanted));
    } else if (id == DEM_FullPacket) {
      QUARN_TRY(command_body(cursor, size, compressed, command));
      const CDemoFullPacket full = QUARN_TRY(decode_demo_full_packet(command));
      // A full packet without an inner packet adds nothing.
      if (full.packet) {
        const std::span<const uint8_t> data = full.packet->data
                                                  ? std::span<const uint8_t>(*full.packet->data)
                                                  : std::span<const uint8_t>();
        QUARN_TRY(visit_packet_messages(data, tick, descriptors, collected, message_body, wanted));
      }
    } else if (id == DEM_Stop) {
      // Bytes after a stop command are never read.
      break;
    } else {
      // Other commands are skipped by their stored size, compressed or not, after checking that
      // the size fits in what remains of the file.
      if (size > cursor.left())
        return make_err(DemoError::unexpected_end(uint64_t{size} * 8, cursor.left() * 8));
      cursor.position += size;
    }
  }
  return collected;
}

}  // namespace quarn
