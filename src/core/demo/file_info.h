// The recording's own description: the file header (the first DEM_FileHeader of the stream) and
// the file info (the command at the demo header's file-info offset). Both readers work on the
// raw file buffer with their own byte cursor and no decode limits, and report DemoParseError
// values without a command context. command_body is shared with the packet-message scan.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "demo_format/demo_parse_error.h"
#include "demo_format/proto/file_info_messages.h"

namespace quarn {

// A byte cursor over the command stream (the file from byte 16).
struct StreamBytes {
  std::span<const uint8_t> data;
  uint64_t position = 0;

  uint64_t left() const { return position < data.size() ? data.size() - position : 0; }
  bool at_end() const { return position >= data.size(); }
};

// Size and magic of the 16-byte demo header.
Status<DemoParseError> check_demo_file(std::span<const uint8_t> file);

// The command stream of a checked file.
inline StreamBytes stream_bytes(std::span<const uint8_t> file) { return {file.subspan(16), 0}; }

// Reads one command body at the cursor into `out` (emptied first), decompressed when flagged,
// and moves the cursor past it.
Status<DemoParseError> command_body(StreamBytes& cursor, uint32_t size, bool compressed,
                                    std::vector<uint8_t>& out);

DemoParseResult<CDemoFileHeader> read_file_header(std::span<const uint8_t> file);
DemoParseResult<CDemoFileInfo> read_file_info(std::span<const uint8_t> file);

}  // namespace quarn
