/*
 * Runs the player-state query: it checks the request, resolves controller and pawn keys from the
 * prepared parser state, then replays the demo. The replay starts at the last keyframe before the
 * first requested tick, or after signon when no ticks are requested. At each finished tick it
 * appends one row per controller with a positive hero id that passes the Steam ID filter, carrying
 * its pawn's three decoded masks. query_player_states owns everything the collector points to
 * (sorted ticks, seen-tick set, keys with their decode cache, filter, builders), and it fails if
 * any requested tick was never collected.
 */
#include "core/players/player_states.h"

#include <algorithm>
#include <climits>
#include <string>

#include "core/catalog/modifier_state_names.h"
#include "core/players/player_lookups.h"
#include "core/playback/playback_session.h"

namespace quarn {

namespace {

// Sentinel for an unbounded replay that runs to the end of the stream.
constexpr int32_t kNoEndTick = INT32_MAX;

// Column names per mask, in kStateMaskFields order: the names column, then the unnamed-numbers
// column.
constexpr const char* kStateColumns[kStateMaskCount][2] = {
    {"states", "unknown_states"},
    {"enabled_states", "unknown_enabled_states"},
    {"disabled_states", "unknown_disabled_states"},
};

// A hero id of the controller: integers read as 64-bit patterns, negative signed kinds refused.
std::optional<int64_t> hero_id_of(const FieldValue& value) {
  switch (field_value_kind(value)) {
    case FieldValueKind::I32: {
      const int32_t v = std::get<int32_t>(value);
      // Zero passes here; collect_player_state_rows refuses it along with the negatives.
      return v < 0 ? std::nullopt : std::optional<int64_t>(v);
    }
    case FieldValueKind::I64: {
      const int64_t v = std::get<int64_t>(value);
      return v < 0 ? std::nullopt : std::optional<int64_t>(v);
    }
    case FieldValueKind::U32: return std::get<uint32_t>(value);
    // A U64 above INT64_MAX turns negative here, so the `*hero <= 0` check refuses it.
    case FieldValueKind::U64: return static_cast<int64_t>(std::get<uint64_t>(value));
    default: return std::nullopt;
  }
}

// A missing field and a zero or negative value all give no Steam ID, so a row's steam_id is then
// null, never 0.
std::optional<uint64_t> steam_id_of(const FieldValue* value) {
  if (!value) return std::nullopt;
  switch (field_value_kind(*value)) {
    case FieldValueKind::I32: {
      const int32_t v = std::get<int32_t>(*value);
      return v > 0 ? std::optional<uint64_t>(static_cast<uint64_t>(v)) : std::nullopt;
    }
    case FieldValueKind::I64: {
      const int64_t v = std::get<int64_t>(*value);
      return v > 0 ? std::optional<uint64_t>(static_cast<uint64_t>(v)) : std::nullopt;
    }
    case FieldValueKind::U32: {
      const uint32_t v = std::get<uint32_t>(*value);
      return v ? std::optional<uint64_t>(v) : std::nullopt;
    }
    case FieldValueKind::U64: {
      const uint64_t v = std::get<uint64_t>(*value);
      return v ? std::optional<uint64_t>(v) : std::nullopt;
    }
    default: return std::nullopt;
  }
}

bool contains_tick(const std::vector<int32_t>& sorted, int32_t tick) {
  return std::binary_search(sorted.begin(), sorted.end(), tick);
}

// The comparison treats the demo ticks as signed 32-bit values, so the vector must be sorted in
// that order for the binary search to hold.
bool tick_is_recorded(const std::vector<uint32_t>& demo_ticks, int32_t tick) {
  const auto signed_less = [](uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a) < static_cast<int32_t>(b);
  };
  return std::binary_search(demo_ticks.begin(), demo_ticks.end(), static_cast<uint32_t>(tick),
                            signed_less);
}

// Replays from `start` and visits every finished tick (bounded by `end_tick` unless it is
// kNoEndTick) on the calling thread.
Status<DemoParseError> run_player_state_pass(PlaybackSession& session, uint64_t start,
                                             int32_t end_tick, const ClassFilter& tracked,
                                             PlayerStateCollector& collector,
                                             PassInterrupt* interrupt) {
  CommandStream stream = QUARN_TRY(stream_at_offset(session.reader, start));
  ParserState& state = session.parser_state;
  // The per-tick callback never fails, so errors come only from the visitor, such as a demo error
  // or an interrupt. The class filter keeps only controllers and pawns.
  return visit_finished_ticks<DemoParseError>(session, stream, end_tick,
                                              [&]() -> Status<DemoParseError> {
                                                collect_player_state_rows(collector, state);
                                                return {};
                                              },
                                              &tracked, interrupt);
}

}  // namespace

