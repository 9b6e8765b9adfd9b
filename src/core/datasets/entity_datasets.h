// The entity datasets' share of a loader pass: objectives, neutrals, breakables, Sinner's
// Sacrifice, urn, rift, street-brawl ticks, ability upgrades and cooldowns, stat-modifier events
// and active modifiers. The loader makes one per pass with the wanted datasets, calls `visit` at
// every tick change (before it dispatches the tick's user messages), hands each Damage message to
// `collect_sinners_hit`, calls `finish` after the last visit and then builds the frames.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/catalog/modifier_value_types.h"
#include "core/datasets/ability_datasets.h"
#include "core/datasets/breakable_datasets.h"
#include "core/datasets/dataset_id.h"
#include "core/datasets/modifier_datasets.h"
#include "core/datasets/objective_datasets.h"
#include "core/datasets/pawn_hero_ids.h"
#include "core/datasets/rift_datasets.h"
#include "core/datasets/urn_dataset.h"
#include "core/frame/frame.h"
#include "core/players/player_lookups.h"
#include "demo_format/entity/parser_state.h"

namespace quarn {

using DatasetFlags = std::array<bool, kDatasetCount>;

// The datasets built here, in the loader's frame order.
inline constexpr std::array<DatasetId, 11> kEntityDatasets = {
    DatasetId::AbilityUpgrades,  DatasetId::Objectives,         DatasetId::Neutrals,
    DatasetId::Breakables,       DatasetId::SinnersSacrifice,   DatasetId::StatModifierEvents,
    DatasetId::ActiveModifiers,  DatasetId::AbilityTicks,       DatasetId::Urn,
    DatasetId::StreetBrawlTicks, DatasetId::Rift};

bool is_entity_dataset(DatasetId id);

// The classes whose entities these datasets read, in a fixed order without repeats.
// `ability_classes` are the ability serializer names (ability_class_names) when ability_ticks is
// wanted.
std::vector<std::string> entity_tracked_classes(const DatasetFlags& wanted,
                                                const std::vector<std::string>& ability_classes);

// True when the wanted datasets read the pawn-to-hero map (the loader's message datasets count).
bool needs_pawn_hero_ids(const DatasetFlags& wanted);

class EntityDatasets {
 public:
  // `stat_types` must be given when stat_modifier_events is wanted.
  EntityDatasets(const DatasetFlags& wanted, std::optional<ModifierValueTypeMap> stat_types,
                 size_t street_brawl_ticks_reserve = 0);

  bool wants(DatasetId id) const { return wanted_[static_cast<size_t>(id)]; }

  // Every entity step of one tick, in the pass's fixed order; the session's tick is the finished
  // tick. The first call resolves the field keys.
  void visit(const ParserState& state);

  // One Damage message of the visited tick, after `visit` (does nothing unless
  // sinners_sacrifice is wanted).
  void collect_sinners_hit(const ProtoResult<CCitadelUserMessageDamage>& message,
                           int32_t message_tick, const ParserState& state);

  // After the last visit: pending Sinner's Sacrifice drops, then the broken breakables.
  void finish(const BreakableNames& breakable_names);

  // The text of the first Damage message that failed to decode for Sinner's Sacrifice.
  const std::optional<std::string>& sinners_damage_failure() const {
    return sinners_.damage_decode_failure;
  }

  const PawnHeroIds& pawns() const { return pawns_; }

  // The frame of a wanted dataset of kEntityDatasets; refusals carry the loader's text.
  Result<frame::Frame, frame::FrameError> build_frame(DatasetId id) const;

 private:
  void resolve_keys(const ParserState& state);

  DatasetFlags wanted_{};
  std::optional<ModifierValueTypeMap> stat_types_;
  bool keys_resolved_ = false;
  bool pawn_scan_done_ = false;
  std::optional<FieldKey> pawn_hero_key_;
  PawnHeroIds pawns_;

  ObjectiveKeys objective_keys_;
  NeutralKeys neutral_keys_;
  BreakableKeys breakable_keys_;
  SinnersKeys sinners_keys_;
  UrnKeys urn_keys_;
  RiftKeys rift_keys_;
  StreetBrawlKeys street_brawl_keys_;
  AbilityUpgradeKeys upgrade_keys_;
  StatViewerKeys stat_viewer_keys_;
  SimulationClockKeys clock_keys_;

  ObjectiveTracker objectives_;
  NeutralTracker neutrals_;
  BreakableTracker breakables_;
  SinnersTracker sinners_;
  UrnTracker urn_;
  RiftTracker rift_;
  StreetBrawlTickRows street_brawl_ticks_;
  AbilityUpgradeTracker upgrades_;
  AbilityTickTracker ability_ticks_;
  StatModifierTracker stat_modifiers_;
  ActiveModifierTracker active_modifiers_;
};

}  // namespace quarn
