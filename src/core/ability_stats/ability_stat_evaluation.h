// One ability stat of one reported ability of a player: which of the player's value sources
// apply to that ability, the stacked value of those that count, the remarks behind it and the
// row's status, appended to the report with the amounts considered when explanations are asked.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/ability_stats/ability_sources.h"
#include "core/ability_stats/ability_stat_report.h"
#include "core/catalog/core_error.h"
#include "core/hero_stats/stat_context.h"
#include "core/hero_stats/stat_kinds.h"
#include "core/id_list.h"

namespace quarn {

struct AbilityStatRequest {
  std::vector<int32_t> ticks;  // the caller's order, repeats kept
  std::optional<IdList<uint64_t>> steam_ids;  // absent: every player; empty: nobody
  std::vector<AbilityStat> stats;  // ascending, distinct, never empty
  std::optional<IdList<uint32_t>> abilities;  // the caller's order, repeats kept
  StatMode mode = StatMode::Current;
  bool include_items = false;
  bool explain = false;
  bool strict = true;
};

struct SelectedAbility {
  const CatalogRecord* record = nullptr;
  bool is_ultimate = false;  // bound to ESlot_Signature_4
  bool is_item = false;      // m_eAbilityType is "EAbilityType_Item"
};

// The name a report gives a record: its display name, else its ability name.
std::optional<std::string> reported_name(const CatalogRecord* record);

// The sources, or the failure that every row of the player carries.
using AbilitySources = CoreResult<std::vector<AbilityValueSource>>;

// Appends the contributions and the row. Only in strict mode it fails, with the row's failure
// message, and then appends no row.
Status<CoreError> evaluate_ability_stat(const PlayerStatContext& context,
                                        const SelectedAbility& ability, AbilityStat stat,
                                        const AbilitySources& sources,
                                        const std::set<std::string>& baseline_notes,
                                        const AbilityStatRequest& request,
                                        AbilityStatReport& report);

}  // namespace quarn
