/*
 * Reads the demo's file header and file info straight from the raw file buffer. Each reader first
 * checks the 16-byte demo header and then walks the command stream after it. Each command there is
 * a varint command id (which may carry the compressed flag), a varint tick and a varint size,
 * followed by its body. read_file_header scans from the start until it finds DEM_FileHeader, while
 * read_file_info jumps to the offset stored in the demo header. Both pass the body through
 * command_body, which copies or snappy-decompresses it into a buffer the caller owns.
 */
#include "core/demo/file_info.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "demo_format/container/demo_stream.h"
#include "demo_format/container/snappy.h"

namespace quarn {

namespace {

// The expected first eight bytes, which check_demo_file compares byte for byte.
constexpr uint8_t kMagic[8] = {0x50, 0x42, 0x44, 0x45, 0x4D, 0x53, 0x32, 0x00};
// Initial capacity of the header body buffer; command_body still grows it when a body is larger.
constexpr size_t kHeaderBodyReserve = 2 * 1024 * 1024;

DemoParseError decompression(const SnappyError& error) {
  return DemoParseError::decompression(error.message());
}

struct CommandHeader {
  uint32_t cmd;
  uint32_t tick;
  uint32_t size;
};

// Reads the three varints in the order command, tick, size. Any failed read returns its error at
// once.
DemoParseResult<CommandHeader> read_command_header(StreamBytes& cursor) {
  CommandHeader header;
  header.cmd = QUARN_TRY(read_byte_varint32(cursor.data, cursor.position));
  header.tick = QUARN_TRY(read_byte_varint32(cursor.data, cursor.position));
  header.size = QUARN_TRY(read_byte_varint32(cursor.data, cursor.position));
  return header;
}

}  // namespace

Status<DemoParseError> check_demo_file(std::span<const uint8_t> file) {
  // At least the full 16-byte demo header has to be present, because stream_bytes skips it and
  // read_file_info reads bytes 8 to 11.
  if (file.size() < 16) return make_err(DemoParseError::parse("file too small for demo header"));
  if (std::memcmp(file.data(), kMagic, 8) != 0) {
    std::array<uint8_t, 8> found;
    std::memcpy(found.data(), file.data(), 8);
    return make_err(DemoParseError::magic_mismatch(found));
  }
  return {};
}

Status<DemoParseError> command_body(StreamBytes& cursor, uint32_t size, bool compressed,
                                    std::vector<uint8_t>& out) {
  // The size is checked before subspan is taken, because a subspan running past the end of the
  // span is undefined behaviour.
  if (size > cursor.left())
    return make_err(DemoError::unexpected_end(uint64_t{size} * 8, cursor.left() * 8));
  const auto body = cursor.data.subspan(static_cast<size_t>(cursor.position), size);
  cursor.position += size;
  out.clear();
  if (!compressed) {
    out.assign(body.begin(), body.end());
    return {};
  }
  uint64_t length = 0;
  // An empty compressed body keeps length 0 and asks snappy for no length.
  if (!body.empty()) {
    auto announced = snappy_decompressed_length(body);
    if (!announced) return make_err(decompression(announced.error()));
    length = *announced;
  }
  // No limit applies here, so never reserve a length the block cannot produce: such a block
  // fails anyway, and the dry run tells how.
  if (!body.empty() && !snappy_length_plausible(body.size(), length)) {
    auto checked = snappy_check(body);
    if (!checked) return make_err(decompression(checked.error()));
  }
  // A failed allocation or an oversized length becomes a reserve_failed error instead of escaping
  // as an exception.
  try {
    out.resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    return make_err(DemoError::reserve_failed(length, limit_label::kDecompressedCommandBody));
  } catch (const std::length_error&) {
    return make_err(DemoError::reserve_failed(length, limit_label::kDecompressedCommandBody));
  }
  auto status = snappy_decompress(body, out);
  if (!status) return make_err(decompression(status.error()));
  return {};
}

DemoParseResult<CDemoFileHeader> read_file_header(std::span<const uint8_t> file) {
  QUARN_TRY(check_demo_file(file));
  std::vector<uint8_t> body;
  body.reserve(kHeaderBodyReserve);
  StreamBytes cursor = stream_bytes(file);
  for (;;) {
    if (cursor.at_end()) return make_err(DemoParseError::parse("DEM_FileHeader not found"));
    const CommandHeader header = QUARN_TRY(read_command_header(cursor));
    // DEM_Stop ends the search whether or not its compressed flag is set.
    if ((header.cmd & ~kDemoCommandCompressed) == DEM_Stop)
      return make_err(DemoParseError::parse("DEM_FileHeader not found"));
    // Both the plain and the compressed forms are accepted, and the flag decides whether
    // command_body decompresses.
    if (header.cmd == DEM_FileHeader || header.cmd == (DEM_FileHeader | kDemoCommandCompressed)) {
      QUARN_TRY(command_body(cursor, header.size, header.cmd != DEM_FileHeader, body));
      return QUARN_TRY(decode_file_header(body));
    }
    // Other commands are skipped by their size without their bodies being read.
    if (header.size > cursor.left())
      return make_err(DemoError::unexpected_end(uint64_t{header.size} * 8, cursor.left() * 8));
    cursor.position += header.size;
  }
}

DemoParseResult<CDemoFileInfo> read_file_info(std::span<const uint8_t> file) {
  QUARN_TRY(check_demo_file(file));
  uint32_t offset;
  // The offset is the 32-bit value at bytes 8 to 11, copied in host byte order.
  std::memcpy(&offset, file.data() + 8, 4);
  StreamBytes cursor = stream_bytes(file);
  // An absent (or impossible) offset reads the first command.
  cursor.position = offset < 16 ? 0 : offset - 16;
  // Offsets count from the start of the file while the cursor counts from byte 16, so offset 116
  // gives position 100.
  if (cursor.position > cursor.data.size())
    return make_err(DemoError::unexpected_end(cursor.position * 8, cursor.data.size() * 8));
  const CommandHeader header = QUARN_TRY(read_command_header(cursor));
  const uint32_t id = header.cmd & ~kDemoCommandCompressed;
  // Only the compressed bit is masked off, so the command must be DEM_FileInfo in either form.
  if (id != DEM_FileInfo)
    return make_err(DemoParseError::parse("expected DEM_FileInfo at offset " +
                                          std::to_string(offset) + ", found command " +
                                          std::to_string(static_cast<int32_t>(id))));
  std::vector<uint8_t> body;
  QUARN_TRY(command_body(cursor, header.size, (header.cmd & kDemoCommandCompressed) != 0, body));
  return QUARN_TRY(decode_file_info(body));
}

}  // namespace quarn
