/*
 * Turns a session's ticks into clock times and caches what it reads in session.clock. The paused
 * ticks come from the world_ticks frame, loaded through ensure_datasets_loaded when its slot is
 * empty. The clock at game over comes from the game rules at the game-over tick that the outcome
 * scan records. pregame_seconds subtracts that clock from the active seconds at game over, and
 * tick_to_match_seconds subtracts the pre-game from the active seconds at any tick. With a tick
 * rate of 0, every public function returns 0 or none before it reads any data.
 */
#include "core/session/match_clock.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "core/match/clock_math.h"
#include "core/session/dataset_loader.h"
#include "core/session/match_facts.h"

namespace quarn {

namespace {

SessionError pause_state_error(const std::string& reason) {
  return {SessionError::Kind::InvalidDemo, "Failed to read pause state: " + reason};
}

// The paused ticks, from the world_ticks frame (loading it on first need); kept once read.
SessionResult<std::span<const int32_t>> paused_ticks(DemoSession& session, PassInterrupt* interrupt) {
  MatchClock& clock = session.clock;
  // The span points into session.clock, so it stays valid only while that list is not replaced.
  if (clock.paused_ticks) return std::span<const int32_t>(*clock.paused_ticks);
  const DatasetId world_ticks[] = {DatasetId::WorldTicks};
  // The load runs only for an empty slot; otherwise the cached frame is used.
  if (!session.datasets[dataset_index(DatasetId::WorldTicks)])
    QUARN_TRY(ensure_datasets_loaded(session, world_ticks, {}, interrupt));
  // This errors when the load left the slot empty.
  const frame::Frame frame = QUARN_TRY(take_cached_dataset(session, DatasetId::WorldTicks));
  const frame::Column* ticks = frame.find("tick");
  const frame::Column* paused = frame.find("is_paused");
  // Both columns are checked for presence and type before the typed reads below.
  if (!ticks) return make_err(pause_state_error("column 'tick' not found"));
  if (ticks->type != frame::DataType::Int32)
    return make_err(pause_state_error("column 'tick' is not of type Int32"));
  if (!paused) return make_err(pause_state_error("column 'is_paused' not found"));
  if (paused->type != frame::DataType::Boolean)
    return make_err(pause_state_error("column 'is_paused' is not of type Boolean"));
  std::vector<int32_t> list;
  // A row counts only when its tick and flag are both valid and the flag is true; for example,
  // rows (100,false), (101,true) and (102,null) give [101].
  for (int64_t row = 0; row < ticks->length; ++row)
    if (ticks->is_valid(row) && paused->is_valid(row) && paused->bool_value(row))
      list.push_back(ticks->value<int32_t>(row));
  // An empty list is kept too, so world_ticks is not read again.
  clock.paused_ticks = std::move(list);
  return std::span<const int32_t>(*clock.paused_ticks);
}

// The match clock at game over, read once.
Status<SessionError> read_clock_at_game_over(DemoSession& session) {
  MatchClock& clock = session.clock;
  // The flag, not at_game_over, marks the read as done, so a missing clock is cached as none as
  // well.
  if (clock.read_at_game_over) return {};
  // The game-over tick comes from the outcome, which the scan fills when it is absent.
  QUARN_TRY(scan_game_outcome(session));
  std::optional<float> value;
  if (const std::optional<GameOverRecord> game_over = recorded_game_over(session)) {
    const std::optional<float> read = QUARN_TRY(match_clock_at(session, game_over->tick));
    // A missing, non-finite or non-positive reading leaves the value none.
    if (read && std::isfinite(*read) && *read > 0.0f) value = read;
  }
  clock.at_game_over = value;
  clock.read_at_game_over = true;
  return {};
}

}  // namespace

SessionResult<double> tick_to_seconds(DemoSession& session, int32_t tick, PassInterrupt* interrupt) {
  const int32_t tick_rate = session.facts.tick_rate;
  // Without a tick rate, 0 is returned without loading world_ticks.
  if (tick_rate == 0) return 0.0;
  const std::span<const int32_t> paused = QUARN_TRY(paused_ticks(session, interrupt));
  return active_seconds(paused, tick, tick_rate);
}

SessionResult<std::optional<double>> pregame_seconds(DemoSession& session, PassInterrupt* interrupt) {
  const int32_t tick_rate = session.facts.tick_rate;
  if (tick_rate == 0) return std::optional<double>();
  QUARN_TRY(read_clock_at_game_over(session));
  const std::optional<GameOverRecord> game_over = recorded_game_over(session);
  if (!game_over || !session.clock.at_game_over) return std::optional<double>();
  const std::span<const int32_t> paused = QUARN_TRY(paused_ticks(session, interrupt));
  // For example, 1900 active seconds at game over and a clock of 1800 give a pre-game of 100; a
  // clock ahead of the active time gives none.
  const double value = active_seconds(paused, game_over->tick, tick_rate) -
                       static_cast<double>(*session.clock.at_game_over);
  if (value < 0.0) return std::optional<double>();
  return std::optional<double>(value);
}

SessionResult<std::optional<double>> tick_to_match_seconds(DemoSession& session, int32_t tick,
                                                           PassInterrupt* interrupt) {
  const std::optional<double> pregame = QUARN_TRY(pregame_seconds(session, interrupt));
  if (!pregame) return std::optional<double>();
  const std::span<const int32_t> paused = QUARN_TRY(paused_ticks(session, interrupt));
  // For example, a tick 250 active seconds in with a pre-game of 100 gives 150.
  return std::optional<double>(active_seconds(paused, tick, session.facts.tick_rate) - *pregame);
}

SessionResult<std::optional<float>> regulation_clock(DemoSession& session, PassInterrupt* interrupt) {
  const int32_t tick_rate = session.facts.tick_rate;
  if (tick_rate == 0) return std::optional<float>();
  QUARN_TRY(read_clock_at_game_over(session));
  // A replicated clock takes precedence over the computed fallback.
  if (session.clock.at_game_over) return session.clock.at_game_over;
  const std::optional<GameOverRecord> game_over = recorded_game_over(session);
  if (!game_over) return std::optional<float>();
  const std::span<const int32_t> paused = QUARN_TRY(paused_ticks(session, interrupt));
  const int32_t g = game_over->tick;
  // The fallback: the game-over tick less the paused ticks before it, clamped at 0, over the tick
  // rate; for example, 60000 ticks with 3000 paused at a rate of 30 give 1900.
  const int64_t active = std::max<int64_t>(int64_t{g} - paused_before(paused, g), 0);
  return std::optional<float>(static_cast<float>(active) / static_cast<float>(tick_rate));
}

}  // namespace quarn
