/*
 * Validates a snapshot request into a plan, then gathers the ticks it names and picks how to
 * sample them. Event ticks come from cached dataset frames, from a dataset load the plan asked
 * for, or from one entity-free scan of recorded user messages. Explicit ticks and a stride over
 * the recorded playback ticks are merged in, sorted and deduplicated. plan_snapshots must run
 * before take_snapshots, which trusts the plan's stride, wanted datasets and event load. The
 * result comes from a few direct seeks, a window pass or a pass over a tick set.
 */
#include "core/session/tick_snapshots.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "core/demo/packet_scan.h"
#include "core/snapshots/position_pass.h"
#include "core/snapshots/snapshot_request.h"
#include "core/snapshots/tick_segments.h"
#include "demo_format/proto/user_messages.h"

namespace quarn {

namespace {

// Every failure caused by the values of a request carries the Request kind.
SessionError request_error(std::string text) {
  return {SessionError::Kind::Request, std::move(text)};
}

// The message type whose ticks are the dataset's ticks, for the event datasets that have one.
std::optional<uint32_t> event_message_type(DatasetId id) {
  const DatasetSpec& spec = dataset_spec(id);
  // Only a spec with message_ticks takes its ticks from messages, and then from its first listed
  // message type.
  if (!spec.message_ticks) return std::nullopt;
  return spec.messages[0];
}

// The non-null ticks of a cached event frame; `loaded` picks the wording of the failure.
Status<SessionError> add_frame_ticks(const DemoSession& session, DatasetId id, bool loaded,
                                     std::vector<int32_t>& ticks) {
  const auto& slot = session.datasets[dataset_index(id)];
  const std::string name(dataset_name(id));
  if (!slot)
    return make_err(request_error("snapshots(events=): '" + name +
                                  "' is not an event dataset with a tick column"));
  const frame::Column* column = slot->find("tick");
  if (!column || column->type != frame::DataType::Int32)
    return make_err(request_error("snapshots(events=): '" + name +
                                  (loaded ? "' has no i32 `tick` column" : "' has no i32 tick column")));
  // Null ticks are skipped, so a frame of 5 rows with 2 null ticks adds 3 ticks; duplicates stay
  // until sorted_distinct runs.
  for (int64_t row = 0; row < column->length; ++row)
    if (column->is_valid(row)) ticks.push_back(column->value<int32_t>(row));
  return {};
}

// The ticks of the user messages of the missing event datasets, from one scan without entities.
Status<SessionError> add_message_ticks(const DemoSession& session,
                                       const std::vector<DatasetId>& missing,
                                       std::vector<int32_t>& ticks) {
  WantedMessageTypes types;
  // The dereference holds because the plan asks for a loader whenever an uncached event lacks a
  // message type, so every dataset still missing here has one.
  for (DatasetId id : missing) types.insert(*event_message_type(id));
  // One scan gathers the messages of all missing datasets together, so their ticks interleave;
  // order does not matter because the caller sorts them.
  const auto collected = QUARN_TRY(scan_packet_messages(session.buffer(), types));
  for (const CollectedMessage& message : collected) {
    const std::span<const uint8_t> body(message.body.data(), message.body.size());
    bool decoded = false;
    // Only decodable messages count as events. An undecodable Damage or HeroKilled fails the whole
    // request with the Message kind, the other four types are skipped silently when they fail, and
    // any other type adds no tick.
    switch (message.msg_type) {
      case k_EUserMsg_Damage: {
        auto damage = decode_damage_msg(body);
        if (!damage)
          return make_err(SessionError(SessionError::Kind::Message,
                                       "Failed to decode Damage event: " + damage.error().display()));
        decoded = true;
        break;
      }
      case k_EUserMsg_HeroKilled: {
        auto kill = decode_hero_killed_msg(body);
        if (!kill)
          return make_err(SessionError(SessionError::Kind::Message,
                                       "Failed to decode HeroKilled event: " + kill.error().display()));
        decoded = true;
        break;
      }
      case k_EUserMsg_ImportantAbilityUsed: decoded = decode_important_ability_used_msg(body).ok(); break;
      case k_EUserMsg_ChatMsg: decoded = decode_chat_msg(body).ok(); break;
      case k_EUserMsg_FlexSlotUnlocked: decoded = decode_flex_slot_unlocked_msg(body).ok(); break;
      case k_EUserMsg_AbilitiesChanged: decoded = decode_abilities_changed_msg(body).ok(); break;
      default: break;
    }
    if (decoded) ticks.push_back(static_cast<int32_t>(message.tick));
  }
  return {};
}

// The ticks of the event datasets: from their frames when loading is needed or they are cached,
// else from their messages alone.
Status<SessionError> add_event_ticks(DemoSession& session, const SnapshotPlan& plan,
                                     HostInputs inputs, PassInterrupt* interrupt,
                                     std::vector<int32_t>& ticks) {
  // With a planned load, every event, cached or not, is read back from its frame after the load,
  // so the loaded wording applies to it.
  if (plan.event_load) {
    QUARN_TRY(run_dataset_load(session, *plan.event_load, std::move(inputs), interrupt));
    for (DatasetId id : plan.events) QUARN_TRY(add_frame_ticks(session, id, true, ticks));
    return {};
  }
  // Without a load, cached frames serve their own ticks and only the rest go to the message scan;
  // an empty rest skips the scan entirely.
  std::vector<DatasetId> missing;
  for (DatasetId id : plan.events) {
    if (session.datasets[dataset_index(id)])
      QUARN_TRY(add_frame_ticks(session, id, false, ticks));
    else
      missing.push_back(id);
  }
  if (missing.empty()) return {};
  return add_message_ticks(session, missing, ticks);
}

// Example: {300, 100, 300} becomes {100, 300}.
std::vector<int32_t> sorted_distinct(std::vector<int32_t> ticks) {
  std::sort(ticks.begin(), ticks.end());
  ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
  return ticks;
}

}  // namespace

SessionResult<SnapshotPlan> plan_snapshots(const DemoSession& session, const SnapshotRequest& request) {
  SnapshotPlan plan;
  // An absent list means player_ticks alone, but a list that is given and empty is an error rather
  // than the default.
  const std::vector<std::string> names =
      request.datasets ? *request.datasets
                       : std::vector<std::string>{std::string(dataset_name(DatasetId::PlayerTicks))};
  if (names.empty()) return make_err(request_error("snapshots(): `datasets` must not be empty"));
  for (const std::string& name : names) {
    const std::optional<DatasetId> id = dataset_by_name(name);
    // An unknown name and a known non-snapshot name get the same error, which lists every
    // snapshot-road dataset joined by " / ".
    if (!id || !is_snapshot_dataset(*id)) {
      std::string valid;
      for (const DatasetSpec& spec : dataset_table())
        if (spec.road == DatasetRoad::Snapshot)
          valid += (valid.empty() ? "" : " / ") + std::string(spec.name);
      return make_err(request_error("snapshots(): datasets must be " + valid + ", got '" + name + "'"));
    }
    // Repeats stay in datasets, while the wanted flags only record presence, so naming
    // player_ticks twice samples it once.
    plan.datasets.push_back(*id);
    plan.wanted.player_ticks = plan.wanted.player_ticks || *id == DatasetId::PlayerTicks;
    plan.wanted.world_ticks = plan.wanted.world_ticks || *id == DatasetId::WorldTicks;
    plan.wanted.troopers = plan.wanted.troopers || *id == DatasetId::Troopers;
  }
  // every and seconds exclude each other; each sets the stride, and seconds is converted at the
  // demo's tick rate.
  if (request.every && request.seconds)
    return make_err(request_error("snapshots(): pass either `every` or `seconds`, not both"));
  if (request.every) {
    if (*request.every <= 0) return make_err(request_error("snapshots(): `every` must be >= 1 tick"));
    plan.stride = *request.every;
  }
  if (request.seconds) {
    const float seconds = *request.seconds;
    // The negated comparison rejects NaN and zero, and isfinite rejects infinities.
    if (!std::isfinite(seconds) || !(seconds > 0.0f))
      return make_err(request_error("snapshots(): `seconds` must be a positive number"));
    plan.stride = seconds_stride(session.facts.tick_rate, seconds);
  }
  if (!request.events) return plan;
  for (const std::string& name : *request.events)
    plan.events.push_back(QUARN_TRY(parse_dataset_name(name)));
  // A loader is needed only when some event dataset is neither cached nor readable from messages;
  // the load plan then covers every listed event, not just that one.
  const bool needs_loader = std::any_of(plan.events.begin(), plan.events.end(), [&](DatasetId id) {
    return !session.datasets[dataset_index(id)] && !event_message_type(id);
  });
  if (needs_loader) plan.event_load = QUARN_TRY(plan_dataset_load(session, plan.events));
  return plan;
}

SessionResult<SegmentFrames> take_snapshots(DemoSession& session, const SnapshotRequest& request,
                                            const SnapshotPlan& plan, HostInputs inputs,
                                            PassInterrupt* interrupt) {
  std::vector<int32_t> ticks;
  if (request.events) QUARN_TRY(add_event_ticks(session, plan, std::move(inputs), interrupt, ticks));
  if (request.ticks) ticks.insert(ticks.end(), request.ticks->begin(), request.ticks->end());
  // Event ticks come first, then explicit ticks, and both are merged sorted and distinct before a
  // selection is chosen.
  ticks = sorted_distinct(std::move(ticks));
  SnapshotSource source{session.buffer(), session.playback, session.barriers};
  const uint64_t segments = tick_segment_count();

  TickSelection selection;
  // Selections are chosen in order: start_tick gives a bounded range (end defaulting to
  // INT32_MAX); nothing to sample is an error, and events that yielded no ticks count as nothing;
  // a stride or end_tick alone opens the start; otherwise only a tick list remains.
  if (request.start_tick) {
    selection.start = *request.start_tick;
    selection.end = request.end_tick.value_or(INT32_MAX);
  } else if (ticks.empty() && !plan.stride && !request.end_tick) {
    return make_err(request_error(
        "snapshots(): specify at least one of `ticks`, `every`, `seconds`, `events`, or "
        "`start_tick` / `end_tick`"));
  } else if (plan.stride || request.end_tick) {
    selection.start = INT32_MIN;
    selection.end = request.end_tick.value_or(INT32_MAX);
  } else {
    const bool no_events = !request.events || request.events->empty();
    // Few ticks are seeked directly: one tick always, or up to four when all came from `ticks`
    // with no events. Example: ticks {50, 900} with no events give two seeks, while the same ticks
    // with a non-empty events list run a pass over the set.
    if (ticks.size() == 1 || (ticks.size() <= 4 && request.ticks && no_events))
      return QUARN_TRY(snapshot_ticks(source, plan.wanted, ticks));
    selection.start = INT32_MIN;
    selection.end = INT32_MAX;
  }
  // No ticks and no stride leave a plain window, from start_tick or from the open start up to
  // end_tick.
  if (!plan.stride && ticks.empty()) {
    selection.kind = SelectionKind::Window;
    return QUARN_TRY(run_snapshot_pass(source, plan.wanted, selection, segments, interrupt));
  }
  // The start and end chosen above stay on the selection alongside its tick set.
  selection.kind = SelectionKind::Set;
  if (plan.stride) {
    // The stride applies to the ticks actually recorded in playback; the result is merged with the
    // other ticks and deduplicated again.
    const std::vector<uint32_t> recorded = QUARN_TRY(playback_ticks(session.playback, session.buffer()));
    const std::vector<int32_t> strided = stride_ticks(recorded, *plan.stride);
    ticks.insert(ticks.end(), strided.begin(), strided.end());
    ticks = sorted_distinct(std::move(ticks));
  }
  selection.ticks = std::move(ticks);
  return QUARN_TRY(run_snapshot_pass(source, plan.wanted, selection, segments, interrupt));
}

SessionResult<frame::Frame> player_positions_at(const DemoSession& session,
                                                std::vector<int32_t> ticks,
                                                PassInterrupt* interrupt) {
  // An empty list is refused here; the position pass sorts and deduplicates the ticks itself.
  if (ticks.empty()) return make_err(request_error("_player_positions(): ticks must not be empty"));
  return QUARN_TRY(player_positions(session.playback, session.buffer(), std::move(ticks),
                                    tick_segment_count(), interrupt));
}

}  // namespace quarn
