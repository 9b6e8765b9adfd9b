// The sources an ability stat of a player is stacked from: recorded dynamic values, stat-viewer
// values, and the bonuses that the catalog gives the player's active modifiers and owned items
// and abilities. Each source says to which abilities it applies (its scope), whether it applies
// now (its state) and, where its activation was inferred or its value failed, why.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ability_stats/player_identity.h"
#include "core/catalog/stat_catalog_load.h"
#include "core/hero_stats/player_inputs.h"
#include "core/hero_stats/stat_context.h"
#include "core/hero_stats/stat_kinds.h"
#include "demo_format/proto/modifier_messages.h"

namespace quarn {

enum class AbilityValueState : uint8_t { Active = 0, Ready = 1, Inactive = 2, Unresolved = 3 };

// Codes 0, 1, 2 and 5 are those of the apply filters.
enum class AbilityValueScope : uint8_t {
  Global = 0,
  Imbued = 1,
  Charged = 2,
  Ultimate = 3,
  NextCast = 4,
  Unknown = 5,
};

// "active", "ready", "inactive", "unresolved".
std::string_view ability_value_state_text(AbilityValueState state);
// "global", "imbued", "charged", "ultimate", "next_cast", "unknown".
std::string_view ability_value_scope_text(AbilityValueScope scope);

struct AbilityValueSource {
  std::optional<double> value;  // absent when it could not be computed
  std::string source;           // a record key, or "modifier:<id>"
  std::string definition_path;
  std::optional<std::string> property_name;
  std::optional<std::string> diagnostic;  // one; a later rule replaces an earlier text
  std::optional<uint32_t> source_ability_id;
  std::optional<uint32_t> modifier_serial;
  std::set<uint32_t> imbued_ability_ids;
  std::set<uint32_t> covered_ability_ids;  // abilities a recorded value already accounts for
  bool failed = false;  // the diagnostic is a failed computation, not an inference
  AbilityValueState state = AbilityValueState::Active;
  AbilityStat stat = AbilityStat::CooldownReduction;
  AbilityValueScope scope = AbilityValueScope::Global;

  // Notes how the source's activation was inferred. A failed source keeps its failure text: it
  // still fails the rows it reaches when the inference lets it count (active, outside a next
  // cast), and stays only a note where the source cannot count, so the rows keep their values.
  void infer(AbilityValueState new_state, std::string text) {
    if (failed) {
      if (new_state == AbilityValueState::Active && scope != AbilityValueScope::NextCast) return;
      failed = false;
    } else {
      diagnostic = std::move(text);
    }
    state = new_state;
  }
};

using ActiveModifierList = std::span<const CModifierTableEntry* const>;

// The ability stat a modifier value type adds to; the ultimate cooldown type adds to
// cooldown_reduction.
std::optional<AbilityStat> ability_stat_for_value_type(std::string_view name);
inline constexpr std::string_view kUltimateCooldownType =
    "MODIFIER_VALUE_ULTIMATE_COOLDOWN_REDUCTION_PERCENTAGE";

// The player's items, then the pawn's abilities, each record once.
std::vector<const CatalogRecord*> owned_records(const PlayerStatInputs& inputs);

// Some entry carries the record's modifier ID (or qualified ID), from no owner or its ability.
bool is_catalog_modifier_active(const CatalogRecord& modifier, ActiveModifierList active);

// The next-cast modifiers of an ability: one of its auto-intrinsic modifiers names a surge window
// and an ability watcher, both found as records of the same owner.
struct NextCastModifiers {
  const CatalogRecord* surge_window;
  const CatalogRecord* watcher;
};
std::optional<NextCastModifiers> find_next_cast_modifiers(const StatCatalog& catalog,
                                                          const CatalogRecord& owner);

// The source that one catalog stat change of `record` gives (through the active modifier `entry`
// when not null), or none when the change adds to no ability stat or does not apply. A failed
// scaling or upgrade check becomes the source's failed diagnostic.
std::optional<AbilityValueSource> ability_stat_contributions(const PlayerStatContext& context,
                                                             const CatalogRecord& record,
                                                             const JsonValue& change,
                                                             const CModifierTableEntry* entry,
                                                             const ImbuementSet& imbuements);

// True when a recorded value makes the candidate redundant; recorded values bound to imbued
// abilities only mark those abilities as covered.
bool cover_by_recorded_values(AbilityValueSource& candidate,
                              std::span<const AbilityValueSource> recorded);

// The catalog sources of the active modifiers, then those of the owned records that no active
// modifier delivered; the first `recorded_count` sources are the recorded dynamic values.
void catalog_ability_sources(PlayerStatContext& context, const PlayerStatInputs& inputs,
                             const ImbuementSet& imbuements,
                             std::vector<AbilityValueSource>& sources, size_t recorded_count);

}  // namespace quarn
