/*
 * Reads per-player facts from the parser state at the session's current tick: the controllers that
 * have a hero, optionally filtered by Steam ID, the stat context for one controller, and that
 * controller's imbuement pairs. Entities are walked by slot index, which is the entity order the
 * sorting keeps for ties. Replay reads fail through QUARN_TRY, which returns the first error.
 */
#include "core/ability_stats/player_identity.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

#include "core/hero_stats/hero_stat_error.h"
#include "core/hero_stats/replay_fields.h"
#include "core/players/player_lookups.h"

namespace quarn {

namespace {

constexpr std::string_view kHeroIdField = "m_PlayerDataGlobal.m_nHeroID";
constexpr std::string_view kImbuementsField = "m_PlayerDataGlobal.m_vecImbuements";

// Truncated toward zero, saturating at the type's limits.
int64_t hero_id_from(double value) {
  // Casting a double outside the int64 range is undefined behaviour, so out-of-range values are
  // clamped first: 1e19 gives INT64_MAX, and -3.7 truncates to -3.
  if (value >= 9223372036854775807.0) return INT64_MAX;
  if (value <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(value);
}

std::optional<double> match_start_time(const ParserState& state) {
  // The first game-rules entity in slot order supplies the start time; with none the time is
  // absent.
  for (uint64_t slot = 0; slot < state.entities.slots.size(); ++slot)
    if (const Entity* rules = entity_of_class(state.entities, slot, kGameRulesClass))
      return entity_number(state, *rules, "m_pGameRules.m_flGameStartTime");
  return std::nullopt;
}

}  // namespace

CoreResult<std::vector<PlayerIdentity>> read_player_identity(
    const PlaybackSession& session, const std::optional<IdList<uint64_t>>& steam_ids) {
  const ParserState& state = session.parser_state;
  struct Kept {
    PlayerIdentity identity;
    std::optional<uint64_t> steam_id;
  };
  std::vector<Kept> kept;
  for (uint64_t slot = 0; slot < state.entities.slots.size(); ++slot) {
    const Entity* controller = entity_of_class(state.entities, slot, kPlayerControllerClass);
    if (!controller) continue;
    const std::optional<uint64_t> steam_id = entity_steam_id(state, *controller);
    // With a filter, controllers without a Steam ID, or with one that is not listed, are skipped.
    if (steam_ids && (!steam_id || !steam_ids->contains(*steam_id))) continue;
    const int64_t hero_id =
        hero_id_from(QUARN_TRY(read_entity_number(state, *controller, kHeroIdField)));
    // A hero id of 0 means no hero is selected; a raw value such as 0.9 truncates to 0 and is left
    // out as well.
    if (hero_id == 0) continue;
    kept.push_back({{hero_id, controller}, steam_id});
  }
  // Each listed ID must match a kept player, otherwise the call fails, naming the tick cast to
  // int32.
  if (steam_ids)
    for (uint64_t wanted : *steam_ids)
      if (std::none_of(kept.begin(), kept.end(),
                       [&](const Kept& k) { return k.steam_id == wanted; }))
        return make_err(message_error("Steam ID " + std::to_string(wanted) +
                                      " has no hero at tick " +
                                      std::to_string(static_cast<int32_t>(state.tick))));
  // The tuple puts players without a Steam ID first, then orders by Steam ID and hero id;
  // stable_sort keeps slot order for equal keys.
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    return std::make_tuple(a.steam_id.has_value(), a.steam_id.value_or(0), a.identity.hero_id) <
           std::make_tuple(b.steam_id.has_value(), b.steam_id.value_or(0), b.identity.hero_id);
  });
  std::vector<PlayerIdentity> players;
  players.reserve(kept.size());
  for (const Kept& k : kept) players.push_back(k.identity);
  return players;
}

PlayerStatContext game_start_time(const PlaybackSession& session, const StatCatalog& catalog,
                                  const Entity& controller, int64_t hero_id,
                                  std::vector<StatContribution>& contributions) {
  const ParserState& state = session.parser_state;
  // The clock is absent when no simulation time can be resolved from the state.
  const std::optional<float> clock =
      simulation_time(resolve_simulation_clock_keys(state), state);
  // All sets start empty and both flags start off.
  return PlayerStatContext{.steam_id = entity_steam_id(state, controller),
                           .clock_time = clock ? std::optional<double>(*clock) : std::nullopt,
                           .match_start_time = match_start_time(state),
                           .session = session,
                           .catalog = catalog,
                           .controller = controller,
                           .contributions = contributions,
                           .hero_id = hero_id,
                           .ignored_modifiers = {},
                           .inferred_activations = {},
                           .unmapped_inputs = {},
                           .baseline = false,
                           .explain = false};
}

CoreResult<ImbuementSet> read_imbuements(const PlaybackSession& session, const Entity& controller) {
  const ParserState& state = session.parser_state;
  ImbuementSet pairs;
  const uint32_t count = QUARN_TRY(read_vector_length(state, controller, kImbuementsField));
  for (uint32_t i = 0; i < count; ++i) {
    const std::string element = std::string(kImbuementsField) + "." + std::to_string(i);
    const uint32_t item =
        QUARN_TRY(read_entity_u32(state, controller, element + ".m_SourceItemID"));
    const std::string abilities = element + ".m_vecImbuedAbilities";
    const uint32_t imbued = QUARN_TRY(read_vector_length(state, controller, abilities));
    // The set collapses repeats: item 10 listing ability 3 twice yields one pair.
    for (uint32_t j = 0; j < imbued; ++j)
      pairs.emplace(item, QUARN_TRY(read_entity_u32(state, controller,
                                                     abilities + "." + std::to_string(j))));
  }
  return pairs;
}

}  // namespace quarn
