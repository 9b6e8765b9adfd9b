/*
 * Builds the StreamIndex from one walk over command headers. It notes the offset just past the
 * first DEM_SyncTick. After that it records each DEM_FullPacket as a keyframe and each new
 * non-negative tick, and it stops at DEM_Stop or the end.
 */
#include "demo_format/container/stream_index.h"

namespace quarn {

DemoResult<StreamIndex> build_stream_index(const DemoReader& reader) {
  StreamIndex index;
  CommandStream stream = command_stream(reader);
  bool synced = false;
  std::optional<uint32_t> last_tick;
  for (;;) {
    auto next = QUARN_TRY(next_command(stream));
    if (!next) break;
    const DemoCommand& command = *next;
    if (command.id == DEM_SyncTick) {
      // Only the first sync tick sets the offset. Later sync ticks are passed over and never reach
      // the keyframe or tick lists.
      if (!synced) index.post_signon_offset = command.end_offset;
      synced = true;
      continue;
    }
    if (command.id == DEM_Stop) break;
    if (!synced) continue;
    // The keyframe is recorded before the tick filter below, so a full packet with a negative tick
    // still becomes a keyframe.
    if (command.id == DEM_FullPacket) index.keyframes.push_back({command.start_offset, command.tick});
    // Ticks from 0x80000000 up are negative when read signed (-1 marks signon-time commands).
    if (static_cast<int32_t>(command.tick) < 0 || command.tick == last_tick) continue;
    index.ticks.push_back(command.tick);
    last_tick = command.tick;
  }
  return index;
}

}  // namespace quarn
