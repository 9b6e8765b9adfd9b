// Readers of a catalog record's stat changes (JSON objects saying which stat the record changes,
// by how much and when), so that every gatherer applies the same rules for what counts, for
// numbers written as text, for apply filters and calculation stages. Two of them leave notes in
// the stat's context.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/catalog/core_error.h"
#include "core/catalog/stat_catalog_load.h"
#include "core/hero_stats/catalog_lookups.h"
#include "core/hero_stats/stat_context.h"
#include "demo_format/proto/modifier_messages.h"

namespace quarn {

// False when `exclude_conditional` is set and "usage_flags", split at "|" and trimmed, has the
// part "ConditionallyApplied". Callers pass the baseline flag.
bool stat_change_included(bool exclude_conditional, const JsonValue& change);

// An "ability_property" declaration that carries no amount, no modifier, no flags and no
// upgrade of its property.
bool is_empty_property_change(const CatalogRecord& record, const JsonValue& change);

// Whether an element of the record's "m_vecAbilityUpgrades" upgrades the property.
bool has_property_upgrade(const CatalogRecord& record, std::string_view property_name);

// The next change whose flags mention ConditionallyApplied anywhere, that names no modifier
// and carries a value, raw value or scaling; null at the end. The walk stands after it.
const JsonValue* conditional_stat_change(JsonWalk& walk);

// The apply filter governing the change: its own "apply_filter", else the owning ability's
// property's "m_eApplyFilter"; null when neither is a text.
const std::string* stat_change_apply_filter(const StatCatalog& catalog, const CatalogRecord& record,
                                            const JsonValue& change);

enum class ApplyFilter : uint8_t {
  None = 0,
  OnlyIfImbued = 1,
  OnlyIfHasCharges = 2,
  Unrecognised = 5,
};
ApplyFilter parse_apply_filter(const std::string* text);

// "post_multiplier_flat" for spirit power added after the multiplier, else `default_kind`.
std::string_view stat_change_calculation_stage(std::string_view default_kind,
                                               const JsonValue& change);

// A finite number, a finite number written as text, or for the two movement stats a text in
// metres ("5m") converted to the game's inches.
std::optional<double> catalog_number(const JsonValue* value, std::string_view stat);

bool is_finite_number_value(const JsonValue* value);

// A count must be finite, not negative and whole: "invalid runtime count <field>" otherwise.
CoreResult<double> runtime_count_value(double count, std::string_view field);

// Notes the record's bonuses to `stat` that no modifier carries ("... has no modifier binding").
Status<CoreError> note_unmapped_stat_changes(PlayerStatContext& context,
                                             const CatalogRecord& record, std::string_view stat,
                                             const CModifierTableEntry* modifier);

// Notes a change whose activation is taken from its owner's property.
void stat_change_property(PlayerStatContext& context, const JsonValue& change,
                          const CatalogRecord& owner, const CatalogRecord& record);

// Whether a "|"-separated flag text has the part, each part trimmed.
bool has_flag(std::string_view flags, std::string_view flag);

}  // namespace quarn
