/*
 * Implements the stat-calculator steps that the header declares and that need no template: reading
 * the mode text, checking requested ticks against the demo's stream ticks, and keeping the
 * modifier state. signon_modifier_state builds the modifier table, the clock keys and the
 * lifetimes once from the signon-end parser state. follow_modifiers then changes that same
 * SignonModifierState in place at every replayed tick, so it must only ever be given a state that
 * came from signon_modifier_state.
 */
#include "core/calculators/stat_request.h"

#include "core/players/modifier_changes.h"
#include "core/stat_replay/lifetime_updates.h"

namespace quarn {

CoreResult<StatMode> parse_stat_mode(const std::string& text) {
  if (text == "current") return StatMode::Current;
  if (text == "baseline") return StatMode::Baseline;
  return make_err(
      CoreError::message("unsupported stat mode " + text + "; use current or baseline"));
}

bool has_negative_tick(const std::vector<int32_t>& ticks) {
  return std::any_of(ticks.begin(), ticks.end(), [](int32_t tick) { return tick < 0; });
}

Status<CoreError> check_demo_ticks(const PreparedPlayback& prepared,
                                   const std::vector<int32_t>& requested_ticks) {
  const std::vector<uint32_t>& stream_ticks = prepared.stream_index.ticks;
  // Stream ticks are stored unsigned but ordered as signed, and each requested tick is cast to
  // uint32_t and back under this order, so the search follows the signed order of the stream
  // ticks; a requested tick that matches none returns the error for that tick, the first such in
  // request order.
  const auto signed_less = [](uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a) < static_cast<int32_t>(b);
  };
  for (int32_t tick : requested_ticks)
    if (!std::binary_search(stream_ticks.begin(), stream_ticks.end(),
                            static_cast<uint32_t>(tick), signed_less))
      return make_err(CoreError::message("demo has no tick " + std::to_string(tick)));
  return {};
}

SignonModifierState signon_modifier_state(const ParserState& signon, const StatCatalog& catalog) {
  // The clock keys are resolved before the table is rebuilt because simulation_time needs them,
  // and the lifetimes come last because build_modifier_lifetimes reads the table just rebuilt.
  SignonModifierState start{{}, resolve_simulation_clock_keys(signon), {}};
  rebuild_active_modifiers(start.modifiers, signon.string_tables,
                           simulation_time(start.clock_keys, signon));
  start.lifetimes = build_modifier_lifetimes(signon, catalog, start.modifiers);
  return start;
}

void follow_modifiers(SignonModifierState& modifiers, SimulationClock& clock,
                      const StatCatalog& catalog, const ParserState& state) {
  // The changes are taken at the clock's time for this tick, before the lifetimes, because
  // update_modifier_lifetimes is given those changes together with the table.
  const std::vector<ModifierChange> changes =
      diff_active_modifiers(modifiers.modifiers, state.string_tables, clock.now(state));
  update_modifier_lifetimes(modifiers.lifetimes, state.entities, catalog, modifiers.modifiers,
                            changes);
}

}  // namespace quarn