ClassFilter tracked_player_class_set() {
  ClassFilter classes;
  classes.emplace(kPlayerControllerClass);
  classes.emplace(kPlayerPawnClass);
  return classes;
}

void push_state_lists(StateListBuilders& builders, const DecodedStates* decoded) {
  // Nulls go into both builders, so the names and unknown columns stay one entry per row. An
  // all-zero mask instead gives two empty lists.
  if (!decoded) {
    builders.names.append_null();
    builders.unknown.append_null();
    return;
  }
  for (const auto& name : decoded->names) builders.names.items().append(*name);
  builders.names.close_row();
  for (uint32_t state : decoded->unknown) builders.unknown.items().append(state);
  builders.unknown.close_row();
}

void collect_player_state_rows(PlayerStateCollector& collector, const ParserState& state) {
  const int32_t tick = static_cast<int32_t>(state.tick);
  // Only with selected ticks: other ticks give nothing, and seen_ticks both blocks a second
  // collection of one tick and lets the query check at the end that every tick was reached.
  if (collector.selected_ticks) {
    if (!contains_tick(*collector.selected_ticks, tick)) return;
    if (!collector.seen_ticks->insert(tick).second) return;  // a tick is collected once
  }
  PlayerStateKeys& keys = *collector.keys;
  const std::optional<IdList<uint64_t>>& filter = *collector.steam_filter;
  // The handle is chosen by which keys resolved, not per controller.
  const std::optional<FieldKey> pawn_key = keys.hero_pawn ? keys.hero_pawn : keys.pawn;
  const EntityTable& entities = state.entities;
  for (uint64_t i = 0; i < entities.slots.size(); ++i) {
    const Entity* controller = entity_of_class(entities, i, kPlayerControllerClass);
    if (!controller) continue;
    const FieldValue* hero_value = field_value(controller->fields, keys.hero_id);
    if (!hero_value) continue;
    const std::optional<int64_t> hero = hero_id_of(*hero_value);
    // Refuses a missing, zero or negative hero id, including the U64 values that wrapped negative.
    if (!hero || *hero <= 0) continue;

    const std::optional<uint64_t> steam_id =
        steam_id_of(field_value(controller->fields, keys.steam_id));
    // With a filter, controllers lacking a Steam ID are dropped, and an empty filter drops
    // everyone.
    if (filter && (!steam_id || filter->empty() || !filter->contains(*steam_id))) continue;

    // The pawn may be null; the row is still written, with null mask lists.
    const Entity* pawn = handle_target(entities, *controller, pawn_key, kPlayerPawnClass);
    PlayerStateBuilders& b = *collector.builders;
    b.tick.append(tick);
    b.steam_id.append(steam_id);
    b.hero_id.append(*hero);
    for (size_t mask = 0; mask < kStateMaskCount; ++mask) {
      // decode_state_mask reuses keys.words and grows keys.decoded_cache, so calls must stay
      // sequential on one keys object.
      const auto decoded = decode_state_mask(keys, mask, pawn);
      push_state_lists(b.masks[mask], decoded.get());
    }
  }
}

Result<frame::Frame, frame::FrameError> build_player_state_frame(PlayerStateBuilders& builders) {
  std::vector<frame::NamedColumn> columns;
  columns.push_back({"tick", builders.tick.finish()});
  columns.push_back({"steam_id", builders.steam_id.finish()});
  columns.push_back({"hero_id", builders.hero_id.finish()});
  for (size_t mask = 0; mask < kStateMaskCount; ++mask) {
    columns.push_back({kStateColumns[mask][0], builders.masks[mask].names.finish()});
    columns.push_back({kStateColumns[mask][1], builders.masks[mask].unknown.finish()});
  }
  return frame::Frame::make(std::move(columns));
}

