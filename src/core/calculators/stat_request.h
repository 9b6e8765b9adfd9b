// The steps the stat calculators share: the mode text, the tick checks against the demo, the
// modifier state at the end of signon, and the one replay from there to the last requested tick.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/catalog/core_error.h"
#include "core/catalog/stat_catalog_load.h"
#include "core/hero_stats/modifier_lifetimes.h"
#include "core/hero_stats/replay_fields.h"
#include "core/hero_stats/stat_context.h"
#include "core/playback/prepared_playback.h"
#include "core/players/active_modifiers.h"
#include "core/players/player_lookups.h"
#include "core/stat_replay/stat_replay.h"

namespace quarn {

// "current" or "baseline"; anything else is "unsupported stat mode <text>; use current or
// baseline".
CoreResult<StatMode> parse_stat_mode(const std::string& text);

template <class T>
void sort_unique(std::vector<T>& values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

bool has_negative_tick(const std::vector<int32_t>& ticks);

// Every requested tick (ascending) must be one of the demo's stream ticks; the first that is not
// fails with "demo has no tick <tick>".
Status<CoreError> check_demo_ticks(const PreparedPlayback& prepared,
                                   const std::vector<int32_t>& requested_ticks);

// The active modifiers and their lifetimes at the end of signon, and the clock's field keys.
struct SignonModifierState {
  ActiveModifierTable modifiers;
  SimulationClockKeys clock_keys;
  ModifierLifetimes lifetimes;
};
SignonModifierState signon_modifier_state(const ParserState& signon, const StatCatalog& catalog);

// The first step of every visit, whatever the calculator: the tick's changes of the modifier
// string table applied to the table, then the lifetimes followed.
void follow_modifiers(SignonModifierState& modifiers, SimulationClock& clock,
                      const StatCatalog& catalog, const ParserState& state);

// Checks the requested ticks (ascending, distinct, not empty) against the demo, then replays once
// from the end of signon to the last of them, handing every finished tick to
// `visit(ReplayContext<Calculator>&, const PlaybackSession&)` once the modifiers follow it. The
// first error kept in the context's slot fails the call after the replay, and so does a requested
// tick never decoded. A stop asked through `interrupt` ends the replay with the interrupted error.
template <class Calculator, class Visit>
Status<CoreError> replay_requested_ticks(const ReplaySource& demo, const StatCatalog& catalog,
                                         const std::vector<int32_t>& requested_ticks,
                                         Calculator& calculator, Visit visit,
                                         PassInterrupt* interrupt = nullptr) {
  FieldKeyMemory field_keys;
  // The signon-end state is only read, so the shared prepared state serves as the clone.
  const auto prepared = QUARN_TRY(demo.cache.get(demo.buffer));
  QUARN_TRY(check_demo_ticks(*prepared, requested_ticks));
  if (requested_ticks.back() == INT32_MAX) return make_err(CoreError::message("tick is too large"));
  const int32_t stop_tick = requested_ticks.back() + 1;
  SignonModifierState start = signon_modifier_state(prepared->parser_state, catalog);

  std::optional<CoreError> error_slot;
  DoneTicks done_ticks(requested_ticks);
  ReplayContext<Calculator> context{start.modifiers, start.clock_keys, start.lifetimes, catalog,
                                    error_slot, requested_ticks, done_ticks, calculator};
  SimulationClock clock(start.clock_keys);
  QUARN_TRY(replay_to_stop_tick(
      demo, stop_tick,
      [&](const PlaybackSession& session) {
        follow_modifiers(start, clock, catalog, session.parser_state);
        return visit(context, session);
      },
      interrupt));
  if (error_slot) return make_err(std::move(*error_slot));
  if (done_ticks.size() < requested_ticks.size())
    return make_err(CoreError::message("requested ticks were not decoded"));
  return {};
}

}  // namespace quarn
