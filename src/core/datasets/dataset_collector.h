// What a dataset brings to the loader pass: a collector that keeps the dataset's field keys,
// tracking state and row buffers through one replay, and builds its frame after it. The pass
// (loader_pass.h) calls the hooks; the dataset table (dataset_table.h) says which collector
// serves which dataset and where it stands in the visit order.
//
// Per visit: `begin_visit` of every collector (pending work of an earlier tick), key resolution
// on the first visit, `visit_entities` of the collectors in step order with the pawn-to-hero map
// brought up to date at step `kPawnHeroStep`, then the tick's messages in collection order.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/catalog/modifier_value_types.h"
#include "core/datasets/dataset_id.h"
#include "core/frame/frame.h"
#include "demo_format/entity/parser_state.h"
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

// What the pass is given besides the replay, each only when its dataset is wanted.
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

// Steps up to this one see the pawn-to-hero map of the previous tick, later steps this tick's.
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

// Makes a collector for one pass; one factory may serve several datasets.
using CollectorFactory = std::unique_ptr<DatasetCollector> (*)(const WantedDatasets& wanted);

}  // namespace quarn
