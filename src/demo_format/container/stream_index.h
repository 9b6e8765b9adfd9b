// Where the replay proper begins and where its keyframes are, from one walk over the command
// headers (no body is read). Passes start at the post-signon offset or at a keyframe.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "demo_format/container/demo_stream.h"

namespace quarn {

// A full packet after signon: a cursor made at `offset` reads it first.
struct Keyframe {
  uint64_t offset = 0;
  uint32_t tick = 0;

  bool operator==(const Keyframe&) const = default;
};

struct StreamIndex {
  // Just past the first DEM_SyncTick; absent when none comes before DEM_Stop or the end.
  std::optional<uint64_t> post_signon_offset;
  std::vector<Keyframe> keyframes;
  // Command ticks after the sync tick in stream order, without negative ticks and without
  // immediate repeats.
  std::vector<uint32_t> ticks;
};

// Walks every command header from byte 16 up to DEM_Stop or the end of the file. Any framing
// error aborts the whole index.
DemoResult<StreamIndex> build_stream_index(const DemoReader& reader);

}  // namespace quarn
