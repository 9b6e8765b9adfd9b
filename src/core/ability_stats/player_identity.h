// The players that the ability-stat and imbue passes report at a requested tick, in the fixed
// order of their documents, and what those passes read of each player besides the stat inputs:
// the stat context with the match clocks, and the recorded imbuements (an item bound to the
// abilities it imbues).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/catalog/core_error.h"
#include "core/catalog/stat_catalog_load.h"
#include "core/hero_stats/stat_context.h"
#include "core/id_list.h"
#include "core/playback/playback_session.h"

namespace quarn {

struct PlayerIdentity {
  int64_t hero_id = 0;  // never 0
  const Entity* controller = nullptr;  // valid while the session stands at the tick
};

// Every player controller with a selected hero, ascending by (Steam ID, hero id) with players
// without a Steam ID first, ties in entity order. With `steam_ids` only those players, and each
// listed ID must have one: "Steam ID <id> has no hero at tick <tick>".
CoreResult<std::vector<PlayerIdentity>> read_player_identity(
    const PlaybackSession& session, const std::optional<IdList<uint64_t>>& steam_ids);

// The player's stat context at the session's tick: Steam ID, simulation clock and the game
// rules' m_flGameStartTime, each absent when it cannot be read; `baseline` and `explain` off.
PlayerStatContext game_start_time(const PlaybackSession& session, const StatCatalog& catalog,
                                  const Entity& controller, int64_t hero_id,
                                  std::vector<StatContribution>& contributions);

// (source item ID, imbued ability ID), ascending, each pair once.
using ImbuementSet = std::set<std::pair<uint32_t, uint32_t>>;

// m_PlayerDataGlobal.m_vecImbuements of the controller; the first bad count or ID fails.
CoreResult<ImbuementSet> read_imbuements(const PlaybackSession& session, const Entity& controller);

}  // namespace quarn
