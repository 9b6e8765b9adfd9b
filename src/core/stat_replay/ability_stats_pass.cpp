/*
 * Computes ability-stat rows once per requested tick: it reads the selected players' identities,
 * resolves each player's bound abilities into the report, and parks the first error in the context
 * instead of failing playback.
 */
#include "core/stat_replay/ability_stats_pass.h"

#include "core/ability_stats/bound_abilities.h"
#include "core/ability_stats/player_identity.h"

namespace quarn {

Status<CoreError> ability_stats_visitor(AbilityStatReplayContext& replay,
                                        const PlaybackSession& session) {
  const ParserState& state = session.parser_state;
  if (replay.error_slot || replay.requested_ticks.empty()) return {};
  // A tick that take refuses is skipped, so a tick visited again adds no second set of rows.
  if (!replay.done_ticks.take(static_cast<int32_t>(state.tick))) return {};
  const AbilityStatRequest& request = replay.calculator.request;
  auto players = read_player_identity(session, request.steam_ids);
  if (!players.ok()) {
    replay.error_slot.emplace(std::move(players).error());
    return {};
  }
  for (const PlayerIdentity& player : *players) {
    auto done = resolve_bound_abilities(session, replay.catalog, replay.modifiers,
                                        *player.controller, player.hero_id, request,
                                        replay.calculator.report);
    if (!done.ok()) {
      replay.error_slot.emplace(std::move(done).error());
      // Players after the failing one are not resolved at this tick.
      break;
    }
  }
  return {};
}

}  // namespace quarn
