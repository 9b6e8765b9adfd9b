// A pass's private copy of the prepared signon state, and the tick loop that advances it.
//
// A pass makes a session, opens a command stream at the first post-signon command or at a
// keyframe, and runs `visit_finished_ticks` over it, which hands each finished tick to the pass
// before the per-tick lists are cleared.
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

// What the tick loop applies each command with: the session, the decode buffers it reuses, the
// class filter and the interrupt. The session must stay where it is while this lives.
class CommandApplier {
 public:
  CommandApplier(PlaybackSession& session, const ClassFilter* filter, PassInterrupt* interrupt)
      : session_(session),
        decode_(new_decode_context(session.parser_state.tick_interval, session.reader.limits)),
        filter_(filter),
        interrupt_(interrupt) {}

  CommandApplier(const CommandApplier&) = delete;
  CommandApplier& operator=(const CommandApplier&) = delete;

  Status<DemoParseError> apply(const DemoCommand& command);

 private:
  PlaybackSession& session_;
  PacketDecodeContext decode_;
  std::vector<FieldKey> paths_;
  std::vector<uint8_t> body_;
  const ClassFilter* filter_;
  PassInterrupt* interrupt_;
};

// The tick loop of every pass: applies the commands of `stream` to the session's state (only the
// classes of `filter`, when given, are decoded) and calls `visit()`, which returns a
// Status<Error>, once after the last command of every tick while the state still shows that tick.
// A tick is visited when the next tick's first command comes, at a stop command with a
// non-negative tick (visited even with nothing applied), and, for the last applied tick, at the
// end of the stream or at the first command past `end_tick` (exclusive; INT32_MAX: no bound).
// Ticks with nothing applied are not visited; a run of one tick's commands is never split. The
// first error, the visitor's included, ends the walk; a stop asked through `interrupt` ends it
// with DemoParseError::interrupted().
template <class Error, class Visit>
Status<Error> visit_finished_ticks(PlaybackSession& session, CommandStream& stream,
                                   int32_t end_tick, Visit&& visit,
                                   const ClassFilter* filter = nullptr,
                                   PassInterrupt* interrupt = nullptr) {
  CommandApplier applier(session, filter, interrupt);
  ParserState& state = session.parser_state;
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
    QUARN_TRY(applier.apply(*command));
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
