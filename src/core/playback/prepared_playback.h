// The signon state of a demo, decoded once per Demo and then only read, with the stream index
// of the whole command stream. Every pass takes its own PlaybackSession from it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "demo_format/container/demo_stream.h"
#include "demo_format/container/stream_index.h"
#include "demo_format/demo_parse_error.h"
#include "demo_format/entity/parser_state.h"
#include "demo_format/proto/collected_messages.h"

namespace quarn {

struct PreparedPlayback {
  StreamIndex stream_index;
  ParserState parser_state;  // after signon, baselines loaded, entity events emptied
  GameEventDescriptors game_event_descriptors;
  DecodeLimits limits;
  const uint8_t* buffer_address = nullptr;  // identity only; never dereferenced
  uint64_t buffer_length = 0;
};

// Decodes the signon part of the buffer (up to DEM_SyncTick) and indexes the stream.
DemoParseResult<PreparedPlayback> prepare_playback(std::span<const uint8_t> buffer);

// True when the reader's buffer and limits are those the playback was made from.
bool same_playback_source(const PreparedPlayback& prepared, const DemoReader& reader);

// The Demo's slot: prepared at most once, read without locking afterwards. A failed preparation
// leaves it empty for the next caller; only an abnormal failure (an exception) poisons it.
class PreparedPlaybackCache {
 public:
  DemoParseResult<std::shared_ptr<const PreparedPlayback>> get(std::span<const uint8_t> buffer);

 private:
  std::atomic<bool> ready_{false};
  std::shared_ptr<const PreparedPlayback> value_;  // written once, before ready_ is set
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
};

// Readers of the slot for passes that need only part of it (each prepares on first use).
DemoParseResult<ParserState> prepared_parser_state(PreparedPlaybackCache& cache,
                                                   std::span<const uint8_t> buffer);
DemoParseResult<std::vector<uint32_t>> playback_ticks(PreparedPlaybackCache& cache,
                                                      std::span<const uint8_t> buffer);

}  // namespace quarn
