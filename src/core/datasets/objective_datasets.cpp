/*
 * Builds the objectives and neutrals histories from the entities changed on each visited tick.
 * kObjectiveClasses drives both halves: resolve_objective_keys fills one ObjectiveHealthKeys per
 * class from that class's serializer, and collect_objective_rows uses the same table to classify
 * each entity and pick its keys through a pointer to member. Both collectors keep a Last entry per
 * entity index in their tracker and append a row only when the tracked values differ from it. The
 * build functions then turn the accumulated columns into frames.
 */
#include "core/datasets/objective_datasets.h"

#include <array>
#include <bit>

#include "core/datasets/entity_rows.h"

namespace quarn {

namespace {

// Ties an entity class to its objective_type text and to the ObjectiveKeys member that holds its
// keys; has_lane and has_phase choose which extra fields are read.
struct ObjectiveClass {
  std::string_view class_name;
  std::string_view objective_type;
  ObjectiveHealthKeys ObjectiveKeys::*keys;
  bool has_lane;
  bool has_phase;
};

// A new objective kind needs an entry here and a matching member in ObjectiveKeys.
constexpr std::array<ObjectiveClass, 5> kObjectiveClasses = {{
    {"CNPC_MidBoss", "mid_boss", &ObjectiveKeys::mid_boss, true, false},
    {"CNPC_Boss_Tier3", "patron", &ObjectiveKeys::patron, true, true},
    {"CNPC_Boss_Tier2", "walker", &ObjectiveKeys::walker, true, false},
    {"CNPC_BarrackBoss", "barracks", &ObjectiveKeys::barracks, true, false},
    {"CCitadel_Destroyable_Building", "shrine", &ObjectiveKeys::building, false, false},
}};

// Linear search that returns the first entry whose class matches, or null for any other entity.
const ObjectiveClass* objective_class(const Entity& entity) {
  for (const ObjectiveClass& c : kObjectiveClasses)
    if (class_is(entity, c.class_name)) return &c;
  return nullptr;
}

// The lane key is looked up only when with_lane is set; otherwise it stays empty and the lane
// reads as 0.
ObjectiveHealthKeys health_keys(const Serializer* serializer, bool with_lane) {
  ObjectiveHealthKeys keys;
  keys.health = key_in(serializer, "m_iHealth");
  keys.max_health = key_in(serializer, "m_iMaxHealth");
  keys.team = key_in(serializer, "m_iTeamNum");
  if (with_lane) keys.lane = key_in(serializer, "m_iLane");
  keys.origin = origin_keys(serializer);
  return keys;
}

// Grows the vector with default entries, whose seen is false, so the first visit of an index
// always gives a row.
template <class Last>
Last& slot_of(std::vector<Last>& last, uint32_t index) {
  if (last.size() <= index) last.resize(size_t{index} + 1);
  return last[index];
}

}  // namespace

ObjectiveKeys resolve_objective_keys(const ParserState& state) {
  ObjectiveKeys keys;
  for (const ObjectiveClass& c : kObjectiveClasses)
    keys.*c.keys = health_keys(serializer_named(state, c.class_name), c.has_lane);
  // Phase is looked up only on the patron serializer and read only for classes with has_phase.
  keys.phase = key_in(serializer_named(state, "CNPC_Boss_Tier3"), "m_ePhase");
  return keys;
}

NeutralKeys resolve_neutral_keys(const ParserState& state) {
  const Serializer* s = serializer_named(state, "CNPC_TrooperNeutral");
  NeutralKeys keys;
  keys.health = key_in(s, "m_iHealth");
  keys.max_health = key_in(s, "m_iMaxHealth");
  keys.team = key_in(s, "m_iTeamNum");
  keys.life_state = key_in(s, "m_lifeState");
  keys.origin = origin_keys(s);
  return keys;
}

void collect_objective_rows(ObjectiveTracker& tracker, const ObjectiveKeys& keys,
                            const ParserState& state) {
  const int32_t tick = visited_tick(state);
  for (uint32_t index : state.entities.changed_entities) {
    const Entity* entity = live_entity(state.entities, index);
    if (!entity) continue;
    const ObjectiveClass* kind = objective_class(*entity);
    if (!kind) continue;
    const ObjectiveHealthKeys& set = keys.*kind->keys;
    const FieldStateMap& fields = entity->fields;
    const std::optional<int64_t> max_health = field_opt_i64(fields, set.max_health);
    // A missing or zero max health skips the entity without touching its Last entry.
    if (!max_health || *max_health == 0) continue;
    const int64_t health = field_i64(fields, set.health);
    const int64_t phase = kind->has_phase ? field_i64(fields, keys.phase) : 0;

    ObjectiveTracker::Last& last = slot_of(tracker.last, index);
    // Only health, max health and phase decide a new row; a change of team, lane or position alone
    // gives none. Example: health 5000 to 4800 gives a row.
    if (last.seen && last.health == health && last.max_health == *max_health && last.phase == phase)
      continue;
    // Last is keyed by index alone, so another objective taking the same index with identical
    // values adds no row.
    last = {health, *max_health, phase, true};

    const Vector3 position = entity_world_position(fields, set.origin);
    ObjectiveRows& rows = tracker.rows;
    rows.tick.push_back(tick);
    rows.objective_type.push_back(kind->objective_type);
    rows.team_num.push_back(field_i64(fields, set.team));
    rows.lane.push_back(field_i64(fields, set.lane));  // 0 where the class has no lane
    rows.health.push_back(health);
    rows.max_health.push_back(*max_health);
    rows.phase.push_back(phase);
    rows.x.push_back(position.x);
    rows.y.push_back(position.y);
    rows.z.push_back(position.z);
    rows.entity_id.push_back(static_cast<int32_t>(index));
  }
}

void collect_neutral_rows(NeutralTracker& tracker, const NeutralKeys& keys,
                          const ParserState& state) {
  const int32_t tick = visited_tick(state);
  for (uint32_t index : state.entities.changed_entities) {
    const Entity* entity = live_entity(state.entities, index);
    if (!entity || !class_is(*entity, "CNPC_TrooperNeutral")) continue;
    const FieldStateMap& fields = entity->fields;
    const std::optional<int64_t> max_health = field_opt_i64(fields, keys.max_health);
    if (!max_health || *max_health == 0) continue;
    // A life state of 0 counts as alive; any other value counts as not alive.
    const bool alive = field_i64(fields, keys.life_state) == 0;
    const int64_t health = field_i64(fields, keys.health);
    const Vector3 p = entity_world_position(fields, keys.origin);

    NeutralTracker::Last& last = slot_of(tracker.last, index);
    // With the same alive state as last time, a dead creep is skipped and a live one gives a row
    // only if health, max health or a coordinate changed.
    if (last.seen && last.alive == alive) {
      if (!alive) continue;
      // Coordinates compare as bit patterns: the smallest step and a sign of zero count.
      const bool same = last.health == health && last.max_health == *max_health &&
                        std::bit_cast<uint32_t>(last.x) == std::bit_cast<uint32_t>(p.x) &&
                        std::bit_cast<uint32_t>(last.y) == std::bit_cast<uint32_t>(p.y) &&
                        std::bit_cast<uint32_t>(last.z) == std::bit_cast<uint32_t>(p.z);
      if (same) continue;
    }
    // The entry is stored even for a death, which gives no row, so a later revival differs in
    // alive and always gives a row.
    last = {health, *max_health, p.x, p.y, p.z, alive, true};
    if (!alive) continue;

    NeutralRows& rows = tracker.rows;
    rows.tick.push_back(tick);
    rows.team_num.push_back(field_i64(fields, keys.team));
    rows.health.push_back(health);
    rows.max_health.push_back(*max_health);
    rows.x.push_back(p.x);
    rows.y.push_back(p.y);
    rows.z.push_back(p.z);
    rows.entity_id.push_back(static_cast<int32_t>(index));
  }
}

Result<frame::Frame, LoadFailure> build_objectives_frame(const ObjectiveRows& rows) {
  return make_dataset_frame({{"tick", primitive_column(rows.tick)},
                             {"objective_type", text_column(rows.objective_type)},
                             {"team_num", primitive_column(rows.team_num)},
                             {"lane", primitive_column(rows.lane)},
                             {"health", primitive_column(rows.health)},
                             {"max_health", primitive_column(rows.max_health)},
                             {"phase", primitive_column(rows.phase)},
                             {"x", primitive_column(rows.x)},
                             {"y", primitive_column(rows.y)},
                             {"z", primitive_column(rows.z)},
                             {"entity_id", primitive_column(rows.entity_id)}});
}

Result<frame::Frame, LoadFailure> build_neutrals_frame(const NeutralRows& rows) {
  return make_dataset_frame({{"tick", primitive_column(rows.tick)},
                             {"team_num", primitive_column(rows.team_num)},
                             {"health", primitive_column(rows.health)},
                             {"max_health", primitive_column(rows.max_health)},
                             {"x", primitive_column(rows.x)},
                             {"y", primitive_column(rows.y)},
                             {"z", primitive_column(rows.z)},
                             {"entity_id", primitive_column(rows.entity_id)}});
}

}  // namespace quarn
