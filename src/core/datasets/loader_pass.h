// The loader pass: one filtered replay that serves every wanted event and entity dataset. At each
// finished tick it visits the tracked entities (and, in the event pass, the tick's user
// messages) and every wanted dataset appends its rows; after the pass each dataset builds its
// frame.
//
// How a dataset joins the pass (the extension seam):
//   1. Write a `DatasetCollector` subclass in its own file under src/core/datasets/: its field
//      keys (resolved once, at the first visit), its per-pass state and row buffers, the hooks it
//      needs, and `build_frame` for every id it serves.
//   2. Add one row to `kCollectors` in dataset_collectors.cpp: its step (the place in the visit
//      order), the ids it serves and its factory. A collector exists in a pass when one of its
//      ids is wanted; the hooks check `shared.wanted` where one collector serves several ids.
//   3. Nothing else: the tracked classes, the message filter and the frame order already list
//      every dataset. An id without a collector is refused as "cannot be loaded by this build".
// Per visit: `begin_visit` of every collector (pending work of an earlier tick), key resolution
// on the first visit, `visit_entities` of the collectors in step order with the pawn-to-hero map
// brought up to date at step `kPawnHeroStep`, then the tick's messages in collection order.
// Snapshot datasets (player_ticks, world_ticks, troopers) never come here: they take the
// keyframe-segmented snapshot pass, which the loader calls before this one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/catalog/modifier_value_types.h"
#include "core/datasets/wanted_datasets.h"
#include "core/frame/frame.h"
#include "core/match/match_outcome.h"
#include "core/playback/playback_session.h"
#include "demo_format/proto/collected_messages.h"
#include "demo_format/proto/user_messages.h"

namespace quarn {

// A failure of a dataset after its pass, with the exception it is raised as.
struct LoadFailure {
  enum class Kind : uint8_t {
    InvalidDemo,  // a frame the column tables refuse
    DemoMessage,  // a recorded message that kills or damage cannot do without
  };
  Kind kind;
  std::string message;
};

// "Failed to create DataFrame: " and the column tables' reason.
LoadFailure dataframe_build_error(const frame::FrameError& error);

// Frame::make with the failure as the loader reports it.
Result<frame::Frame, LoadFailure> make_dataset_frame(std::vector<frame::NamedColumn> columns);

// What the host package supplies before the pass, each only when its dataset is wanted.
struct LoaderInputs {
  int32_t total_ticks = 0;  // the Demo's, for datasets that reserve a row per tick
  std::optional<std::string> game_directory;                 // item_purchases
  std::optional<int32_t> header_build;                       // item_purchases
  std::optional<ModifierValueTypeMap> modifier_value_types;  // stat_modifier_events
  std::map<uint32_t, std::string> breakable_names;           // breakables
};

// Entity index of a player pawn to the last non-zero hero id the pass saw on it. Entries are
// never removed: a pawn keeps its hero id after it is deleted.
class PawnHeroIds {
 public:
  std::optional<int64_t> find(int64_t index) const {
    if (index < 0 || static_cast<uint64_t>(index) >= ids_.size()) return {};
    const int64_t id = ids_[static_cast<size_t>(index)];
    return id != 0 ? std::optional<int64_t>(id) : std::nullopt;
  }
  void set(uint32_t index, int64_t hero_id);  // hero_id is not 0
  // Entity indices with an entry, ascending.
  template <class F>
  void for_each(F&& f) const {
    for (size_t i = 0; i < ids_.size(); ++i)
      if (ids_[i] != 0) f(static_cast<int32_t>(i), ids_[i]);
  }

