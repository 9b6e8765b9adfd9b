/*
 * Runs every entity dataset of a loader pass from one object, with the wanted flags choosing which
 * keys are resolved, which trackers are fed and which builder answers build_frame. On its first
 * call, visit resolves the keys; then, at each tick, it steps the trackers in a fixed order,
 * updating the pawn-to-hero map before the steps that read it. Damage messages reach the Sinner's
 * Sacrifice tracker through collect_sinners_hit, and finish closes pending drops and broken
 * breakables before the frames are built. Free helpers work out the tracked entity classes and
 * whether the pawn map is needed.
 */
#include "core/datasets/entity_datasets.h"

#include <algorithm>
#include <cassert>

#include "core/datasets/entity_rows.h"

namespace quarn {

namespace {

// Returns true at the first wanted id in the list; an empty list gives false.
bool any_of(const DatasetFlags& wanted, std::initializer_list<DatasetId> ids) {
  for (DatasetId id : ids)
    if (wanted[static_cast<size_t>(id)]) return true;
  return false;
}

}  // namespace

bool is_entity_dataset(DatasetId id) {
  return std::find(kEntityDatasets.begin(), kEntityDatasets.end(), id) != kEntityDatasets.end();
}

// When none of these is wanted, resolve_keys leaves `pawn_hero_key_` empty.
bool needs_pawn_hero_ids(const DatasetFlags& wanted) {
  using D = DatasetId;
  return any_of(wanted, {D::Abilities, D::Kills, D::Damage, D::SinnersSacrifice,
                         D::ActiveModifiers, D::Urn, D::AbilityTicks});
}

std::vector<std::string> entity_tracked_classes(const DatasetFlags& wanted,
                                                const std::vector<std::string>& ability_classes) {
  using D = DatasetId;
  std::vector<std::string> names;
  // The linear search skips names already added, so the result keeps first-seen order:
  // ActiveModifiers alone yields CCitadelGameRulesProxy, CCitadelPlayerPawn,
  // CCitadelPlayerController.
  const auto add = [&](std::initializer_list<const char*> classes) {
    for (const char* name : classes)
      if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  };
  if (any_of(wanted, {D::StreetBrawlTicks, D::Rift, D::ActiveModifiers}))
    add({"CCitadelGameRulesProxy"});
  if (any_of(wanted, {D::SinnersSacrifice, D::ActiveModifiers, D::Urn, D::AbilityTicks}))
    add({"CCitadelPlayerPawn"});
  if (any_of(wanted, {D::AbilityUpgrades, D::StatModifierEvents, D::ActiveModifiers}))
    add({"CCitadelPlayerController"});
  if (any_of(wanted, {D::Objectives}))
    add({"CNPC_Boss_Tier2", "CNPC_Boss_Tier3", "CNPC_BarrackBoss", "CNPC_MidBoss",
         "CCitadel_Destroyable_Building"});
  if (any_of(wanted, {D::Neutrals})) add({"CNPC_TrooperNeutral"});
  if (any_of(wanted, {D::Breakables})) add({"CCitadel_BreakableProp"});
  if (any_of(wanted, {D::SinnersSacrifice}))
    add({"CNPC_Neutral_SinnersSacrifice", "CNPC_Neutral_SinnersSacrifice_Hideout"});
  if (any_of(wanted, {D::Urn})) add({"CCitadelIdolReturnTrigger"});
  if (any_of(wanted, {D::Rift})) add({"CCitadelItemKothSpawner"});
  // Ability serializer names are appended last, and only when AbilityTicks is wanted; otherwise
  // the argument is ignored. Any name already present is skipped.
  if (any_of(wanted, {D::AbilityTicks}))
    for (const std::string& name : ability_classes)
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  return names;
}

EntityDatasets::EntityDatasets(const DatasetFlags& wanted,
                               std::optional<ModifierValueTypeMap> stat_types,
                               size_t street_brawl_ticks_reserve)
    : wanted_(wanted), stat_types_(std::move(stat_types)) {
  // The reservation is made only when the dataset is wanted, so an unwanted dataset allocates
  // nothing.
  if (wants(DatasetId::StreetBrawlTicks)) street_brawl_ticks_.reserve(street_brawl_ticks_reserve);
}

void EntityDatasets::resolve_keys(const ParserState& state) {
  using D = DatasetId;
  // The hero-id field is looked up on the player pawn serializer, and only when some wanted
  // dataset reads the pawn map.
  if (needs_pawn_hero_ids(wanted_))
    pawn_hero_key_ =
        key_in(serializer_named(state, kPlayerPawnClass), "m_CCitadelHeroComponent.m_spawnedHero.m_nHeroID");
  if (wants(D::Objectives)) objective_keys_ = resolve_objective_keys(state);
  if (wants(D::Neutrals)) neutral_keys_ = resolve_neutral_keys(state);
  if (wants(D::Breakables)) breakable_keys_ = resolve_breakable_keys(state);
  if (wants(D::SinnersSacrifice)) sinners_keys_ = resolve_sinners_keys(state);
  if (wants(D::Urn)) urn_keys_ = resolve_urn_keys(state);
  if (wants(D::Rift)) rift_keys_ = resolve_rift_keys(state);
  if (wants(D::StreetBrawlTicks)) street_brawl_keys_ = resolve_street_brawl_keys(state);
  if (wants(D::AbilityUpgrades)) upgrade_keys_ = resolve_ability_upgrade_keys(state);
  if (wants(D::StatModifierEvents)) stat_viewer_keys_ = resolve_stat_viewer_keys(state);
  if (wants(D::ActiveModifiers)) clock_keys_ = resolve_simulation_clock_keys(state);
  // Set after every wanted key set is filled, so visit resolves keys exactly once per object.
  keys_resolved_ = true;
}

void EntityDatasets::visit(const ParserState& state) {
  using D = DatasetId;
  const int32_t tick = visited_tick(state);
  // The Sinner's Sacrifice flush runs before the first-call key resolution, using the tick being
  // visited.
  if (wants(D::SinnersSacrifice)) flush_sinners_pending_drops(sinners_, tick);
  if (!keys_resolved_) resolve_keys(state);
  if (wants(D::StreetBrawlTicks)) sample_street_brawl_state(street_brawl_ticks_, street_brawl_keys_, state);
  if (wants(D::Rift)) track_rift(rift_, rift_keys_, state);
  // Runs on every visit, whatever is wanted, and before active modifiers, ability ticks and urn,
  // which all read `pawns_`.
  update_pawn_hero_ids(pawns_, pawn_scan_done_, pawn_hero_key_, state.entities);
  if (wants(D::AbilityUpgrades)) collect_ability_upgrade_rows(upgrades_, upgrade_keys_, state);
  if (wants(D::Objectives)) collect_objective_rows(objectives_, objective_keys_, state);
  if (wants(D::StatModifierEvents)) {
    // The assert only acts in builds without NDEBUG; the following check keeps release builds from
    // dereferencing an empty map.
    assert(stat_types_ && "stat types loaded");
    if (stat_types_)
      collect_stat_modifier_rows(stat_modifiers_, stat_viewer_keys_, *stat_types_, state);
  }
  if (wants(D::ActiveModifiers))
    collect_active_modifier_rows(active_modifiers_, clock_keys_, state, pawns_);
  if (wants(D::AbilityTicks)) collect_ability_tick_rows(ability_ticks_, state, pawns_);
  if (wants(D::Urn)) {
    track_urn_modifiers(urn_, urn_keys_, state, pawns_);
    track_delivery_triggers(urn_, urn_keys_, state);
  }
  if (wants(D::Neutrals)) collect_neutral_rows(neutrals_, neutral_keys_, state);
  if (wants(D::Breakables)) track_breakables(breakables_, breakable_keys_, state);
  if (wants(D::SinnersSacrifice)) track_sinners_machines(sinners_, sinners_keys_, state);
}

void EntityDatasets::collect_sinners_hit(const ProtoResult<CCitadelUserMessageDamage>& message,
                                         int32_t message_tick, const ParserState& state) {
  if (wants(DatasetId::SinnersSacrifice))
    collect_sinners_hit_row(sinners_, message, message_tick, state, pawns_);
}

// Unwanted datasets are skipped; drops are flushed before the breakable rows are gathered.
void EntityDatasets::finish(const BreakableNames& breakable_names) {
  if (wants(DatasetId::SinnersSacrifice)) flush_sinners_pending_drops(sinners_, std::nullopt);
  if (wants(DatasetId::Breakables)) collect_broken_breakable_rows(breakables_, breakable_names);
}

// Reads only the finished rows, so it is const. Ids outside kEntityDatasets, such as Kills, fall
// to the default case and return a FrameError naming the dataset.
Result<frame::Frame, frame::FrameError> EntityDatasets::build_frame(DatasetId id) const {
  using D = DatasetId;
  switch (id) {
    case D::AbilityUpgrades: return build_ability_upgrades_frame(upgrades_.rows);
    case D::Objectives: return build_objectives_frame(objectives_.rows);
    case D::Neutrals: return build_neutrals_frame(neutrals_.rows);
    case D::Breakables: return build_breakables_frame(breakables_.rows);
    case D::SinnersSacrifice: return build_sinners_frame(sinners_.rows);
    case D::StatModifierEvents: return build_stat_modifier_frame(stat_modifiers_.rows);
    case D::ActiveModifiers: return build_active_modifiers_frame(active_modifiers_.rows);
    case D::AbilityTicks: return build_ability_ticks_frame(ability_ticks_.rows);
    case D::Urn: return build_urn_frame(urn_.rows);
    case D::StreetBrawlTicks: return build_street_brawl_ticks_frame(street_brawl_ticks_);
    case D::Rift: return build_rift_frame(rift_.rows);
    default:
      return make_err(frame::FrameError{"not an entity dataset: " + std::string(dataset_name(id))});
  }
}

}  // namespace quarn
