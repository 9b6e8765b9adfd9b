/*
 * Wraps each entity dataset's field keys, tracking state and frame building in a DatasetCollector,
 * so the loader pass can drive every dataset through the same hooks. Where a collector has keys,
 * resolve_keys fills them from the parser state. visit_entities then feeds the collector's tracker
 * or row store from the state of each visited tick, and build_frame turns the gathered rows into
 * the dataset's frame. A few collectors also use begin_visit, on_damage or finish_pass, and
 * several read the pass's shared pawn-to-hero map or host inputs through `view.shared`. Every
 * factory at the end ignores the wanted set and returns a fresh collector.
 */
#include "core/datasets/entity_collectors.h"

#include <algorithm>
#include <cassert>
#include <optional>

#include "core/datasets/ability_datasets.h"
#include "core/datasets/breakable_datasets.h"
#include "core/datasets/modifier_datasets.h"
#include "core/datasets/objective_datasets.h"
#include "core/datasets/rift_datasets.h"
#include "core/datasets/urn_dataset.h"

namespace quarn {

namespace {

// Keeps its own resolved keys and the row store that sample_street_brawl_state appends to on each
// visit; build_frame hands the whole store to the frame builder.
class StreetBrawlTicksCollector final : public DatasetCollector {
 public:
  // One row per visited tick: room for the whole demo at once.
  void begin_visit(const TickView& view) override {
    // The flag limits the reservation to the first begin_visit; every later call returns here
    // without touching the rows.
    if (reserved_) return;
    reserved_ = true;
    // A negative tick count is clamped to zero before the cast, so it cannot wrap to a huge
    // size_t: -1 reserves 0 rows and 5000 reserves 5000.
    rows_.reserve(static_cast<size_t>(std::max(view.shared.inputs.total_ticks, 0)));
  }
  void resolve_keys(const ParserState& state) override { keys_ = resolve_street_brawl_keys(state); }
  void visit_entities(const TickView& view) override {
    sample_street_brawl_state(rows_, keys_, view.state);
  }
  Result<frame::Frame, LoadFailure> build_frame(DatasetId, const PassShared&) override {
    return build_street_brawl_ticks_frame(rows_);
  }

 private:
  StreetBrawlKeys keys_;
  StreetBrawlTickRows rows_;
  bool reserved_ = false;
};

// The tracker keeps rift state from one tick to the next; only its finished rows reach the frame
// builder.
class RiftCollector final : public DatasetCollector {
 public:
  void resolve_keys(const ParserState& state) override { keys_ = resolve_rift_keys(state); }
  void visit_entities(const TickView& view) override { track_rift(tracker_, keys_, view.state); }
  Result<frame::Frame, LoadFailure> build_frame(DatasetId, const PassShared&) override {
    return build_rift_frame(tracker_.rows);
  }

 private:
  RiftKeys keys_;
  RiftTracker tracker_;
};

class AbilityUpgradesCollector final : public DatasetCollector {
 public:
  void resolve_keys(const ParserState& state) override {
    keys_ = resolve_ability_upgrade_keys(state);
  }
  void visit_entities(const TickView& view) override {
    collect_ability_upgrade_rows(tracker_, keys_, view.state);
  }
  Result<frame::Frame, LoadFailure> build_frame(DatasetId, const PassShared&) override {
    return build_ability_upgrades_frame(tracker_.rows);
  }

 private:
  AbilityUpgradeKeys keys_;
  AbilityUpgradeTracker tracker_;
};

class ObjectivesCollector final : public DatasetCollector {
 public:
  void resolve_keys(const ParserState& state) override { keys_ = resolve_objective_keys(state); }
  void visit_entities(const TickView& view) override {
    collect_objective_rows(tracker_, keys_, view.state);
  }
  Result<frame::Frame, LoadFailure> build_frame(DatasetId, const PassShared&) override {
    return build_objectives_frame(tracker_.rows);
  }

