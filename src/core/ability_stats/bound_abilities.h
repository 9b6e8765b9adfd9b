// The abilities reported for one player at one requested tick (the hero's signature abilities,
// the held items when asked for, or exactly the requested abilities) and the evaluation of every
// requested ability stat of each, appended to the report; and the rows of the players whose
// inputs cannot be read, made as the report is handed on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/ability_stats/ability_stat_evaluation.h"
#include "core/ability_stats/ability_stat_report.h"
#include "core/catalog/core_error.h"
#include "core/catalog/stat_catalog_load.h"
#include "core/id_list.h"
#include "core/playback/playback_session.h"
#include "core/players/active_modifiers.h"

namespace quarn {

// Ability id to whether it is the ultimate, from the hero's "ESlot_Signature_*" slots.
using BoundAbilityMap = std::map<uint32_t, bool>;

// The ids of the signature slots of a hero's "m_mapBoundAbilities", in slot-key order; names the
// catalog does not know are passed over.
std::vector<uint32_t> signature_abilities(const StatCatalog& catalog,
                                          const JsonValue* bound_abilities);
BoundAbilityMap bound_ability_map(const StatCatalog& catalog, const JsonValue* bound_abilities);

// When the player's inputs (the catalog's hero and what the replay records of the player, his
// imbuements included) cannot be read, a strict request fails with "tick T player P hero H: "
// and the failure; otherwise the player gets "unresolved" rows carrying the failure, for every
// requested ability whether he holds it or not, or else for his hero's signature abilities or the
// abilities the replay shows him holding (one row per stat with a null ability when nothing names
// one), and the call goes on. Those rows are the report's UnresolvedPlayer, made by
// UnresolvedRows.
Status<CoreError> resolve_bound_abilities(const PlaybackSession& session,
                                          const StatCatalog& catalog,
                                          const ActiveModifierTable& modifiers,
                                          const Entity& controller, int64_t hero_id,
                                          const AbilityStatRequest& request,
                                          AbilityStatReport& report);

// The rows of an unresolved player, ability after ability in ascending order and stat after stat
// within each, made a stretch at a time. `listed` is the request's list of abilities (null when it
// has none), taken in ascending order.
class UnresolvedRows {
 public:
  UnresolvedRows(const UnresolvedPlayer& player, const StatCatalog& catalog,
                 const AbilityStatRequest& request, const IdList<uint32_t>* listed);
  uint64_t abilities() const;
  uint64_t size() const { return abilities() * stats_.size(); }
  // His rows from the index `from` on, as many as `out` holds, written over its rows.
  void make(uint64_t from, std::span<AbilityStatRow> out) const;
  // His row of the `stat`-th requested stat that takes the most room: that of his largest ability
  // id (the most digits), unnamed, as nearly all of a long range are.
  AbilityStatRow widest(size_t stat) const;

 private:
  std::optional<uint32_t> ability(uint64_t index) const;
  void fill(AbilityStatRow& row, std::optional<uint32_t> id,
            const std::optional<std::string>& name, AbilityStat stat) const;

  const UnresolvedPlayer& player_;
  const StatCatalog& catalog_;
  const std::vector<AbilityStat>& stats_;
  const IdList<uint32_t>* listed_;
};

// Rows made at a time by for_each_row_chunk: small enough that making them is no stretch without
// a look at Ctrl-C, large enough that the look costs nothing.
inline constexpr size_t kUnresolvedRowsAtATime = 4096;

// Hands `sink(std::span<const AbilityStatRow>)` the report's rows in their order, each unresolved
// player's made in his place, at most kUnresolvedRowsAtATime of them at a time. A sink that
// returns false stops the walk, which then returns false.
template <class Sink>
bool for_each_row_chunk(const AbilityStatReport& report, const StatCatalog& catalog,
                        const AbilityStatRequest& request, Sink&& sink) {
  const std::span<const AbilityStatRow> rows = report.rows;
  size_t next = 0;  // the first of `rows` not yet handed on
  const IdList<uint32_t>* listed = request.abilities ? &*request.abilities : nullptr;
  std::vector<AbilityStatRow> made;
  for (const UnresolvedPlayer& player : report.unresolved) {
    if (player.before_row > next && !sink(rows.subspan(next, player.before_row - next)))
      return false;
    next = player.before_row;
    const UnresolvedRows unresolved(player, catalog, request, listed);
    for (uint64_t from = 0; from < unresolved.size(); from += made.size()) {
      made.resize(std::min<uint64_t>(kUnresolvedRowsAtATime, unresolved.size() - from));
      unresolved.make(from, made);
      if (!sink(std::span<const AbilityStatRow>(made))) return false;
    }
  }
  return next == rows.size() || sink(rows.subspan(next));
}

}  // namespace quarn
