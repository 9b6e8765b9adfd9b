/*
 * Appends, at each requested tick, every selected player's recorded item-to-ability imbuements to
 * the report, with one effect row for each imbue-only stat change of the source item. The visitor
 * reads the selected players and builds a stat context for each one. It then reads that player's
 * imbuement pairs and hands them to record_bindings. That function writes one binding row per pair
 * and calls imbue_effects for items found in the catalog. Each effect row starts as a copy of its
 * binding. A failed player or imbuement read is stored in the context's error slot, and a filled
 * slot makes every later visit return at once.
 */
#include "core/stat_replay/imbues_pass.h"

#include <string>
#include <string_view>

#include "core/ability_stats/ability_stat_evaluation.h"
#include "core/ability_stats/player_identity.h"
#include "core/hero_stats/catalog_json.h"
#include "core/hero_stats/catalog_lookups.h"
#include "core/hero_stats/contribution_scaling.h"
#include "core/hero_stats/hero_stat_error.h"
#include "core/hero_stats/stat_changes.h"

namespace quarn {

namespace {

// A stat change counts as imbue-only only when its apply filter equals this exact text. Changes
// with another filter, or with none, are skipped.
constexpr std::string_view kImbueFilter = "EApplyFilter_OnlyIfImbued";

// The stats whose values are percentages of an ability stat.
bool is_percent_stat(std::string_view stat) {
  // This is an exact, case-sensitive match against six names. Any other stat leaves the effect's
  // unit empty.
  return stat == "MODIFIER_VALUE_TECH_RANGE_PERCENT" ||
         stat == "MODIFIER_VALUE_TECH_RADIUS_PERCENT" ||
         stat == "MODIFIER_VALUE_COOLDOWN_REDUCTION_PERCENTAGE" ||
         stat == "MODIFIER_VALUE_BONUS_ABILITY_DURATION_PERCENTAGE" ||
         stat == "MODIFIER_VALUE_ITEM_COOLDOWN_REDUCTION_PERCENTAGE" ||
         stat == "MODIFIER_VALUE_ULTIMATE_COOLDOWN_REDUCTION_PERCENTAGE";
}

// Copies the member's text so the effect owns its own string. A null from member_text becomes
// nullopt.
std::optional<std::string> text_member(const JsonValue& change, std::string_view key) {
  const std::string* text = member_text(&change, key);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// Values are scaled with no modifier entry (nullptr). A scaling failure keeps the row and marks
// only that row unresolved with the error text, so one bad change does not drop the item's other
// effects.
void imbue_effects(const PlayerStatContext& context, const CatalogRecord& item,
                   const ImbueBinding& binding, std::vector<ImbueEffect>& effects) {
  for (const JsonValue& change : item.stat_changes) {
    const std::string* filter = stat_change_apply_filter(context.catalog, item, change);
    if (!filter || *filter != kImbueFilter) continue;
    // The source is the item's record key. The definition path comes from the change when it has
    // one, and from the item otherwise.
    ImbueEffect effect{binding, text_member(change, "stat"), text_member(change, "property_name"),
                       std::nullopt, std::nullopt, item.record_key,
                       text_member(change, "definition_path").value_or(item.definition_path)};
    auto value = scale_contribution(context, change, item, nullptr);
    if (value.ok()) {
      effect.value = *value;
    } else {
      // This changes only the effect's copy of the binding. The binding row already pushed keeps
      // its own status.
      effect.binding.status = "unresolved";
      effect.binding.diagnostic = core_error_to_string(value.error());
    }
    if (effect.stat && is_percent_stat(*effect.stat)) effect.unit = "%";
    effects.push_back(std::move(effect));
  }
}

void record_bindings(const PlayerStatContext& context, const ImbuementSet& imbuements,
                     ImbueReport& report) {
  // Writes one binding row per (item, ability) pair, in the set's iteration order.
  for (const auto& [item_id, ability_id] : imbuements) {
    const CatalogRecord* item = find_catalog_record(context.catalog, item_id);
    const CatalogRecord* ability = find_catalog_record(context.catalog, ability_id);
    ImbueBinding binding{context.tick(), context.steam_id, context.hero_id, item_id, ability_id,
                         reported_name(item), reported_name(ability), "recorded", std::nullopt};
    // A pair whose item or ability is missing from the catalog is still reported, so the recorded
    // imbue is not lost.
    if (!item || !ability) {
      binding.status = "unresolved";
      binding.diagnostic = "imbue is recorded; catalog source or target is missing";
    }
    report.bindings.push_back(binding);
    // Effects are built from the item's stat changes, so a missing item gives none. A missing
    // ability alone does not stop them, and its effects inherit the copied "unresolved" status.
    if (item) imbue_effects(context, *item, binding, report.effects);
  }
}

}  // namespace

Status<CoreError> imbues_visitor(ImbueReplayContext& replay, const PlaybackSession& session) {
  const ParserState& state = session.parser_state;
  // A stored error ends the request, and an empty tick list leaves nothing to report.
  if (replay.error_slot || replay.requested_ticks.empty()) return {};
  // The visit continues only when done_ticks accepts this tick, so later visits of the same tick
  // add no rows.
  if (!replay.done_ticks.take(static_cast<int32_t>(state.tick))) return {};
  auto players = read_player_identity(session, replay.calculator.request.steam_ids);
  if (!players.ok()) {
    replay.error_slot.emplace(std::move(players).error());
    return {};
  }
  for (const PlayerIdentity& player : *players) {
    // game_start_time needs a contributions vector to fill. The imbue report does not use those
    // contributions, so they are discarded.
    std::vector<StatContribution> unused_contributions;
    const PlayerStatContext context = game_start_time(session, replay.catalog, *player.controller,
                                                      player.hero_id, unused_contributions);
    auto imbuements = read_imbuements(session, *player.controller);
    if (!imbuements.ok()) {
      replay.error_slot.emplace(std::move(imbuements).error());
      // The break skips the remaining players. Rows already appended for earlier players stay in
      // the report, and the visit still returns success.
      break;
    }
    record_bindings(context, *imbuements, replay.calculator.report);
  }
  return {};
}

}  // namespace quarn
