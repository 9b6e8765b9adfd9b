/*
 * Opens a demo image held in memory by checking its size and magic and reading two optional header
 * offsets, then walks the commands that follow the header. next_command parses three byte-aligned
 * varints per command (an id carrying a compression flag, a tick and a body size). It checks the
 * size against the limit and against the bytes left, and returns a DemoCommand whose body is a
 * view into the image. A failure sets stream.failed, and every later call then returns no command.
 * read_command_body and command_body turn a command into plain bytes by copying it or
 * snappy-decompressing it, and wrap any failure in a Command error carrying the command's offset,
 * id and tick.
 */
#include "demo_format/container/demo_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "demo_format/container/snappy.h"

namespace quarn {

// Sixteen entries pair each DecodeLimits member with its name and with the labels of the limit
// errors it bounds; a limit can serve several labels.
const DecodeLimitEntry kDecodeLimitEntries[16] = {
    {&DecodeLimits::command_body_bytes, "command_body_bytes", {limit_label::kEncodedCommandBody}},
    {&DecodeLimits::decompressed_command_body_bytes,
     "decompressed_command_body_bytes",
     {limit_label::kDecompressedCommandBody}},
    {&DecodeLimits::inner_message_bytes, "inner_message_bytes", {limit_label::kInnerPacketMessage}},
    {&DecodeLimits::string_table_data_bytes,
     "string_table_data_bytes",
     {limit_label::kStringTableData}},
    {&DecodeLimits::decompressed_string_table_data_bytes,
     "decompressed_string_table_data_bytes",
     {limit_label::kDecompressedStringTableData}},
    {&DecodeLimits::string_table_entries,
     "string_table_entries",
     {limit_label::kStringTableEntries, limit_label::kStringTableEntryIndex,
      limit_label::kFullStringTableEntries}},
    {&DecodeLimits::string_table_user_data_bytes,
     "string_table_user_data_bytes",
     {limit_label::kStringTableUserData, limit_label::kStringTableFixedUserData,
      limit_label::kStringTableFixedUserDataBits, limit_label::kDecompressedStringTableUserData}},
    {&DecodeLimits::decoded_bytes,
     "decoded_bytes",
     {limit_label::kDecodedFieldString, limit_label::kDecodedFieldBinaryBlock,
      limit_label::kFlattenedSerializerSymbolBytes}},
    {&DecodeLimits::network_classes, "network_classes", {limit_label::kNetworkClasses}},
    {&DecodeLimits::network_class_id, "network_class_id", {limit_label::kNetworkClassId}},
    {&DecodeLimits::flattened_serializers,
     "flattened_serializers",
     {limit_label::kFlattenedSerializers}},
    {&DecodeLimits::flattened_serializer_fields,
     "flattened_serializer_fields",
     {limit_label::kFlattenedSerializerFields, limit_label::kFieldsInOneSerializer}},
    {&DecodeLimits::flattened_serializer_symbols,
     "flattened_serializer_symbols",
     {limit_label::kFlattenedSerializerSymbols}},
    {&DecodeLimits::fixed_array_elements,
     "fixed_array_elements",
     {limit_label::kFixedSerializerArrayElements}},
    {&DecodeLimits::packet_entity_updates,
     "packet_entity_updates",
     {limit_label::kPacketEntityUpdates}},
    {&DecodeLimits::entity_field_paths, "entity_field_paths", {limit_label::kEntityFieldPaths}},
};

namespace {

constexpr std::array<uint8_t, 8> kMagic = {0x50, 0x42, 0x44, 0x45, 0x4D, 0x53, 0x32, 0x00};

// memcpy reads four possibly unaligned bytes in host byte order.
uint32_t load_u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Zero means the offset is absent. Any other value must lie in the range from kDemoHeaderBytes up
// to, but not including, the image size. The four bytes at `at` are read without a bound check, so
// this relies on the caller having already checked that the image holds a full header.
DemoResult<std::optional<uint32_t>> header_offset(std::span<const uint8_t> data, size_t at,
                                                  const char* label) {
  const uint32_t offset = load_u32(data.data() + at);
  if (offset == 0) return std::optional<uint32_t>{};
  if (offset < kDemoHeaderBytes || offset >= data.size())
    return make_err(DemoError::parse(std::string(label) + " header offset " +
                                     std::to_string(offset) + " outside command stream " +
                                     std::to_string(kDemoHeaderBytes) + ".." +
                                     std::to_string(data.size())));
  return std::optional<uint32_t>(offset);
}

// A varint32 from a pointer with at least five readable bytes; unrolled, as every command
// header pays for three of them.
inline const uint8_t* varint32_unchecked(const uint8_t* p, uint32_t& out) {
  // Example: the bytes 0x96 0x01 give 0x16 from the first byte, then 1 << 7 from the second, for a
  // total of 150, and the function returns p + 2. A fifth byte contributes only its low four bits,
  // as bits 28 to 31, because 28 bits are already filled; its high bits are ignored, so a value
  // never takes more than five bytes.
  uint32_t b = p[0];
  uint32_t v = b & 0x7F;
  if (b < 0x80) {
    out = v;
    return p + 1;
  }
  b = p[1];
  v |= (b & 0x7F) << 7;
  if (b < 0x80) {
    out = v;
    return p + 2;
  }
  b = p[2];
  v |= (b & 0x7F) << 14;
  if (b < 0x80) {
    out = v;
    return p + 3;
  }
  b = p[3];
  v |= (b & 0x7F) << 21;
  if (b < 0x80) {
    out = v;
    return p + 4;
  }
  out = v | ((p[4] & 0x0Fu) << 28);
  return p + 5;
}

// The same rule with a bound; nullptr when the bytes run out first.
inline const uint8_t* varint32_checked(const uint8_t* p, const uint8_t* end, uint32_t& out) {
  // The loop returns from inside itself at a byte below 0x80 or at the fifth byte. It returns
  // nullptr only when `end` is reached before either of those.
  uint32_t v = 0;
  for (int i = 0; i < 5; ++i) {
    if (p == end) return nullptr;
    const uint32_t b = *p++;
    if (i == 4) {
      out = v | ((b & 0x0F) << 28);
      return p;
    }
    v |= (b & 0x7F) << (7 * i);
    if (b < 0x80) {
      out = v;
      return p;
    }
  }
  return p;  // not reached
}

// Reported as needing 8 bits with 0 available, however many bytes were actually present.
[[gnu::cold]] DemoError truncated_varint() { return DemoError::unexpected_end(8, 0); }

// Grows `out` to hold `bytes` (at least doubling), reporting a failed reservation as a value.
Status<DemoError> reserve_for(std::vector<uint8_t>& out, uint64_t bytes, const char* label) {
  if (bytes <= out.capacity()) return {};
  const uint64_t wanted = std::max<uint64_t>({2 * static_cast<uint64_t>(out.capacity()), bytes, 8});
  try {
    out.reserve(static_cast<size_t>(wanted));
  } catch (const std::bad_alloc&) {
    return make_err(DemoError::reserve_failed(bytes, label));
  } catch (const std::length_error&) {
    return make_err(DemoError::reserve_failed(bytes, label));
  }
  return {};
}

// The stored bytes of a command, checked against its header.
DemoResult<std::span<const uint8_t>> stored_body(const DemoCommand& command) {
  // The limit is checked before the length, so an oversized header reports LimitExceeded even when
  // the body is also short.
  QUARN_TRY(check_limit(command.size, command.limits.command_body_bytes,
                        limit_label::kEncodedCommandBody));
  if (command.body.size() < command.size)
    return make_err(DemoError::unexpected_end(uint64_t{command.size} * 8, command.body.size() * 8));
  return command.body.first(command.size);
}

// The announced length of a compressed body, within its limit and possible for the block.
DemoResult<uint64_t> decompressed_length(std::span<const uint8_t> body, const DecodeLimits& limits) {
  // An empty body is given length 0 without consulting snappy, and that length still passes
  // through the limit check.
  uint64_t length = 0;
  if (!body.empty()) {
    auto announced = snappy_decompressed_length(body);
    if (!announced) return make_err(DemoError::decompression(announced.error().message()));
    length = *announced;
  }
  QUARN_TRY(check_limit(length, limits.decompressed_command_body_bytes,
                        limit_label::kDecompressedCommandBody));
  // A length the block cannot possibly produce fails anyway; learn how without reserving it.
  if (!body.empty() && !snappy_length_plausible(body.size(), length)) {
    // If this full check passes anyway, the announced length is returned unchanged.
    auto checked = snappy_check(body);
    if (!checked) return make_err(DemoError::decompression(checked.error().message()));
  }
  return length;
}

// The caller's buffer is cleared when reading the stored body or its announced length fails. The
// uncompressed path replaces the buffer's contents with a copy of the stored bytes.
Status<DemoError> read_body_unwrapped(const DemoCommand& command, std::vector<uint8_t>& out) {
  auto body = stored_body(command);
  if (!body) [[unlikely]] {
    out.clear();
    return make_err(std::move(body).error());
  }
  if (!command.compressed) {
    out.clear();
    QUARN_TRY(reserve_for(out, command.size, "command body"));
    out.assign(body->begin(), body->end());
    return {};
  }
  auto length = decompressed_length(*body, command.limits);
  if (!length) [[unlikely]] {
    out.clear();
    return make_err(std::move(length).error());
  }
  // The old bytes stay until decompression overwrites them, so only a longer body zero-fills
  // (its new tail) instead of every byte of every body.
  if (*length > out.capacity()) out.clear();
  QUARN_TRY(reserve_for(out, *length, "decompressed command body"));
  out.resize(static_cast<size_t>(*length));
  auto status = snappy_decompress(*body, out);
  // If decompression fails here, `out` keeps its resized length.
  if (!status) return make_err(DemoError::decompression(status.error().message()));
  return {};
}

}  // namespace

// The order is: size check, magic check, then the offsets at bytes 8 and 12. Any failure returns
// before a reader is built.
DemoResult<DemoReader> open_demo(std::span<const uint8_t> data) {
  if (data.size() < kDemoHeaderBytes)
    return make_err(DemoError::parse("file too small for demo header: expected at least " +
                                     std::to_string(kDemoHeaderBytes) + " bytes, got " +
                                     std::to_string(data.size())));
  std::array<uint8_t, 8> found;
  std::memcpy(found.data(), data.data(), 8);
  // The mismatch error carries all eight bytes actually found.
  if (found != kMagic) return make_err(DemoError::magic_mismatch(found));
  DemoReader reader;
  reader.file_info_offset = QUARN_TRY(header_offset(data, 8, "file-info"));
  reader.spawn_groups_offset = QUARN_TRY(header_offset(data, 12, "spawn-groups"));
  reader.data = data;
  return reader;
}

// A position equal to the size is allowed. The checked path then meets `end` at once and reports a
// truncated varint. On success the position advances by the bytes consumed.
DemoResult<uint32_t> read_byte_varint32(std::span<const uint8_t> data, uint64_t& position) {
  if (position > data.size()) return make_err(truncated_varint());
  const uint8_t* p = data.data() + position;
  const uint8_t* end = data.data() + data.size();
  uint32_t value;
  // The fast path needs five bytes, the longest a varint32 can take.
  const uint8_t* next = end - p >= 5 ? varint32_unchecked(p, value) : varint32_checked(p, end, value);
  if (!next) return make_err(truncated_varint());
  position += static_cast<uint64_t>(next - p);
  return value;
}

CommandStream command_stream(const DemoReader& reader) {
  CommandStream stream;
  // base_offset makes command offsets absolute within the file rather than relative to the stream.
  stream.data = reader.data.subspan(kDemoHeaderBytes);
  stream.base_offset = kDemoHeaderBytes;
  stream.limits = reader.limits;
  return stream;
}

DemoResult<CommandStream> stream_at_offset(const DemoReader& reader, uint64_t offset) {
  // An offset equal to the image size is accepted. It yields an empty stream, whose first
  // next_command returns no command.
  if (offset < kDemoHeaderBytes || offset > reader.data.size())
    return make_err(DemoError::parse("command offset " + std::to_string(offset) +
                                     " outside valid range " + std::to_string(kDemoHeaderBytes) +
                                     "..=" + std::to_string(reader.data.size())));
  CommandStream stream;
  stream.data = reader.data.subspan(static_cast<size_t>(offset));
  stream.base_offset = offset;
  stream.limits = reader.limits;
  return stream;
}

DemoResult<std::optional<DemoCommand>> next_command(CommandStream& stream) {
  // Both a failed stream and an exhausted stream return success with an empty optional, so the
  // caller's loop ends in either case.
  if (stream.failed || stream.position >= stream.data.size()) return std::optional<DemoCommand>{};
  const uint64_t start = stream.base_offset + stream.position;
  const uint8_t* const begin = stream.data.data() + stream.position;
  const uint8_t* const end = stream.data.data() + stream.data.size();
  uint32_t cmd, tick, size;
  const uint8_t* p = begin;
  // Fifteen bytes cover three five-byte varints, so the unchecked reads cannot pass `end`.
  if (end - p >= 15) {
    p = varint32_unchecked(p, cmd);
    p = varint32_unchecked(p, tick);
    p = varint32_unchecked(p, size);
  } else if (!(p = varint32_checked(p, end, cmd)) || !(p = varint32_checked(p, end, tick)) ||
             !(p = varint32_checked(p, end, size))) {
    stream.failed = true;
    return make_err(DemoError::command(start, truncated_varint(), std::nullopt, std::nullopt));
  }
  // The id has the compression flag removed; the flag is kept separately in `compressed`.
  const uint32_t id = cmd & ~kDemoCommandCompressed;
  const uint64_t left = static_cast<uint64_t>(end - p);
  // When both checks fail, the limit error wins. Example: a size of 100 with 40 bytes left and a
  // limit that allows it gives UnexpectedEnd(800, 320).
  if (size > stream.limits.command_body_bytes || size > left) [[unlikely]] {
    stream.failed = true;
    DemoError inner = size > stream.limits.command_body_bytes
                          ? DemoError::limit_exceeded(limit_label::kEncodedCommandBody, size,
                                                      stream.limits.command_body_bytes)
                          : DemoError::unexpected_end(uint64_t{size} * 8, left * 8);
    return make_err(DemoError::command(start, std::move(inner), id, tick));
  }
  DemoCommand command;
  command.limits = stream.limits;
  command.body = std::span<const uint8_t>(p, size);
  // Only commands that parse successfully take an index, so indices run from zero without gaps.
  command.command_index = stream.command_index++;
  command.start_offset = start;
  // The position moves past the header varints and the body, so the next call starts at the next
  // command.
  stream.position += static_cast<uint64_t>(p - begin) + size;
  command.end_offset = stream.base_offset + stream.position;
  command.id = id;
  command.tick = tick;
  command.size = size;
  command.compressed = (cmd & kDemoCommandCompressed) != 0;
  return std::optional<DemoCommand>(command);
}

Status<DemoError> read_command_body(const DemoCommand& command, std::vector<uint8_t>& out) {
  auto status = read_body_unwrapped(command, out);
  if (!status) [[unlikely]]
    return make_err(
        DemoError::command(command.start_offset, std::move(status).error(), command.id, command.tick));
  return {};
}

DemoResult<std::span<const uint8_t>> command_body(const DemoCommand& command,
                                                  std::vector<uint8_t>& scratch) {
  // Every failure inside the lambda is wrapped exactly once in the Command context below.
  auto read = [&]() -> DemoResult<std::span<const uint8_t>> {
    const auto body = QUARN_TRY(stored_body(command));
    if (!command.compressed) return body;
    const uint64_t length = QUARN_TRY(decompressed_length(body, command.limits));
    // The scratch only grows, so bodies shorter than the longest so far zero-fill nothing.
    if (scratch.size() < length) {
      scratch.clear();
      QUARN_TRY(reserve_for(scratch, length, "decompressed command body"));
      scratch.resize(static_cast<size_t>(length));
    }
    const std::span<uint8_t> out(scratch.data(), static_cast<size_t>(length));
    auto status = snappy_decompress(body, out);
    if (!status) return make_err(DemoError::decompression(status.error().message()));
    // The returned view points into `scratch`, so it stays valid only until the scratch is next
    // resized or reused.
    return std::span<const uint8_t>(out);
  };
  auto body = read();
  if (!body) [[unlikely]]
    return make_err(
        DemoError::command(command.start_offset, std::move(body).error(), command.id, command.tick));
  return body;
}

PacketDecodeContext new_decode_context(float tick_interval, const DecodeLimits& limits) {
  PacketDecodeContext context;
  // Starts the scratch with 512 bytes of capacity, so the first small bodies need no reallocation.
  context.scratch.reserve(512);
  context.limits = limits;
  context.tick_interval = tick_interval;
  return context;
}

}  // namespace quarn
