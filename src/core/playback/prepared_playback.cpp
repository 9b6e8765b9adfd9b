/*
 * Opens the demo, runs every command up to DEM_SyncTick through apply_demo_command, and checks
 * that serializers and class information arrived. It pairs the resulting parser state with an
 * index of the whole stream. PreparedPlaybackCache keeps at most one successful result behind a
 * double-checked lock. The two readers hand out a cloned parser state or a copy of the tick list
 * from it.
 */
#include "core/playback/prepared_playback.h"

#include <stdexcept>

#include "core/playback/signon_handler.h"
#include "demo_format/entity/packet_handler.h"

namespace quarn {

namespace {

struct SignonResult {
  bool synced = false;
  uint64_t post_signon_offset = 0;
};

// Applies commands in stream order until the first DEM_SyncTick and returns that command's end
// offset as the start of post-signon data. DEM_Stop or the end of the stream gives an unsynced
// result with offset 0.
DemoParseResult<SignonResult> walk_signon(const DemoReader& reader, ParserState& state,
                                          PacketSink& sink) {
  PacketDecodeContext decode = new_decode_context(state.tick_interval, reader.limits);
  std::vector<FieldKey> paths;
  std::vector<uint8_t> body;
  ApplyContext context{decode, paths, reader.limits, nullptr};
  CommandStream stream = command_stream(reader);
  for (;;) {
    auto command = QUARN_TRY(next_command(stream));
    if (!command || command->id == DEM_Stop) return SignonResult{};
    if (command->id == DEM_SyncTick) return SignonResult{true, command->end_offset};
    QUARN_TRY(read_command_body(*command, body));
    QUARN_TRY(apply_demo_command(state, sink, command->id, command->tick, body, context));
  }
}

}  // namespace

DemoParseResult<PreparedPlayback> prepare_playback(std::span<const uint8_t> buffer) {
  const DemoReader reader = QUARN_TRY(open_demo(buffer));
  ParserState state;
  PacketSink sink;
  const SignonResult signon = QUARN_TRY(walk_signon(reader, state, sink));
  if (!state.serializers_installed)
    return make_err(DemoError::parse("flattened serializers were not installed before DEM_SyncTick"));
  if (!state.classes_installed)
    return make_err(DemoError::parse("class information was not installed before DEM_SyncTick"));
  // Baselines are reloaded to match the string tables at the sync point. Signon's entity events
  // are dropped so that a pass starts with none pending.
  load_instance_baselines(state.string_tables, state.baselines);
  state.entities.events.clear();
  StreamIndex index = QUARN_TRY(build_stream_index(reader));
  // The index must agree with the walk: a synced walk needs the same post-signon offset, and an
  // unsynced one needs the index to have none.
  const bool matches = signon.synced ? index.post_signon_offset == signon.post_signon_offset
                                     : !index.post_signon_offset.has_value();
  if (!matches)
    return make_err(DemoError::parse("signon stream start did not match the command index"));
  return PreparedPlayback{std::move(index), std::move(state), std::move(sink.game_event_descriptors),
                          reader.limits, buffer.data(), buffer.size()};
}

// Compares by address and length, so an equal copy of the bytes elsewhere counts as another
// source.
bool same_playback_source(const PreparedPlayback& prepared, const DemoReader& reader) {
  return prepared.buffer_address == reader.data.data() &&
         prepared.buffer_length == reader.data.size() && prepared.limits == reader.limits;
}

DemoParseResult<std::shared_ptr<const PreparedPlayback>> PreparedPlaybackCache::get(
    std::span<const uint8_t> buffer) {
  // Lock-free fast path once ready_ is published.
  if (ready_.load(std::memory_order_acquire)) return value_;
  std::lock_guard lock(mutex_);
  if (poisoned_) return make_err(DemoParseError::parse("prepared-playback cache lock poisoned"));
  // Rechecked under the lock in case another caller finished preparing while this one waited.
  if (ready_.load(std::memory_order_acquire)) return value_;
  try {
    auto prepared = prepare_playback(buffer);
    // An ordinary parse error is not cached, so the next call tries again.
    if (!prepared.ok()) return std::move(prepared).take_err();
    value_ = std::make_shared<const PreparedPlayback>(std::move(prepared).value());
    ready_.store(true, std::memory_order_release);
    return value_;
  } catch (...) {
    poisoned_ = true;
    throw;
  }
}

DemoParseResult<ParserState> prepared_parser_state(PreparedPlaybackCache& cache,
                                                   std::span<const uint8_t> buffer) {
  const auto prepared = QUARN_TRY(cache.get(buffer));
  // The clone lets a pass advance its own state without touching the shared one.
  return clone_parser_state(prepared->parser_state);
}

DemoParseResult<std::vector<uint32_t>> playback_ticks(PreparedPlaybackCache& cache,
                                                      std::span<const uint8_t> buffer) {
  const auto prepared = QUARN_TRY(cache.get(buffer));
  return prepared->stream_index.ticks;
}

}  // namespace quarn
