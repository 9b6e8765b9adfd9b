/*
 * Starts playback passes from shared prepared state. A session gets its own copy of the signon
 * parser state and the prepared game-event descriptors. open_playback_at then seeks to a keyframe
 * and replays commands through the tick loop up to a target tick. CommandApplier is the
 * per-command step that loop calls, reusing its decode buffers across commands.
 */
#include "core/playback/playback_session.h"


namespace quarn {

namespace {

// The exclusive end of a walk up to and including `tick`.
int32_t tick_after(int32_t tick) { return tick == INT32_MAX ? INT32_MAX : tick + 1; }

}  // namespace

DemoParseResult<PlaybackSession> session_from_prepared(std::shared_ptr<const PreparedPlayback> prepared,
                                                       const DemoReader& reader) {
  // Refuses prepared state that belongs to another buffer or other decode limits, because its
  // parser state would not match the commands this reader yields.
  if (!prepared || !same_playback_source(*prepared, reader))
    return make_err(DemoError::parse(
        "prepared playback belongs to a different demo buffer or decode limits"));
  // The parser state is cloned so that the pass changes its own copy while the prepared state
  // stays shared and read only.
  PlaybackSession session{reader, clone_parser_state(prepared->parser_state), PacketSink{}, nullptr};
  session.sink.game_event_descriptors = prepared->game_event_descriptors;
  session.prepared = std::move(prepared);
  return session;
}

Status<DemoParseError> CommandApplier::apply(const DemoCommand& command) {
  // Checked before the body is read, so a stop costs no decoding of this command.
  if (interrupt_ && interrupt_->stop_requested()) return make_err(DemoParseError::interrupted());
  const std::span<const uint8_t> body = QUARN_TRY(command_body(command, body_));
  ApplyContext context{decode_, paths_, session_.reader.limits, filter_};
  return apply_demo_command(session_.parser_state, session_.sink, command.id, command.tick, body,
                            context);
}

DemoParseResult<PlaybackSession> open_playback_at(std::shared_ptr<const PreparedPlayback> prepared,
                                                  const DemoReader& reader, int32_t target) {
  PlaybackSession session = QUARN_TRY(session_from_prepared(prepared, reader));
  const StreamIndex& index = session.prepared->stream_index;
  std::optional<uint64_t> start;
  // Walks from the back and takes the first keyframe at or before target. With keyframes at ticks
  // 0, 600 and 1200 and a target of 900, playback starts at 600.
  for (auto it = index.keyframes.rbegin(); it != index.keyframes.rend(); ++it)
    if (static_cast<int32_t>(it->tick) <= target) {
      start = it->offset;
      break;
    }
  if (!start) start = index.post_signon_offset;
  // With neither a keyframe nor a post-signon offset, the session is returned at its signon state
  // with nothing replayed.
  if (!start) return session;

  CommandStream stream = QUARN_TRY(stream_at_offset(session.reader, *start));
  // tick_after makes target inclusive: a target of 900 gives an end of 901. The visitor does
  // nothing, so the walk only advances the state.
  QUARN_TRY(visit_finished_ticks<DemoParseError>(session, stream, tick_after(target),
                                                 [] { return Status<DemoParseError>{}; }));
  return session;
}

DemoParseResult<PlaybackSession> open_playback_at(PreparedPlaybackCache& cache,
                                                  std::span<const uint8_t> buffer, int32_t target) {
  // The buffer is opened before the cache is asked, so a buffer that does not open returns its
  // error without preparing anything.
  const DemoReader reader = QUARN_TRY(open_demo(buffer));
  auto prepared = QUARN_TRY(cache.get(buffer));
  return open_playback_at(std::move(prepared), reader, target);
}

}  // namespace quarn
