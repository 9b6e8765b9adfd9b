// The loader pass: one filtered replay that serves every wanted event and entity dataset. At each
// finished tick it visits the tracked entities (and, in the event pass, the tick's user
// messages) and every wanted dataset's collector (dataset_collector.h) appends its rows; after
// the pass each dataset builds its frame. Which collectors run, in which order, what the pass
// collects and decodes for them: their rows in the dataset table say.
// Snapshot datasets (player_ticks, world_ticks, troopers) never come here: they take the
// keyframe-segmented snapshot pass.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/datasets/dataset_collector.h"
#include "core/datasets/dataset_table.h"
#include "core/frame/frame.h"
#include "core/match/match_outcome.h"
#include "core/playback/playback_session.h"
#include "demo_format/proto/collected_messages.h"
#include "demo_format/proto/user_messages.h"

namespace quarn {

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
    CollectorFactory factory;  // identifies the collector among the table's rows
    int step;
    bool reads_damage;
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
