// The demo container: a 16-byte header (magic and two command offsets) followed by a stream of
// commands, each a header of three varints (command number, tick, body size) and a body that
// may be a raw Snappy block. Opening checks the header; a CommandStream walks the commands
// without copying; read_command_body copies or decompresses one body into a reused buffer.
// Every size read from the file is checked against DecodeLimits before anything is reserved.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "demo_format/container/demo_error.h"

namespace quarn {

enum DemoCommandId : uint32_t {
  DEM_Stop = 0,
  DEM_FileHeader = 1,
  DEM_FileInfo = 2,
  DEM_SyncTick = 3,
  DEM_SendTables = 4,
  DEM_ClassInfo = 5,
  DEM_StringTables = 6,
  DEM_Packet = 7,
  DEM_SignonPacket = 8,
  DEM_FullPacket = 13,
};

// Bit 6 of the stored command number marks a Snappy-compressed body.
inline constexpr uint32_t kDemoCommandCompressed = 64;
inline constexpr uint64_t kDemoHeaderBytes = 16;

// Labels that name a bound in decode-limit errors.
namespace limit_label {
inline constexpr const char* kEncodedCommandBody = "encoded command body";
inline constexpr const char* kDecompressedCommandBody = "decompressed command body";
inline constexpr const char* kInnerPacketMessage = "inner packet message";
inline constexpr const char* kStringTableData = "string-table data";
inline constexpr const char* kDecompressedStringTableData = "decompressed string-table data";
inline constexpr const char* kStringTableEntries = "string table entries";
inline constexpr const char* kStringTableEntryIndex = "string table entry index";
inline constexpr const char* kFullStringTableEntries = "full string-table entries";
inline constexpr const char* kStringTableUserData = "string-table user data";
inline constexpr const char* kStringTableFixedUserData = "string-table fixed user data";
inline constexpr const char* kStringTableFixedUserDataBits = "string-table fixed user data bits";
inline constexpr const char* kDecompressedStringTableUserData =
    "decompressed string-table user data";
inline constexpr const char* kDecodedFieldString = "decoded field string";
inline constexpr const char* kDecodedFieldBinaryBlock = "decoded field binary block";
inline constexpr const char* kFlattenedSerializerSymbolBytes = "flattened serializer symbol bytes";
inline constexpr const char* kNetworkClasses = "network classes";
inline constexpr const char* kNetworkClassId = "network class ID";
inline constexpr const char* kFlattenedSerializers = "flattened serializers";
inline constexpr const char* kFlattenedSerializerFields = "flattened serializer fields";
inline constexpr const char* kFieldsInOneSerializer = "fields in one serializer";
inline constexpr const char* kFlattenedSerializerSymbols = "flattened serializer symbols";
inline constexpr const char* kFixedSerializerArrayElements = "fixed serializer array elements";
inline constexpr const char* kPacketEntityUpdates = "packet entity updates";
inline constexpr const char* kEntityFieldPaths = "entity field paths";
}  // namespace limit_label

// Upper bounds on every count and size that decoding reads from the file. A value equal to its
// bound passes. Only the defaults are ever used; the record is part of a prepared playback's
// identity, hence the comparison.
struct DecodeLimits {
  uint64_t command_body_bytes = 0x4000000;
  uint64_t decompressed_command_body_bytes = 0x10000000;
  uint64_t inner_message_bytes = 0x4000000;
  uint64_t string_table_data_bytes = 0x4000000;
  uint64_t decompressed_string_table_data_bytes = 0x10000000;
  uint64_t string_table_entries = 0x100000;
  uint64_t string_table_user_data_bytes = 0x800000;
  uint64_t decoded_bytes = 0x100000;
  uint64_t network_classes = 0x10000;
  uint64_t network_class_id = 0xFFFF;
  uint64_t flattened_serializers = 0x10000;
  uint64_t flattened_serializer_fields = 0x100000;
  uint64_t flattened_serializer_symbols = 0x100000;
  uint64_t fixed_array_elements = 0x10000;
  uint64_t packet_entity_updates = 0x4000;
  uint64_t entity_field_paths = 0x10000;

  bool operator==(const DecodeLimits&) const = default;
};

// The limits in their fixed order, with the labels each one's errors carry.
struct DecodeLimitEntry {
  uint64_t DecodeLimits::*member;
  const char* name;
  const char* labels[4];
};
extern const DecodeLimitEntry kDecodeLimitEntries[16];

// Fails with the decode-limit error when value exceeds limit.
inline Status<DemoError> check_limit(uint64_t value, uint64_t limit, const char* label) {
  if (value > limit) [[unlikely]]
    return make_err(DemoError::limit_exceeded(label, value, limit));
  return {};
}

// An opened demo: the whole file (borrowed) and the two header offsets. Copies share the buffer.
struct DemoReader {
  std::optional<uint32_t> file_info_offset;
  std::optional<uint32_t> spawn_groups_offset;
  std::span<const uint8_t> data;
  DecodeLimits limits;
};

// A cursor over the command stream from some file offset. After an error it reports the end.
struct CommandStream {
  std::span<const uint8_t> data;  // from base_offset to the end of the file
  uint64_t position = 0;
  uint64_t base_offset = kDemoHeaderBytes;
  uint64_t command_index = 0;
  DecodeLimits limits;
  bool failed = false;
};

// One command of the stream; borrows the file buffer.
struct DemoCommand {
  DecodeLimits limits;
  std::span<const uint8_t> body;  // the stored (possibly compressed) bytes
  uint64_t command_index = 0;
  uint64_t start_offset = 0;  // file offset of the first header byte
  uint64_t end_offset = 0;    // file offset just past the body
  uint32_t id = 0;            // command number without the compression bit
  uint32_t tick = 0;
  uint32_t size = 0;
  bool compressed = false;
};

// The per-pass decoding companion of the field decoders.
struct PacketDecodeContext {
  std::vector<uint8_t> scratch;
  DecodeLimits limits;
  float tick_interval = 0.0f;
};

// Checks the 16-byte header and its offsets; never allocates on success.
DemoResult<DemoReader> open_demo(std::span<const uint8_t> data);

// Reads one varint32 (at most 5 bytes; the fifth gives only its low 4 bits) at `position` and
// advances it. Running out of bytes is the unexpected-end error (8 bits needed, 0 available).
DemoResult<uint32_t> read_byte_varint32(std::span<const uint8_t> data, uint64_t& position);

// A cursor at the start of the command stream (file offset 16).
CommandStream command_stream(const DemoReader& reader);

// A cursor whose first command starts at `offset` (16 <= offset <= file length).
DemoResult<CommandStream> stream_at_offset(const DemoReader& reader, uint64_t offset);

// The next command, or nothing at the end of the stream (or after an earlier error).
DemoResult<std::optional<DemoCommand>> next_command(CommandStream& stream);

// Replaces `out` with the command's body, decompressed when flagged. `out` is the caller's
// buffer, reused across commands; it only grows.
Status<DemoError> read_command_body(const DemoCommand& command, std::vector<uint8_t>& out);

// The command's body without a copy when it is stored uncompressed (a view of the file), else
// decompressed into the front of `scratch`, which only grows. Fails as read_command_body does.
DemoResult<std::span<const uint8_t>> command_body(const DemoCommand& command,
                                                  std::vector<uint8_t>& scratch);

PacketDecodeContext new_decode_context(float tick_interval, const DecodeLimits& limits);

}  // namespace quarn
