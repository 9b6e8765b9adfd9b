/*
 * Collects every hero's map position at a sorted, distinct set of ticks, either by seeking to each
 * tick or by replaying keyframe segments on workers and stacking their frames. Snapshot keys are
 * resolved once from the prepared playback and shared with every worker through PositionInputs.
 * PositionInputs only holds references, so its referents must outlive the workers.
 */
#include "core/snapshots/position_pass.h"

#include <algorithm>

#include "core/players/player_positions.h"
#include "core/players/player_states.h"
#include "core/snapshots/segment_replay.h"
#include "core/snapshots/snapshot_frames.h"
#include "core/snapshots/snapshot_keys.h"

namespace quarn {

namespace {

constexpr size_t kMostSeekedTicks = 4;

SnapshotResult<frame::Frame> position_frame(PositionRows rows) {
  auto built = build_position_frame(std::move(rows));
  if (!built.ok()) return make_err(SnapshotError::frame(built.error().message));
  return std::move(built).value();
}

struct PositionInputs {
  PreparedPlaybackCache& playback;
  std::span<const uint8_t> buffer;
  const ClassFilter& tracked;
  const std::vector<int32_t>& ticks;  // ascending, distinct
  const PositionKeys& keys;
  PassInterrupt* interrupt;
};

// Each worker opens its own reader and playback session over the shared buffer. A default segment,
// which has no start offset, replays from the post-signon offset instead.
SnapshotResult<frame::Frame> position_segment_worker(const PositionInputs& in,
                                                     TickSegment segment) {
  PositionRows rows;
  const DemoReader reader = QUARN_TRY(open_demo(in.buffer));
  auto prepared = QUARN_TRY(in.playback.get(in.buffer));
  PlaybackSession session = QUARN_TRY(session_from_prepared(std::move(prepared), reader));
  const std::optional<uint64_t> start =
      segment.start_offset ? segment.start_offset : session.prepared->stream_index.post_signon_offset;
  const auto sample = [&](const ParserState& state) -> Status<SnapshotError> {
    const auto tick = static_cast<int32_t>(state.tick);
    // binary_search needs the ascending, distinct ticks that player_positions prepares.
    if (std::binary_search(in.ticks.begin(), in.ticks.end(), tick))
      collect_player_positions(rows, state, in.keys);
    return {};
  };
  QUARN_TRY(replay_segment(session, start, segment.end_tick, &in.tracked, in.interrupt, sample));
  return position_frame(std::move(rows));
}

}  // namespace

SnapshotResult<frame::Frame> player_positions(PreparedPlaybackCache& playback,
                                              std::span<const uint8_t> buffer,
                                              std::vector<int32_t> ticks, uint64_t segment_limit,
                                              PassInterrupt* interrupt) {
  std::sort(ticks.begin(), ticks.end());
  ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
  const auto prepared = QUARN_TRY(playback.get(buffer));
  const PositionKeys keys = position_keys(resolve_player_snapshot_keys(prepared->parser_state));

  // Seeking is used for at most four ticks. A seek that lands on another tick, or on no tick, adds
  // no rows for the requested tick.
  if (ticks.size() <= kMostSeekedTicks) {
    PositionRows rows;
    for (const int32_t tick : ticks) {
      PlaybackSession session = QUARN_TRY(open_playback_at(playback, buffer, tick));
      const ParserState& state = session.parser_state;
      if (state.tick != kNoTick && static_cast<int32_t>(state.tick) == tick)
        collect_player_positions(rows, state, keys);
    }
    return position_frame(std::move(rows));
  }

  const ClassFilter tracked = tracked_player_class_set();
  const PositionInputs inputs{playback, buffer, tracked, ticks, keys, interrupt};
  const std::vector<Keyframe>& keyframes = prepared->stream_index.keyframes;
  // Fewer than two segments replay the whole stream in one worker on this thread.
  const uint64_t count = segments_for(keyframes.size(), segment_limit);
  if (count < 2) return position_segment_worker(inputs, TickSegment{});

  const std::vector<TickSegment> plan = plan_tick_segments(keyframes, count);
  std::vector<frame::Frame> frames = QUARN_TRY(run_segment_workers<frame::Frame>(
      plan.size(), [&](size_t i) { return position_segment_worker(inputs, plan[i]); },
      "position segment", interrupt));
  // Segment frames are stacked in plan order; when there are no frames at all, the result is an
  // empty position frame.
  auto stacked = stack_frames(std::move(frames), "Failed to combine position frames: ", "position");
  if (!stacked.ok()) return std::move(stacked).take_err();
  if (!stacked->has_value()) return position_frame(PositionRows{});
  return frame::Frame(std::move(**stacked));
}

}  // namespace quarn
