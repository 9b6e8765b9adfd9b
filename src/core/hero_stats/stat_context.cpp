/*
 * Supplies small helpers every stat reader shares: the text naming a failure's tick and player,
 * the mode name, and appending an explained contribution. It also maps an active modifier's ID to
 * its catalog record. Lookup failures there become per-ID notes in the context instead of errors,
 * so one unknown modifier does not stop the stat.
 */
#include "core/hero_stats/stat_context.h"

#include "core/hero_stats/catalog_lookups.h"
#include "core/hero_stats/hero_stat_error.h"

namespace quarn {

namespace {

// Engine modifiers that carry no stat and are not worth a note.
constexpr uint32_t kSilentModifierIds[] = {2693099904u, 1215616703u};

}  // namespace

std::string failure_subject(const PlayerStatContext& context) {
  // For example, tick 1200 with no Steam ID gives "tick 1200 player without a Steam ID".
  return "tick " + std::to_string(context.tick()) + " player " +
         (context.steam_id ? std::to_string(*context.steam_id) : "without a Steam ID");
}

std::string_view stat_mode_text(StatMode mode) {
  return mode == StatMode::Baseline ? "baseline" : "current";
}

void push_contribution(PlayerStatContext& context, std::string_view input, std::string_view kind,
                       double value, std::string_view source, std::string_view definition_path,
                       std::optional<uint32_t> modifier_serial) {
  // Nothing is built or copied unless explanations were asked for.
  if (!context.explain) return;
  // kind is stored as a view, so callers must pass text that outlives the list.
  context.contributions.push_back(StatContribution{
      .mode = context.mode(),
      .tick = context.tick(),
      .steam_id = context.steam_id,
      .hero_id = context.hero_id,
      .input = std::string(input),
      .kind = kind,
      .value = value,
      .source = std::string(source),
      .definition_path = std::string(definition_path),
      .modifier_serial = modifier_serial,
  });
}

const CatalogRecord* resolve_modifier_record(PlayerStatContext& context, uint32_t modifier_id,
                                             std::optional<uint32_t> owner) {
  // These IDs return null with no note, so they never appear among the ignored modifiers.
  for (uint32_t silent : kSilentModifierIds)
    if (modifier_id == silent) return nullptr;
  auto found = find_catalog_modifier(context.catalog, modifier_id, owner);
  if (found.ok()) return found.value();
  // Only the first error text per ID is kept; later failures for the same ID add nothing.
  if (!context.ignored_modifiers.contains(modifier_id))
    context.ignored_modifiers.emplace(modifier_id, core_error_to_string(found.error()));
  return nullptr;
}

}  // namespace quarn
