/*
 * Follows breakable props and Sinner's Sacrifice machines by (index, serial) across visited ticks.
 * Props keep their last known team, subclass and position; a leave or a final delete makes them a
 * candidate, and a later re-entry cancels that. collect_broken_breakable_rows writes the remaining
 * candidates after the last visit. Machines write spawn and reset rows and hold each health drop
 * as pending. Each Damage message writes a hit and cancels its drop, and
 * flush_sinners_pending_drops writes the leftover drops. The flush for a new tick must run before
 * that tick's tracking, which overwrites pending_tick and would relabel older drops.
 */
#include "core/datasets/breakable_datasets.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace quarn {

namespace {

constexpr std::string_view kBreakableClass = "CCitadel_BreakableProp";
constexpr std::string_view kSinnersClass = "CNPC_Neutral_SinnersSacrifice";
constexpr std::string_view kSinnersHideoutClass = "CNPC_Neutral_SinnersSacrifice_Hideout";

// An absent text never matches.
bool text_is(const SharedText& text, std::string_view expected) {
  return text && *text == expected;
}

bool is_machine(const SharedText& class_name) {
  return text_is(class_name, kSinnersClass) || text_is(class_name, kSinnersHideoutClass);
}

EntityIdentity identity_of(const EntityEvent& event) {
  return {static_cast<int32_t>(event.index), event.serial};
}

// The delete half of a full packet's re-creation: the slot holds the very same entity again.
bool slot_holds(const EntityTable& entities, const EntityEvent& event) {
  const Entity* entity = entities.find(event.index);
  return entity && entity->index == event.index && entity->serial == event.serial;
}

// Moves the value out and erases its entry, so each entry is taken at most once; none when the key
// is absent.
template <class Map>
std::optional<typename Map::mapped_type> take(Map& map, const typename Map::key_type& key) {
  const auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  auto value = std::move(it->second);
  map.erase(it);
  return value;
}

// Sums in 64 bits and clamps to the int32 range, so 2147483000 + 1000 gives 2147483647.
int32_t saturating_add(int32_t a, int32_t b) {
  const int64_t sum = int64_t{a} + b;
  if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(sum);
}

// Appends one value to every column, keeping all the row vectors the same length.
void push_sinners_row(SinnersRows& rows, int32_t tick, std::string_view event,
                      EntityIdentity id, int64_t attacker, int32_t damage,
                      const SinnersMachineState& state) {
  rows.tick.push_back(tick);
  rows.event.push_back(event);
  rows.entity_id.push_back(id.index);
  rows.entity_serial.push_back(id.serial);
  rows.attacker_hero_id.push_back(attacker);
  rows.damage.push_back(damage);
  rows.health.push_back(state.health);
  rows.max_health.push_back(state.max_health);
  rows.team_num.push_back(state.team);
  rows.x.push_back(state.x);
  rows.y.push_back(state.y);
  rows.z.push_back(state.z);
}

}  // namespace

BreakableKeys resolve_breakable_keys(const ParserState& state) {
  const Serializer* s = serializer_named(state, kBreakableClass);
  return {key_in(s, "m_nSubclassID"), key_in(s, "m_iTeamNum"), origin_keys(s)};
}

SinnersKeys resolve_sinners_keys(const ParserState& state) {
  const Serializer* s = serializer_named(state, kSinnersClass);
  if (!s) s = serializer_named(state, kSinnersHideoutClass);
  return {key_in(s, "m_iHealth"), key_in(s, "m_iMaxHealth"), key_in(s, "m_iTeamNum"),
          origin_keys(s)};
}