 private:
  std::vector<int64_t> ids_;  // position = entity index; 0 = no entry
};

// The part of the pass state that every collector may read.
struct PassShared {
  WantedDatasets wanted;
  LoaderInputs inputs;
  PawnHeroIds pawn_hero_ids;
  std::optional<FieldKey> pawn_hero_key;  // resolve_pawn_hero_key
};

// What a collector sees at one visit: the state at the end of `tick`.
struct TickView {
  const ParserState& state;  // entities, changed_entities, entity events, string tables
  int32_t tick;
  const PassShared& shared;
};

inline constexpr int kPawnHeroStep = 5;

class DatasetCollector {
 public:
  virtual ~DatasetCollector() = default;
  // Before anything else of every visit.
  virtual void begin_visit(const TickView& view) {}
  // Once, at the first visit: field keys from the signon serializers.
  virtual void resolve_keys(const ParserState& state) {}
  // The collector's entity step, at its place in the step order.
  virtual void visit_entities(const TickView& view) {}
  // One collected user message of the tick (never Damage, game over or banned heroes).
  virtual void on_message(const CollectedMessage& message, const TickView& view) {}
  // One Damage message, decoded once for every collector that reads it.
  virtual void on_damage(const ProtoResult<CCitadelUserMessageDamage>& decoded, int32_t tick,
                         const TickView& view) {}
  // After the last visit, before any frame is built; a failure fails the whole load.
  virtual std::optional<LoadFailure> finish_pass(const PassShared& shared) { return {}; }
  // The frame of one of the collector's ids; called at most once per id, after finish_pass.
  virtual Result<frame::Frame, LoadFailure> build_frame(DatasetId id, const PassShared& shared) = 0;
};

// One row of the collector table.
struct CollectorEntry {
  int step;
  std::span<const DatasetId> datasets;
  bool reads_damage;  // on_damage is called on it
  std::unique_ptr<DatasetCollector> (*make)(const WantedDatasets& wanted);
};

// The collector table in step order (dataset_collectors.cpp).
std::span<const CollectorEntry> collector_table();

// True when a collector of this build serves the id.
bool has_collector(DatasetId id);

// The event and entity datasets in the order their frames are built and cached.
std::span<const DatasetId> frame_order();

class LoaderPass {
 public:
  // `wanted` must list only event/entity ids that have collectors.
  LoaderPass(WantedDatasets wanted, LoaderInputs inputs, bool capture_outcome);

  bool event_pass() const { return event_pass_; }
  const WantedDatasets& wanted() const { return shared_.wanted; }

  // The visitor: the session's state at the end of one tick and, in the event pass, the user
  // messages collected during it. Never fails.
  void visit(const ParserState& state, std::span<const CollectedMessage> messages);

  std::optional<LoadFailure> finish();
  Result<frame::Frame, LoadFailure> build_frame(DatasetId id);
  // The match outcome of the pass's game-over and banned-heroes messages, when it captures them.
  const MatchOutcome& outcome() const { return outcome_; }

 private:
  void resolve_keys(const ParserState& state);
  void update_pawn_hero_ids(const ParserState& state);
  void dispatch_message(const CollectedMessage& message, const TickView& view);

  PassShared shared_;
  struct Member {
    const CollectorEntry* entry;
    std::unique_ptr<DatasetCollector> collector;
  };
  std::vector<Member> members_;  // step order
  MatchOutcome outcome_;
  bool event_pass_ = false;
  bool capture_outcome_ = false;
  bool keys_resolved_ = false;
  bool pawn_scan_done_ = false;
  bool pawn_ids_wanted_ = false;
  bool any_damage_reader_ = false;
};

// Replays the whole demo from the first command after the signon, calling the pass's visitor at
// every finished tick. Only the classes in `tracked` are decoded; the event pass collects the
// types of `message_filter` and the entity pass no user message. A stop asked through
// `interrupt` ends the pass with DemoParseError::interrupted(), the pass's frames unbuilt.
Status<DemoParseError> run_loader_pass(PlaybackSession& session, LoaderPass& pass,
                                       std::span<const std::string> tracked,
                                       std::span<const uint32_t> message_filter,
                                       PassInterrupt* interrupt = nullptr);

}  // namespace quarn
