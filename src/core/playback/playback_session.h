// A pass's private copy of the prepared signon state, and the command loop that advances it.
//
// A pass makes a session, opens a PlaybackWalk at the first post-signon command or at a
// keyframe, and calls `next` until it reports the end; `next` hands the finished tick to the
// pass's callback before the per-tick lists are cleared, and `finish` hands over the last one.
// A walk given a PassInterrupt stops with DemoParseError::interrupted() when its caller asks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/playback/pass_interrupt.h"
#include "core/playback/prepared_playback.h"
#include "core/playback/signon_handler.h"
#include "demo_format/container/demo_stream.h"
#include "demo_format/demo_parse_error.h"
#include "demo_format/entity/packet_handler.h"
#include "demo_format/entity/parser_state.h"

namespace quarn {

struct PlaybackSession {
  DemoReader reader;
  ParserState parser_state;
  PacketSink sink;
  std::shared_ptr<const PreparedPlayback> prepared;  // shared, read only
};

DemoParseResult<PlaybackSession> session_from_prepared(std::shared_ptr<const PreparedPlayback> prepared,
                                                       const DemoReader& reader);

// Borrows the session for one pass: the session must stay where it is while the walk lives.
class PlaybackWalk {
 public:
  PlaybackWalk(PlaybackSession& session, CommandStream stream, const ClassFilter* filter = nullptr,
               PassInterrupt* interrupt = nullptr)
      : session_(session),
        stream_(stream),
        decode_(new_decode_context(session.parser_state.tick_interval, session.reader.limits)),
        filter_(filter),
        interrupt_(interrupt) {}

  PlaybackWalk(const PlaybackWalk&) = delete;
  PlaybackWalk& operator=(const PlaybackWalk&) = delete;

  // Applies the next command; false at the end of the stream or at DEM_Stop. When the command
  // starts a new tick, `on_tick_end(session)` sees the finished tick first.
  template <class OnTickEnd>
  DemoParseResult<bool> next(OnTickEnd&& on_tick_end) {
    auto command = QUARN_TRY(next_command(stream_));
    if (!command) return false;
    ParserState& state = session_.parser_state;
    if (applied_any_ && command->tick != previous_tick_) {
      on_tick_end(static_cast<const PlaybackSession&>(session_));
      clear_tick_changes(state);
    }
    applied_any_ = true;
    previous_tick_ = command->tick;
    state.tick = command->tick;
    if (command->id == DEM_Stop) return false;
    QUARN_TRY(apply(*command));
    return true;
  }

  // Hands the last tick to the pass at the end of the stream.
  template <class OnTickEnd>
  void finish(OnTickEnd&& on_tick_end) {
    if (applied_any_) on_tick_end(static_cast<const PlaybackSession&>(session_));
  }

  // The next command without applying it, for walks that stop before a tick.
  DemoResult<std::optional<DemoCommand>> peek() const {
    CommandStream copy = stream_;
    return next_command(copy);
  }

  Status<DemoParseError> apply(const DemoCommand& command);

 private:
  PlaybackSession& session_;
  CommandStream stream_;
  PacketDecodeContext decode_;
  std::vector<FieldKey> paths_;
  std::vector<uint8_t> body_;
  const ClassFilter* filter_;
  PassInterrupt* interrupt_;
  bool applied_any_ = false;
  uint32_t previous_tick_ = 0;

  friend DemoParseResult<PlaybackSession> open_playback_at(
      std::shared_ptr<const PreparedPlayback>, const DemoReader&, int32_t);
};

// The tick loop of every pass: applies the commands of `stream` (the walk's own stream, at the
// same place) and calls `visit()`, which returns a Status<Error>, once after the last command of
// every tick while the state still shows that tick. A tick is visited when the next tick's first
// command comes, at a stop command with a non-negative tick (visited even with nothing applied),
// and, for the last applied tick, at the end of the stream or at the first command past
// `end_tick` (exclusive; INT32_MAX: no bound). Ticks with nothing applied are not visited; a run
// of one tick's commands is never split. The first error, the visitor's included, ends the walk.
template <class Error, class Visit>
Status<Error> visit_finished_ticks(PlaybackWalk& walk, CommandStream& stream, ParserState& state,
                                   int32_t end_tick, Visit&& visit) {
  const int32_t last = end_tick == INT32_MIN ? INT32_MIN : end_tick - 1;
  bool applied = false;
  int32_t applied_tick = 0;
  for (;;) {
    auto command = QUARN_TRY(next_command(stream));
    const bool past_end = command && end_tick != INT32_MAX &&
                          static_cast<int32_t>(command->tick) > last && command->id != DEM_Stop;
    if (!command || past_end) {
      if (applied && applied_tick >= 0) QUARN_TRY(visit());
      return {};
    }
    const int32_t tick = static_cast<int32_t>(command->tick);
    if (applied && tick != applied_tick) {
      QUARN_TRY(visit());
      clear_tick_changes(state);
    }
    state.tick = command->tick;
    if (command->id == DEM_Stop) {
      if (tick >= 0) QUARN_TRY(visit());
      return {};
    }
    QUARN_TRY(walk.apply(*command));
    applied = true;
    applied_tick = tick;
  }
}

// A session whose state reflects every command from the last keyframe at or before `target`
// (or the first post-signon command) up to and including the commands of `target`.
DemoParseResult<PlaybackSession> open_playback_at(std::shared_ptr<const PreparedPlayback> prepared,
                                                  const DemoReader& reader, int32_t target);
// The same for a Demo's buffer and its prepared-playback slot (preparing on first use).
DemoParseResult<PlaybackSession> open_playback_at(PreparedPlaybackCache& cache,
                                                  std::span<const uint8_t> buffer, int32_t target);

}  // namespace quarn
