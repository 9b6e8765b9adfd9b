// The abilities reported for one player at one requested tick (the hero's signature abilities,
// the held items when asked for, or exactly the requested abilities) and the evaluation of every
// requested ability stat of each, appended to the report.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/ability_stats/ability_stat_evaluation.h"
#include "core/ability_stats/ability_stat_report.h"
#include "core/catalog/core_error.h"
#include "core/catalog/stat_catalog_load.h"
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
// one), and the call goes on.
Status<CoreError> resolve_bound_abilities(const PlaybackSession& session,
                                          const StatCatalog& catalog,
                                          const ActiveModifierTable& modifiers,
                                          const Entity& controller, int64_t hero_id,
                                          const AbilityStatRequest& request,
                                          AbilityStatReport& report);

}  // namespace quarn
