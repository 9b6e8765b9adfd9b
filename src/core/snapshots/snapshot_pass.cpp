/*
 * Samples snapshot rows at the ticks a selection admits and builds frames from them. A pass first
 * prescans barrier timelines when player_ticks is wanted, then resolves keys once from the
 * prepared parser state and derives the class filter. It then runs either one worker over the
 * whole demo or several workers over keyframe-cut segments whose frames are combined in segment
 * order. Each worker opens its own playback session, replays its segment and feeds every admitted
 * state into update_snapshot_rows. snapshot_ticks instead opens a playback positioned at each
 * requested tick.
 */
#include "core/snapshots/snapshot_pass.h"

#include <algorithm>

#include "core/players/player_lookups.h"
#include "core/snapshots/segment_replay.h"
#include "core/snapshots/tick_segments.h"

namespace quarn {

namespace {

// The recorded ticks after `tick` and before `end_tick` that the selection admits.
size_t admitted_ticks_after(const std::vector<uint32_t>& recorded, int32_t tick, int32_t end_tick,
                            const TickSelection& selection) {
  // This is a linear count over every recorded tick, with both bounds exclusive. For example,
  // recorded ticks 10, 11, 12 and 13 with tick 10 and end_tick 13, all admitted, count 2.
  size_t count = 0;
  for (const uint32_t raw : recorded) {
    const auto t = static_cast<int32_t>(raw);
    if (t > tick && t < end_tick && selection.admits(t)) ++count;
  }
  return count;
}

SnapshotResult<PlaybackSession> open_session(SnapshotSource& source) {
  // Each call builds a separate session from the demo header and the cached prepared playback. Any
  // failure returns early through QUARN_TRY.
  const DemoReader reader = QUARN_TRY(open_demo(source.buffer));
  auto prepared = QUARN_TRY(source.playback.get(source.buffer));
  return QUARN_TRY(session_from_prepared(std::move(prepared), reader));
}

}  // namespace

SnapshotResult<SegmentFrames> snapshot_segment_worker(const SnapshotPassInputs& in, TickSegment segment) {
  SnapshotRows rows;
  PlaybackSession session = QUARN_TRY(open_session(in.source));
  // A default TickSegment (the single-worker path) has no start offset, so its replay starts just
  // after signon.
  const std::optional<uint64_t> start =
      segment.start_offset ? segment.start_offset : session.prepared->stream_index.post_signon_offset;
  bool reserved = false;
  // Runs for each state the replay yields. A tick the selection refuses leaves the rows untouched.
  const auto sample = [&](const ParserState& state) -> Status<SnapshotError> {
    const auto tick = static_cast<int32_t>(state.tick);
    if (!in.selection.admits(tick)) return {};
    QUARN_TRY(update_snapshot_rows(rows, state, in.keys, in.wanted, in.barriers));
    // The first player rows tell how many to expect: as many again at every later admitted tick
    // of the segment, so that the lists grow once instead of doubling (a copy each time, and
    // the threads of the pass all growing theirs at once).
    if (!reserved && !rows.players.tick.empty()) {
      // For example, 12 player rows at the first admitted tick with 99 more admitted ticks before
      // end_tick reserve 12 × 100 = 1200 rows. If later ticks carry more players, the lists still
      // grow as needed.
      reserved = true;
      rows.players.reserve(rows.players.tick.size() *
                           (1 + admitted_ticks_after(session.prepared->stream_index.ticks, tick,
                                                     segment.end_tick, in.selection)));
    }
    return {};
  };
  // The replay keeps only entities of the tracked classes, stops at the segment's end tick, and
  // ends early when the interrupt asks it to.
  QUARN_TRY(replay_segment(session, start, segment.end_tick, &in.tracked, in.interrupt, sample));
  return build_snapshot_frames(std::move(rows), in.wanted);
}

bool TickSelection::admits(int32_t tick) const {
  switch (kind) {
    case SelectionKind::All: return true;
    // Window bounds are inclusive at both ends.
    case SelectionKind::Window: return start <= tick && tick <= end;
    case SelectionKind::Set:
      // Set also checks the window before the binary search, which relies on the ticks being
      // ascending. For example, with start 100, end 200 and ticks {50, 150}, tick 50 is refused by
      // the window and tick 150 is admitted.
      return start <= tick && tick <= end && std::binary_search(ticks.begin(), ticks.end(), tick);
  }
  // Reached only for a kind outside the enum, which admits nothing.
  return false;
}

SnapshotResult<const BarrierTimelines*> prescan_demo(SnapshotSource& source,
                                                     SnapshotDatasets wanted,
                                                     PassInterrupt* interrupt) {
  // Only player rows read barriers, so other passes get null, which update_snapshot_rows accepts
  // when player_ticks is off.
  if (!wanted.player_ticks) return static_cast<const BarrierTimelines*>(nullptr);
  // Once the cell holds timelines, every later call reuses them instead of scanning again.
  if (const BarrierTimelines* built = source.barriers.get()) return built;
  BarrierScan scan;
  PlaybackSession session = QUARN_TRY(open_session(source));
  // Only the string tables evolve: the entity messages, which would leave no entity, are not
  // even read, so the scan costs little more than the command walk.
  session.sink.skip_entities = true;
  // An empty filter keeps no entity class, in line with skipping entity messages.
  const ClassFilter no_entities;
  const auto record = [&](const ParserState& state) -> Status<SnapshotError> {
    record_barrier_updates(scan, state.string_tables, static_cast<int32_t>(state.tick));
    return {};
  };
  // The scan covers the whole demo, from just after signon to the end.
  QUARN_TRY(replay_segment(session, session.prepared->stream_index.post_signon_offset,
                           kEndOfDemoTick, &no_entities, interrupt, record));
  // The returned pointer refers to the copy held by the cell, so it outlives this call.
  return &source.barriers.store(std::move(scan.timelines));
}

ClassFilter snapshot_class_filter(SnapshotDatasets wanted, const AbilityKeyMap& abilities) {
  // The classes match what update_snapshot_rows reads for each wanted dataset: pawns, controllers
  // and ability classes for players, game rules for world rows, and both trooper classes for
  // troopers.
  ClassFilter classes;
  if (wanted.player_ticks) {
    classes.emplace(kPlayerPawnClass);
    classes.emplace(kPlayerControllerClass);
    for (const AbilityKeys& keys : abilities) classes.emplace(keys.class_name);
  }
  if (wanted.world_ticks) classes.emplace(kGameRulesClass);
  if (wanted.troopers) {
    classes.emplace("CNPC_Trooper");
    classes.emplace("CNPC_TrooperBoss");
  }
  return classes;
}

SnapshotKeys resolve_snapshot_keys(const ParserState& state, SnapshotDatasets wanted) {
  SnapshotKeys keys;
  // The other key groups are always resolved; whether their rows are built is decided later by
  // `wanted`.
  if (wanted.player_ticks) keys.abilities = resolve_ability_snapshot_keys(state);
  keys.player = resolve_player_snapshot_keys(state);
  keys.world = resolve_world_snapshot_keys(state);
  keys.trooper = resolve_trooper_keys(state);
  return keys;
}

SnapshotResult<SegmentFrames> run_snapshot_pass(SnapshotSource& source, SnapshotDatasets wanted,
                                                const TickSelection& selection,
                                                uint64_t segment_limit, PassInterrupt* interrupt) {
  // The prescan replays the whole demo by itself before any worker starts, so the workers share
  // one finished, read-only timeline.
  const BarrierTimelines* barriers = QUARN_TRY(prescan_demo(source, wanted, interrupt));
  const auto prepared = QUARN_TRY(source.playback.get(source.buffer));
  // The serializers never change after signon, so the shared state serves for the keys.
  const SnapshotKeys keys = resolve_snapshot_keys(prepared->parser_state, wanted);
  const ClassFilter tracked = snapshot_class_filter(wanted, keys.abilities);
  const SnapshotPassInputs inputs{source, tracked, selection, keys, barriers, wanted, interrupt};

  const std::vector<Keyframe>& keyframes = prepared->stream_index.keyframes;
  const uint64_t count = segments_for(keyframes.size(), segment_limit);
  // With fewer than two segments, the whole demo is replayed on the calling thread with a default
  // segment.
  if (count < 2) return snapshot_segment_worker(inputs, TickSegment{});

  const std::vector<TickSegment> plan = plan_tick_segments(keyframes, count);
  // Results arrive in plan order, which combine_snapshot_frames keeps when stacking each dataset.
  std::vector<SegmentFrames> segments = QUARN_TRY(run_segment_workers<SegmentFrames>(
      plan.size(), [&](size_t i) { return snapshot_segment_worker(inputs, plan[i]); },
      "snapshot segment", interrupt));
  return combine_snapshot_frames(std::move(segments));
}

SnapshotResult<SegmentFrames> snapshot_ticks(SnapshotSource& source, SnapshotDatasets wanted,
                                             std::span<const int32_t> ticks) {
  std::vector<SegmentFrames> per_tick;
  per_tick.reserve(ticks.size());
  for (const int32_t tick : ticks) {
    // Called once per tick, but after the first call it returns the cached timelines.
    const BarrierTimelines* barriers = QUARN_TRY(prescan_demo(source, wanted));
    PlaybackSession session = QUARN_TRY(open_playback_at(source.playback, source.buffer, tick));
    const ParserState& state = session.parser_state;
    SnapshotRows rows;
    // If the playback has no tick, or lands on a different one because the requested tick is not
    // in the stream, the rows stay empty. That tick then adds frames without rows.
    if (state.tick != kNoTick && static_cast<int32_t>(state.tick) == tick) {
      // Keys are resolved again from each positioned session's own state.
      const SnapshotKeys keys = resolve_snapshot_keys(state, wanted);
      QUARN_TRY(update_snapshot_rows(rows, state, keys, wanted, barriers));
    }
    per_tick.push_back(QUARN_TRY(build_snapshot_frames(std::move(rows), wanted)));
  }
  return combine_snapshot_frames(std::move(per_tick));
}

}  // namespace quarn