 private:
  ObjectiveKeys keys_;
  ObjectiveTracker tracker_;
};

// The value-type map comes from the host inputs and is needed to turn stat-viewer fields into
// rows.
class StatModifierCollector final : public DatasetCollector {
 public:
  void resolve_keys(const ParserState& state) override { keys_ = resolve_stat_viewer_keys(state); }
  void visit_entities(const TickView& view) override {
    // The loader reads the catalog before any pass that wants this dataset.
    const std::optional<ModifierValueTypeMap>& types = view.shared.inputs.modifier_value_types;
    // The assert only acts in builds without NDEBUG; the check on the next line still guards
    // release builds, where a missing map means no rows for that tick.
    assert(types && "stat types loaded");
    if (types) collect_stat_modifier_rows(tracker_, keys_, *types, view.state);
  }
  Result<frame::Frame, LoadFailure> build_frame(DatasetId, const PassShared&) override {
    return build_stat_modifier_frame(tracker_.rows);
  }

 private:
  StatViewerKeys keys_;
  StatModifierTracker tracker_;
};

class ActiveModifiersCollector final : public DatasetCollector {
 public:
  void resolve_keys(const ParserState& state) override {
    // The clock is built from the resolved keys, so it lives in an optional until this hook runs;
    // a second call replaces the earlier clock.
    clock_.emplace(resolve_simulation_clock_keys(state));
  }
  // Visited at every tick, so the clock follows the slots through the entity events.
  void visit_entities(const TickView& view) override {
    // `clock_` is dereferenced without a check, so resolve_keys must run before the first
    // visit_entities. The current time and the pawn-to-hero map go to the tracker with the state.
    collect_active_modifier_rows(tracker_, clock_->now(view.state), view.state,
                                 view.shared.pawn_hero_ids);
  }
  Result<frame::Frame, LoadFailure> build_frame(DatasetId, const PassShared&) override {
    return build_active_modifiers_frame(tracker_.rows);
  }

 private:
  std::optional<SimulationClock> clock_;
  ActiveModifierTracker tracker_;
};

// Has no keys to resolve: each visit hands the parser state and the pass's pawn-to-hero map
// straight to the tracker.
class AbilityTicksCollector final : public DatasetCollector {
 public:
  void visit_entities(const TickView& view) override {
    collect_ability_tick_rows(tracker_, view.state, view.shared.pawn_hero_ids);
  }
  Result<frame::Frame, LoadFailure> build_frame(DatasetId, const PassShared&) override {
    return build_ability_ticks_frame(tracker_.rows);
  }

 private:
  AbilityTickTracker tracker_;
};

class UrnCollector final : public DatasetCollector {
 public:
  void resolve_keys(const ParserState& state) override { keys_ = resolve_urn_keys(state); }
  void visit_entities(const TickView& view) override {
    // Both calls write into the one tracker: the first follows urn modifiers on pawns through the
    // pawn-to-hero map, the second the delivery triggers.
    track_urn_modifiers(tracker_, keys_, view.state, view.shared.pawn_hero_ids);
    track_delivery_triggers(tracker_, keys_, view.state);
  }
  Result<frame::Frame, LoadFailure> build_frame(DatasetId, const PassShared&) override {
    return build_urn_frame(tracker_.rows);
  }

 private:
  UrnKeys keys_;
  UrnTracker tracker_;
};

class NeutralsCollector final : public DatasetCollector {
 public:
  void resolve_keys(const ParserState& state) override { keys_ = resolve_neutral_keys(state); }
  void visit_entities(const TickView& view) override {
    collect_neutral_rows(tracker_, keys_, view.state);
  }
  Result<frame::Frame, LoadFailure> build_frame(DatasetId, const PassShared&) override {
    return build_neutrals_frame(tracker_.rows);
  }

 private:
  NeutralKeys keys_;
  NeutralTracker tracker_;
};

class BreakablesCollector final : public DatasetCollector {
 public:
  void resolve_keys(const ParserState& state) override { keys_ = resolve_breakable_keys(state); }
  void visit_entities(const TickView& view) override {
    track_breakables(tracker_, keys_, view.state);
  }
  std::optional<LoadFailure> finish_pass(const PassShared& shared) override {
    // Rows for broken breakables are added only here, once, from the state tracked over the whole
    // pass and the host's breakable names.
    collect_broken_breakable_rows(tracker_, shared.inputs.breakable_names);
    return std::nullopt;
  }
  Result<frame::Frame, LoadFailure> build_frame(DatasetId, const PassShared&) override {
    return build_breakables_frame(tracker_.rows);
  }