void track_breakables(BreakableTracker& tracker, const BreakableKeys& keys,
                      const ParserState& state) {
  const EntityTable& entities = state.entities;
  // A prop that enters again left view without breaking, so its candidacy is cancelled.
  for (const EntityEvent& event : entities.events)
    if (event.kind == EntityEventKind::Entered && text_is(event.class_name, kBreakableClass))
      tracker.candidates.erase(identity_of(event));

  // Candidates are not refreshed, so their info stays as it was when they became candidates.
  for (uint32_t index : entities.changed_entities) {
    const Entity* entity = live_entity(entities, index);
    if (!entity || !class_is(*entity, kBreakableClass)) continue;
    const EntityIdentity id{static_cast<int32_t>(index), entity->serial};
    if (tracker.candidates.contains(id)) continue;
    const Vector3 p = entity_world_position(entity->fields, keys.origin);
    tracker.last_known[id] = {field_i64(entity->fields, keys.team),
                              field_u32(entity->fields, keys.subclass_id), p.x, p.y, p.z};
  }

  const int32_t tick = visited_tick(state);
  // Every Left event makes a candidate, but a delete does so only when the slot is now empty. A
  // delete whose slot holds the same entity again is skipped before last_known is touched. Other
  // deletes and every leave remove the last known info either way. A prop that leaves view at tick
  // 100 and is deleted at tick 140 stays a candidate from tick 100, because the delete finds no
  // info left.
  for (const EntityEvent& event : entities.events) {
    if (!text_is(event.class_name, kBreakableClass)) continue;
    const EntityIdentity id = identity_of(event);
    bool candidate = false;
    if (event.kind == EntityEventKind::Left) {
      candidate = true;
    } else if (event.kind == EntityEventKind::Deleted) {
      if (slot_holds(entities, event)) continue;
      // A slot taken over by another entity is a replacement, not a break.
      candidate = entities.find(event.index) == nullptr;
    } else {
      continue;
    }
    const std::optional<BreakableInfo> info = take(tracker.last_known, id);
    if (candidate && info && !tracker.candidates.contains(id))
      tracker.candidates.emplace(id, BreakableTracker::Candidate{tick, *info});
  }
}

// The copied map is in identity order, and the stable sort by tick keeps that order among ties.
// Subclass ids missing from names get "BREAKABLE_NOT_FOUND". Clearing the candidates keeps a
// second call from repeating rows; last_known is kept.
void collect_broken_breakable_rows(BreakableTracker& tracker, const BreakableNames& names) {
  std::vector<std::pair<EntityIdentity, BreakableTracker::Candidate>> broken(
      tracker.candidates.begin(), tracker.candidates.end());
  std::stable_sort(broken.begin(), broken.end(), [](const auto& a, const auto& b) {
    return a.second.tick < b.second.tick;  // ties keep the (index, serial) order of the map
  });
  BreakableRows& rows = tracker.rows;
  for (const auto& [id, candidate] : broken) {
    const BreakableInfo& info = candidate.info;
    const auto name = names.find(info.subclass_id);
    rows.tick.push_back(candidate.tick);
    rows.entity_id.push_back(id.index);
    rows.entity_serial.push_back(id.serial);
    rows.subclass_id.push_back(info.subclass_id);
    rows.subclass_name.push_back(name != names.end() ? name->second : "BREAKABLE_NOT_FOUND");
    rows.team_num.push_back(info.team);
    rows.x.push_back(info.x);
    rows.y.push_back(info.y);
    rows.z.push_back(info.z);
  }
  tracker.candidates.clear();
}

void flush_sinners_pending_drops(SinnersTracker& tracker, std::optional<int32_t> tick) {
  if (!tracker.pending_tick) return;
  // The same tick visited twice keeps its drops for the second visit's messages.
  if (tick && *tick == *tracker.pending_tick) return;
  // Drops are written with attacker 0 in map order, and the pending tick is reset.
  const int32_t pending_tick = *std::exchange(tracker.pending_tick, std::nullopt);
  for (const auto& [id, drop] : tracker.pending_drops)
    push_sinners_row(tracker.rows, pending_tick, "hit", id, 0, drop.damage, drop.state);
  tracker.pending_drops.clear();
}

void track_sinners_machines(SinnersTracker& tracker, const SinnersKeys& keys,
                            const ParserState& state) {
  const EntityTable& entities = state.entities;
  // A machine deleted for good is forgotten along with any drop still pending, so that drop never
  // becomes a row.
  for (const EntityEvent& event : entities.events) {
    if (event.kind != EntityEventKind::Deleted || !is_machine(event.class_name)) continue;
    if (slot_holds(entities, event)) continue;
    tracker.machines.erase(identity_of(event));
    tracker.pending_drops.erase(identity_of(event));
  }

  const int32_t tick = visited_tick(state);
  for (uint32_t index : entities.changed_entities) {
    const Entity* entity = live_entity(entities, index);
    if (!entity || !is_machine(entity->class_name)) continue;
    const FieldStateMap& fields = entity->fields;
    const int64_t health = field_i64(fields, keys.health);
    const std::optional<int64_t> max_health = field_opt_i64(fields, keys.max_health);
    // A change with no positive health or max health leaves the stored state untouched and writes
    // nothing, so a machine falling to 0 health writes no row here.
    if (!max_health || health <= 0 || *max_health <= 0) continue;
    const Vector3 p = entity_world_position(fields, keys.origin);
    const SinnersMachineState now{health, *max_health, field_i64(fields, keys.team), p.x, p.y, p.z};
    const EntityIdentity id{static_cast<int32_t>(index), entity->serial};

    // The stored state is replaced by the current one on every change; before keeps the previous
    // health for the comparison.
    const auto [it, first] = tracker.machines.try_emplace(id, now);
    const int64_t before = it->second.health;
    it->second = now;
    if (first) {
      push_sinners_row(tracker.rows, tick, "spawned", id, 0, 0, now);
    } else if (health > before) {
      push_sinners_row(tracker.rows, tick, "reset", id, 0, 0, now);
    } else if (health < before) {
      const int64_t loss = before - health;
      const int32_t capped = loss > std::numeric_limits<int32_t>::max()
                                 ? std::numeric_limits<int32_t>::max()
                                 : static_cast<int32_t>(loss);
      tracker.pending_tick = tick;
      const auto [drop, inserted] =
          tracker.pending_drops.try_emplace(id, SinnersTracker::PendingDrop{capped, now});
      if (!inserted) {
        drop->second.damage = saturating_add(drop->second.damage, capped);
        drop->second.state = now;
      }
    }
  }
}

