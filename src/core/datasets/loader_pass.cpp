/*
 * Drives one replay pass. The constructor builds one member per distinct collector factory that
 * serves a wanted dataset, in the order collector_order gives. At each finished tick, visit calls
 * every collector's begin_visit, resolves field keys once, refreshes the shared pawn-to-hero map
 * at the place in step order where later collectors need it, lets collectors read the entities,
 * and then dispatches the tick's user messages. finish and build_frame run after the replay.
 * run_loader_pass sets up the packet sink and replays from the post-signon offset.
 */
#include "core/datasets/loader_pass.h"

#include <algorithm>

#include "core/players/player_lookups.h"

namespace quarn {

LoaderPass::LoaderPass(WantedDatasets wanted, LoaderInputs inputs, bool capture_outcome)
    : event_pass_(needs_user_messages(wanted)),
      capture_outcome_(capture_outcome && needs_user_messages(wanted)),
      pawn_ids_wanted_(needs_pawn_hero_ids(wanted)) {
  shared_.wanted = wanted;
  shared_.inputs = std::move(inputs);
  // Several rows can share one factory. The any_of check keeps only the first, so each collector
  // is built once and takes the step of its earliest row.
  for (const DatasetSpec* row : collector_order()) {
    const CollectorFactory factory = row->collector;
    if (std::any_of(members_.begin(), members_.end(),
                    [&](const Member& member) { return member.factory == factory; }))
      continue;
    bool serves_wanted = false, reads_damage = false;
    // A factory is kept if any dataset it serves is wanted, and it reads damage if any of its rows
    // does. Example: rows A (not wanted, reads damage) and B (wanted) with one factory give a
    // member with reads_damage true.
    for (const DatasetSpec& spec : dataset_table()) {
      if (spec.collector != factory) continue;
      serves_wanted = serves_wanted || wanted.has(spec.id);
      reads_damage = reads_damage || spec.reads_damage;
    }
    if (!serves_wanted) continue;
    members_.push_back({factory, row->step, reads_damage, factory(wanted)});
    any_damage_reader_ = any_damage_reader_ || reads_damage;
  }
}

void LoaderPass::resolve_keys(const ParserState& state) {
  // Keys need the state's serializers, so they are resolved on the first visit and only then.
  if (pawn_ids_wanted_) shared_.pawn_hero_key = resolve_pawn_hero_key(state);
  for (Member& member : members_) member.collector->resolve_keys(state);
  keys_resolved_ = true;
}

void LoaderPass::update_pawn_hero_ids(const ParserState& state) {
  if (!shared_.pawn_hero_key) return;
  const EntityTable& entities = state.entities;
  const auto take = [&](uint64_t index) {
    const Entity* entity = entity_of_class(entities, index, kPlayerPawnClass);
    // A slot with no pawn, no decoded fields or a zero hero id leaves any existing entry alone, so
    // the map keeps the last nonzero hero seen for the slot.
    if (!entity || entity->fields.empty()) return;
    const std::optional<int64_t> hero_id = field_opt_i64(entity->fields, shared_.pawn_hero_key);
    if (hero_id && *hero_id != 0) shared_.pawn_hero_ids.set(static_cast<uint32_t>(index), *hero_id);
  };
  // The first call scans every slot; later calls look only at the entities that changed this tick.
  if (!pawn_scan_done_) {
    for (size_t index = 0; index < entities.slots.size(); ++index) take(index);
    pawn_scan_done_ = true;
  } else {
    for (uint32_t index : entities.changed_entities) take(index);
  }
}

void LoaderPass::dispatch_message(const CollectedMessage& message, const TickView& view) {
  const int32_t tick = static_cast<int32_t>(message.tick);
  switch (message.msg_type) {
    case k_EUserMsg_GameOver:
    case k_EUserMsg_BannedHeroes:
      if (capture_outcome_) outcome_.add_message(message.msg_type, tick, message.body);
      return;
    case k_EUserMsg_Damage: {
      // With no damage reader, the Damage body is never decoded.
      if (!any_damage_reader_) return;
      // Decoded once and shared by every damage reader, failure included.
      const auto decoded = decode_damage_msg(message.body);
      for (Member& member : members_)
        if (member.reads_damage) member.collector->on_damage(decoded, tick, view);
      return;
    }
    default:
      // Every other type goes to every member, and each collector filters by type itself.
      for (Member& member : members_) member.collector->on_message(message, view);
  }
}

void LoaderPass::visit(const ParserState& state, std::span<const CollectedMessage> messages) {
  const TickView view{state, static_cast<int32_t>(state.tick), shared_};
  for (Member& member : members_) member.collector->begin_visit(view);
  // This runs after begin_visit, so on the first tick begin_visit sees keys that are not yet
  // resolved.
  if (!keys_resolved_) resolve_keys(state);
  bool pawns_updated = false;
  for (Member& member : members_) {
    // Members are in step order. The map is refreshed just before the first member whose step
    // exceeds kPawnHeroStep. Members at or below that step see the map from the previous tick;
    // later members see this tick's map.
    if (!pawns_updated && member.step > kPawnHeroStep) {
      update_pawn_hero_ids(state);
      pawns_updated = true;
    }
    member.collector->visit_entities(view);
  }
  // If no member is past that step, the map is still updated once, after all of them.
  if (!pawns_updated) update_pawn_hero_ids(state);
  // Messages come after every collector has seen the tick's entities and the map is up to date for
  // this tick.
  if (!event_pass_) return;
  for (const CollectedMessage& message : messages) dispatch_message(message, view);
}

std::optional<LoadFailure> LoaderPass::finish() {
  for (Member& member : members_)
    if (auto failure = member.collector->finish_pass(shared_)) return failure;
  return std::nullopt;
}

Result<frame::Frame, LoadFailure> LoaderPass::build_frame(DatasetId id) {
  const CollectorFactory factory = dataset_spec(id).collector;
  // A dataset whose row has no factory, or whose collector was not built because nothing it serves
  // was wanted, reaches the InvalidDemo error.
  for (Member& member : members_)
    if (factory && member.factory == factory) return member.collector->build_frame(id, shared_);
  return make_err(LoadFailure{LoadFailure::Kind::InvalidDemo,
                              "dataset '" + std::string(dataset_name(id)) + "' has no collector"});
}

Status<DemoParseError> run_loader_pass(PlaybackSession& session, LoaderPass& pass,
                                       std::span<const std::string> tracked,
                                       std::span<const uint32_t> message_filter,
                                       PassInterrupt* interrupt) {
  const std::optional<uint64_t> start = session.prepared->stream_index.post_signon_offset;
  // Without a post-signon offset nothing is replayed, and the pass reports success without a
  // single visit.
  if (!start) return {};
  ClassFilter tracked_classes;
  for (const std::string& name : tracked) tracked_classes.insert(name);
  PacketSink& sink = session.sink;
  sink.collect_messages = pass.event_pass();
  // The filter is always set. Outside the event pass it stays empty, and message collection is
  // off.
  sink.message_filter.emplace();
  if (pass.event_pass())
    for (uint32_t type : message_filter) sink.message_filter->insert(type);

  CommandStream stream = QUARN_TRY(stream_at_offset(session.reader, *start));
  ParserState& state = session.parser_state;
  return visit_finished_ticks<DemoParseError>(session, stream, INT32_MAX,
                                              [&]() -> Status<DemoParseError> {
                                                pass.visit(state, sink.messages);
                                                // Cleared after each visit, so each tick sees only
                                                // its own messages.
                                                sink.messages.clear();
                                                return {};
                                              },
                                              &tracked_classes, interrupt);
}

}  // namespace quarn