 private:
  BreakableKeys keys_;
  BreakableTracker tracker_;
};

class SinnersCollector final : public DatasetCollector {
 public:
  void begin_visit(const TickView& view) override {
    // Drops still pending from earlier ticks are flushed against the tick now being visited,
    // before this tick's entities or Damage messages are seen.
    flush_sinners_pending_drops(tracker_, view.tick);
  }
  void resolve_keys(const ParserState& state) override { keys_ = resolve_sinners_keys(state); }
  void visit_entities(const TickView& view) override {
    track_sinners_machines(tracker_, keys_, view.state);
  }
  void on_damage(const ProtoResult<CCitadelUserMessageDamage>& decoded, int32_t tick,
                 const TickView& view) override {
    // Each decoded Damage message arrives with its own tick, and the pawn-to-hero map lets the
    // tracker attribute the hit.
    collect_sinners_hit_row(tracker_, decoded, tick, view.state, view.shared.pawn_hero_ids);
  }
  std::optional<LoadFailure> finish_pass(const PassShared&) override {
    // An empty tick flushes every drop still pending after the last visit.
    flush_sinners_pending_drops(tracker_, std::nullopt);
    // A Damage decode failure recorded by the tracker turns the whole pass into a DemoMessage
    // failure, for example "Failed to decode Damage event: " followed by the tracker's text.
    if (tracker_.damage_decode_failure)
      return LoadFailure{LoadFailure::Kind::DemoMessage,
                         "Failed to decode Damage event: " + *tracker_.damage_decode_failure};
    return std::nullopt;
  }
  Result<frame::Frame, LoadFailure> build_frame(DatasetId, const PassShared&) override {
    return build_sinners_frame(tracker_.rows);
  }

 private:
  SinnersKeys keys_;
  SinnersTracker tracker_;
};

// The wanted set is unused: each collector builds the same way whatever else is wanted.
template <class Collector>
std::unique_ptr<DatasetCollector> make(const WantedDatasets&) {
  return std::make_unique<Collector>();
}

}  // namespace

// Named wrappers over make, so each dataset row can point at its own factory.
std::unique_ptr<DatasetCollector> make_street_brawl_ticks_collector(const WantedDatasets& w) {
  return make<StreetBrawlTicksCollector>(w);
}
std::unique_ptr<DatasetCollector> make_rift_collector(const WantedDatasets& w) {
  return make<RiftCollector>(w);
}
std::unique_ptr<DatasetCollector> make_ability_upgrades_collector(const WantedDatasets& w) {
  return make<AbilityUpgradesCollector>(w);
}
std::unique_ptr<DatasetCollector> make_objectives_collector(const WantedDatasets& w) {
  return make<ObjectivesCollector>(w);
}
std::unique_ptr<DatasetCollector> make_stat_modifier_collector(const WantedDatasets& w) {
  return make<StatModifierCollector>(w);
}
std::unique_ptr<DatasetCollector> make_active_modifiers_collector(const WantedDatasets& w) {
  return make<ActiveModifiersCollector>(w);
}
std::unique_ptr<DatasetCollector> make_ability_ticks_collector(const WantedDatasets& w) {
  return make<AbilityTicksCollector>(w);
}
std::unique_ptr<DatasetCollector> make_urn_collector(const WantedDatasets& w) {
  return make<UrnCollector>(w);
}
std::unique_ptr<DatasetCollector> make_neutrals_collector(const WantedDatasets& w) {
  return make<NeutralsCollector>(w);
}
std::unique_ptr<DatasetCollector> make_breakables_collector(const WantedDatasets& w) {
  return make<BreakablesCollector>(w);
}
std::unique_ptr<DatasetCollector> make_sinners_collector(const WantedDatasets& w) {
  return make<SinnersCollector>(w);
}

}  // namespace quarn
