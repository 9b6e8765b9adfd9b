/*
 * Plans and runs the loading of dataset frames into the session's per-dataset cache slots.
 * plan_dataset_load rejects street-brawl ids on other game modes, notes which slots are already
 * filled and derives the wanted set and the host inputs it needs. run_dataset_load then fills the
 * snapshot datasets through the snapshot pass, and the rest through one replay that drives a
 * LoaderPass. Frames are stored one at a time, so a failure part way leaves the earlier slots
 * filled and a later load retries only the empty ones. ensure_datasets_loaded chains planning and
 * running for callers that supply no host data.
 */
#include "core/session/dataset_loader.h"

#include <algorithm>
#include <utility>

#include "core/datasets/ability_datasets.h"
#include "core/datasets/loader_pass.h"
#include "core/demo/file_info.h"
#include "core/snapshots/snapshot_pass.h"

namespace quarn {

namespace {

// Fills the empty slots of the wanted snapshot datasets with one pass over every tick; nothing
// changes when the pass fails.
Status<SessionError> load_snapshot_datasets(DemoSession& session, const WantedDatasets& wanted,
                                            PassInterrupt* interrupt) {
  // Only an empty slot counts, so a dataset that is already cached is never rebuilt even when it
  // is wanted.
  const auto empty_and_wanted = [&](DatasetId id) {
    return wanted.has(id) && !session.datasets[dataset_index(id)];
  };
  const SnapshotDatasets snapshots{empty_and_wanted(DatasetId::PlayerTicks),
                                   empty_and_wanted(DatasetId::WorldTicks),
                                   empty_and_wanted(DatasetId::Troopers)};
  // With no snapshot dataset to build, the tick pass is skipped entirely.
  if (!snapshots.player_ticks && !snapshots.world_ticks && !snapshots.troopers) return {};
  SnapshotSource source{session.buffer(), session.playback, session.barriers};
  auto pass = run_snapshot_pass(source, snapshots, ALL_TICKS, tick_segment_count(), interrupt);
  // The error returns before any store, so a failed pass leaves the session unchanged.
  if (!pass.ok()) return make_err(std::move(pass).error());
  SegmentFrames& frames = pass.value();
  // A dataset whose frame came back empty keeps its slot as it was.
  const auto store = [&](DatasetId id, std::optional<frame::Frame>& frame) {
    if (frame) session.datasets[dataset_index(id)] = std::move(*frame);
  };
  store(DatasetId::PlayerTicks, frames.player_ticks);
  store(DatasetId::WorldTicks, frames.world_ticks);
  store(DatasetId::Troopers, frames.troopers);
  return {};
}

// Serializer names of the prepared playback that contain "Ability", sorted; none when the
// playback cannot be prepared (the pass asks again and reports the failure).
std::vector<std::string> ability_classes(const DemoSession& session, const WantedDatasets& wanted) {
  // Preparing the playback is skipped when no wanted dataset needs ability classes.
  if (!needs_ability_classes(wanted)) return {};
  auto prepared = session.playback.get(session.buffer());
  // The failure is swallowed here; replay prepares the playback again and returns the error.
  if (!prepared) return {};
  return ability_class_names((*prepared)->parser_state.serializers);
}

Status<DemoParseError> replay(const DemoSession& session, LoaderPass& pass,
                              std::span<const std::string> tracked,
                              std::span<const uint32_t> message_filter, PassInterrupt* interrupt) {
  // A failure at any of these three steps returns a DemoParseError before the loader pass sees a
  // single message.
  const DemoReader reader = QUARN_TRY(open_demo(session.buffer()));
  auto prepared = QUARN_TRY(session.playback.get(session.buffer()));
  PlaybackSession playback = QUARN_TRY(session_from_prepared(std::move(prepared), reader));
  return run_loader_pass(playback, pass, tracked, message_filter, interrupt);
}

}  // namespace

SessionResult<LoadPlan> plan_dataset_load(const DemoSession& session,
                                          std::span<const DatasetId> ids) {
  // This check runs first, so one street-brawl id fails the whole request, including ids that are
  // already cached.
  for (DatasetId id : ids)
    if (is_street_brawl_dataset(id) && session.facts.game_mode != 4)
      return make_err(SessionError(
          SessionError::Kind::NotStreetBrawl,
          "Street brawl datasets are only available for street brawl demos (game_mode=4)"));
  // The filled slots go to wanted_datasets so that cached datasets drop out of the wanted set.
  std::array<bool, kDatasetCount> cached{};
  for (size_t i = 0; i < kDatasetCount; ++i) cached[i] = session.datasets[i].has_value();
  LoadPlan plan;
  // requested keeps the ids as given, apart from wanted, so run_dataset_load can tell a requested
  // dataset's failure from that of a dataset that only came along.
  for (DatasetId id : ids) plan.requested.set(id);
  plan.wanted = wanted_datasets(ids, cached);
  // Both flags come from wanted, not the ids, so a request that is fully cached asks the host for
  // nothing.
  plan.breakable_names = needs_host_input(plan.wanted, HostInput::BreakableNames);
  plan.modifier_value_types = needs_host_input(plan.wanted, HostInput::ModifierValueTypes);
  return plan;
}

Status<SessionError> run_dataset_load(DemoSession& session, const LoadPlan& plan,
                                      HostInputs inputs, PassInterrupt* interrupt) {
  // A copy, because the snapshot ids are cleared from it below.
  WantedDatasets wanted = plan.wanted;
  if (!wanted.any()) return {};
  // Snapshot datasets load first; a failure there stops the load before the replay.
  QUARN_TRY(load_snapshot_datasets(session, wanted, interrupt));
  if (!any_loader_dataset(wanted)) return {};
  // The snapshot ids are dropped, stored or not, so the loader pass never tries to build them.
  for (const DatasetSpec& spec : dataset_table())
    if (spec.road == DatasetRoad::Snapshot) wanted.set(spec.id, false);

  LoaderInputs pass_inputs;
  pass_inputs.total_ticks = session.facts.total_ticks;
  pass_inputs.breakable_names = std::move(inputs.breakable_names);
  pass_inputs.modifier_value_types = std::move(inputs.modifier_value_types);
  // The file header is read only when a wanted dataset needs its game directory or build number.
  if (needs_file_header(wanted)) {
    CDemoFileHeader header = QUARN_TRY(read_file_header(session.buffer()));
    pass_inputs.game_directory = std::move(header.game_directory);
    pass_inputs.header_build = header.build_num;
  }
  const std::vector<uint32_t> filter = user_message_filter(wanted, session.outcome.has_value());
  const std::vector<std::string> tracked = tracked_class_names(wanted, ability_classes(session, wanted));

  // The last argument makes the pass also collect the match outcome only while the session has
  // none.
  LoaderPass pass(wanted, std::move(pass_inputs), !session.outcome);
  QUARN_TRY(replay(session, pass, tracked, filter, interrupt));
  // A pass-wide failure from finish returns before any frame of this pass is cached.
  if (auto failure = pass.finish()) return make_err(SessionError::load_failure(std::move(*failure)));
  // An outcome already in the session is kept; only the first event pass fills it.
  if (pass.event_pass() && !session.outcome) session.outcome = pass.outcome();
  // Each frame is cached as soon as it is built, in frame_order, so an error on a requested id
  // keeps the frames stored before it.
  for (DatasetId id : frame_order()) {
    if (!wanted.has(id)) continue;
    auto frame = pass.build_frame(id);
    if (!frame) {
      // A dataset that only came along with a requested one (kills with abilities) keeps its
      // failure to itself: it stays uncached and fails when it is asked for, while the others,
      // built from other messages, still load.
      if (!plan.requested.has(id)) continue;
      return make_err(SessionError::load_failure(std::move(frame).error()));
    }
    session.datasets[dataset_index(id)] = std::move(frame).value();
  }
  return {};
}

Status<SessionError> ensure_datasets_loaded(DemoSession& session, std::span<const DatasetId> ids,
                                            HostInputs inputs, PassInterrupt* interrupt) {
  const LoadPlan plan = QUARN_TRY(plan_dataset_load(session, ids));
  // A plan that needs the modifier value types cannot run without them, so this is refused before
  // any pass starts.
  if (plan.modifier_value_types && !inputs.modifier_value_types)
    return make_err(SessionError(SessionError::Kind::Inconsistent,
                                 "the load needs the catalog's modifier value types"));
  return run_dataset_load(session, plan, std::move(inputs), interrupt);
}

SessionResult<frame::Frame> take_cached_dataset(const DemoSession& session, DatasetId id) {
  const auto& slot = session.datasets[dataset_index(id)];
  if (!slot)
    return make_err(SessionError(SessionError::Kind::Inconsistent,
                                 "dataset '" + std::string(dataset_name(id)) +
                                     "' was not cached after loading"));
  // Returns a copy; the slot stays filled.
  return *slot;
}

SessionResult<DatasetId> parse_dataset_name(std::string_view name) {
  if (auto id = dataset_by_name(name)) return *id;
  return make_err(SessionError(SessionError::Kind::Request, unknown_dataset_message(name)));
}

}  // namespace quarn