QueryResult<Result<frame::Frame, frame::FrameError>> query_player_states(
    PreparedPlaybackCache& cache, std::span<const uint8_t> buffer,
    const PlayerStateRequest& request, PassInterrupt* interrupt) {
  // Loaded first, so a loading error surfaces even for a request that would yield no rows. It is
  // declared before `keys`, which stores a pointer to it.
  const ModifierStateNames state_names = QUARN_TRY(load_modifier_state_names(request.directory, interrupt));

  const std::optional<IdList<uint64_t>>& steam_filter = request.steam_ids;
  PlayerStateBuilders builders;
  // Builds from whatever the builders hold, so every early return gives a frame with the full
  // column set and no rows.
  const auto finish = [&]() -> QueryResult<Result<frame::Frame, frame::FrameError>> {
    return build_player_state_frame(builders);
  };

  // steam_id_of never yields 0, so a zero ID could never match any row and is rejected up front.
  if (steam_filter && steam_filter->contains(0))
    return make_err(QueryError::message("steam_ids must contain nonzero Steam IDs"));

  std::optional<std::vector<int32_t>> selected;
  if (request.ticks) {
    selected = *request.ticks;
    // Sorts and drops duplicates, e.g. [30, 10, 30] becomes [10, 30], as the binary searches and
    // the final count need.
    std::sort(selected->begin(), selected->end());
    selected->erase(std::unique(selected->begin(), selected->end()), selected->end());
    const std::vector<uint32_t> demo_ticks = QUARN_TRY(playback_ticks(cache, buffer));
    // The negative check runs first, before the signed binary search.
    for (int32_t tick : *selected)
      if (tick < 0 || !tick_is_recorded(demo_ticks, tick))
        return make_err(QueryError::message("requested tick is negative or absent from the demo"));
    // An empty tick list gives an empty frame without any replay.
    if (selected->empty()) return finish();
  }
  if (steam_filter && steam_filter->empty()) return finish();

  const auto prepared = QUARN_TRY(cache.get(buffer));
  PlayerStateKeys keys = resolve_player_state_keys(prepared->parser_state, state_names);
  const ClassFilter tracked = tracked_player_class_set();
  TickSet seen_ticks;
  // The collector holds pointers to locals of this function and must not outlive the call.
  PlayerStateCollector collector{selected ? &*selected : nullptr, &seen_ticks, &keys,
                                 &steam_filter, &builders};

  auto reader = open_demo(buffer);
  if (!reader.ok()) return make_err(QueryError(DemoParseError(std::move(reader).error())));
  // When there is no post-signon offset and no keyframe is picked, nothing is replayed. A tick
  // request then fails the seen-tick count below, and without one the frame is empty.
  std::optional<uint64_t> start = prepared->stream_index.post_signon_offset;
  int32_t end_tick = kNoEndTick;
  if (selected) {
    const int32_t first = selected->front();
    // Takes the last keyframe in index order whose tick is strictly below the first requested
    // tick. With keyframes at 0, 1000 and 2000, a first tick of 1500 starts at 1000, while 1000
    // starts at 0. If none qualifies, the replay starts after signon.
    for (auto it = prepared->stream_index.keyframes.rbegin();
         it != prepared->stream_index.keyframes.rend(); ++it)
      if (static_cast<int32_t>(it->tick) < first) {
        start = it->offset;
        break;
      }
    // The end bound is one past the largest requested tick. A largest tick of INT32_MAX overflows
    // and is rejected.
    if (__builtin_add_overflow(selected->back(), 1, &end_tick))
      return make_err(QueryError::message("tick is too large"));
  }
  if (start) {
    PlaybackSession session = QUARN_TRY(session_from_prepared(prepared, *reader));
    QUARN_TRY(run_player_state_pass(session, *start, end_tick, tracked, collector, interrupt));
  }
  // Every requested tick is recorded in the demo, so a shortfall means the replay never reached
  // one of them.
  if (selected && seen_ticks.size() != selected->size())
    return make_err(QueryError::message("requested ticks were not decoded"));
  return finish();
}

}  // namespace quarn