// A missing victim index becomes -1. The victim is a live machine at that index, or else the first
// tracked machine at that index in map order. The row carries the machine's last tracked state and
// the attacker's hero id, which is 0 when the attacker is absent or not a known pawn.
void collect_sinners_hit_row(SinnersTracker& tracker,
                             const ProtoResult<CCitadelUserMessageDamage>& message,
                             int32_t message_tick, const ParserState& state,
                             const PawnHeroIds& pawns) {
  if (!message.ok()) {
    if (!tracker.damage_decode_failure) tracker.damage_decode_failure = message.error().display();
    return;
  }
  const CCitadelUserMessageDamage& damage = *message;
  const int32_t victim = damage.entindex_victim.value_or(-1);
  std::optional<EntityIdentity> id;
  const Entity* entity = live_entity(state.entities, victim);
  if (entity && is_machine(entity->class_name)) {
    id = EntityIdentity{victim, entity->serial};
  } else {
    const auto found = tracker.machines.lower_bound(EntityIdentity{victim, 0});
    if (found != tracker.machines.end() && found->first.index == victim) id = found->first;
  }
  if (!id) return;
  const auto machine = tracker.machines.find(*id);
  if (machine == tracker.machines.end()) return;
  const int64_t attacker =
      damage.entindex_attacker ? pawns.find(*damage.entindex_attacker).value_or(0) : 0;
  push_sinners_row(tracker.rows, message_tick, "hit", *id, attacker, damage.damage.value_or(0),
                   machine->second);
  // The message row stands in for the same tick's pending drop of this machine, so the loss is not
  // written twice.
  if (tracker.pending_tick == message_tick) tracker.pending_drops.erase(*id);
}

Result<frame::Frame, LoadFailure> build_breakables_frame(const BreakableRows& rows) {
  // Every breakable row is a break, so the event column holds the same text once per tick.
  const std::vector<std::string_view> broken(rows.tick.size(), "broken");
  return make_dataset_frame({{"tick", primitive_column(rows.tick)},
                             {"event", text_column(broken)},
                             {"entity_id", primitive_column(rows.entity_id)},
                             {"entity_serial", primitive_column(rows.entity_serial)},
                             {"subclass_id", primitive_column(rows.subclass_id)},
                             {"subclass_name", text_column(rows.subclass_name)},
                             {"team_num", primitive_column(rows.team_num)},
                             {"x", primitive_column(rows.x)},
                             {"y", primitive_column(rows.y)},
                             {"z", primitive_column(rows.z)}});
}

// The event views refer to string literals, so they outlive the rows.
Result<frame::Frame, LoadFailure> build_sinners_frame(const SinnersRows& rows) {
  return make_dataset_frame({{"tick", primitive_column(rows.tick)},
                             {"event", text_column(rows.event)},
                             {"entity_id", primitive_column(rows.entity_id)},
                             {"entity_serial", primitive_column(rows.entity_serial)},
                             {"attacker_hero_id", primitive_column(rows.attacker_hero_id)},
                             {"damage", primitive_column(rows.damage)},
                             {"health", primitive_column(rows.health)},
                             {"max_health", primitive_column(rows.max_health)},
                             {"team_num", primitive_column(rows.team_num)},
                             {"x", primitive_column(rows.x)},
                             {"y", primitive_column(rows.y)},
                             {"z", primitive_column(rows.z)}});
}

}  // namespace quarn
