/*
 * Reads the replicated simulation clock and a few player fields from entities. The clock takes the
 * largest tick base among player controllers whose pawn handle names a live pawn, minus the paused
 * ticks of the first game-rules entity, each scaled by the tick interval. simulation_time scans
 * every slot and checks class names each time. SimulationClock instead keeps a sorted list of
 * controller and game-rules slots, updated from creation and deletion events, and caches roles per
 * class id. Both read through clock_reading.
 */
#include "core/players/player_lookups.h"

#include <algorithm>
#include <cmath>

#include "demo_format/entity/named_fields.h"
#include "demo_format/entity/serializer.h"

namespace quarn {

namespace {

// An integer field in 0..2^32-1 after sign or zero extension (a U64 of 2^63 or more reads
// negative here and is refused with the rest).
std::optional<uint32_t> field_in_u32_range(const Entity& entity, std::optional<FieldKey> key) {
  const std::optional<int64_t> value = field_opt_i64(entity.fields, key);
  // Negative values and values above 2^32-1, such as -1 or 4294967296, read as absent.
  if (!value || *value < 0 || *value > 0xFFFFFFFFll) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

}  // namespace

SimulationClockKeys resolve_simulation_clock_keys(const ParserState& state) {
  SimulationClockKeys keys;
  keys.tick_base = class_field_key(state, kPlayerControllerClass, "m_nTickBase");
  keys.hero_pawn = class_field_key(state, kPlayerControllerClass, "m_hHeroPawn");
  keys.pawn = class_field_key(state, kPlayerControllerClass, "m_hPawn");
  keys.total_paused_ticks = class_field_key(state, kGameRulesClass, "m_pGameRules.m_nTotalPausedTicks");
  return keys;
}

std::optional<FieldKey> resolve_pawn_hero_key(const ParserState& state) {
  // The spawned-hero path wins; the plain hero id path is used only when the first key does not
  // resolve.
  if (auto spawned = class_field_key(state, kPlayerPawnClass, "m_CCitadelHeroComponent.m_spawnedHero.m_nHeroID"))
    return spawned;
  return class_field_key(state, kPlayerPawnClass, "m_CCitadelHeroComponent.m_nHeroID");
}

bool controller_has_pawn(const SimulationClockKeys& keys, const EntityTable& entities,
                         const Entity& controller) {
  return handle_target(entities, controller, keys.hero_pawn, kPlayerPawnClass) ||
         handle_target(entities, controller, keys.pawn, kPlayerPawnClass);
}

namespace {

using Role = SimulationClock::Role;

Role role_by_name(const Entity& entity) {
  // Classes are tried in this order, so an entity matching several names takes the first role.
  if (has_class(entity, kPlayerControllerClass)) return Role::Controller;
  if (has_class(entity, kPlayerPawnClass)) return Role::Pawn;
  if (has_class(entity, kGameRulesClass)) return Role::GameRules;
  return Role::Other;
}

// The entity a handle field of `entity` names when it is live and a player pawn.
template <class RoleOf>
bool names_pawn(const EntityTable& entities, const Entity& entity, std::optional<FieldKey> key,
                RoleOf& role_of) {
  const FieldValue* value = field_value(entity.fields, key);
  if (!value) return false;
  const std::optional<uint32_t> index = handle_entity_index(*value);
  const Entity* target = index ? entities.find(*index) : nullptr;
  return target && role_of(*target) == Role::Pawn;
}

// The largest tick base of the controllers with a pawn and the paused ticks of the first game
// rules, among the entities of `slots` (ascending slot numbers).
template <class Slots, class RoleOf>
std::optional<float> clock_reading(const SimulationClockKeys& keys, const ParserState& state,
                                   const Slots& slots, RoleOf&& role_of) {
  const EntityTable& entities = state.entities;
  std::optional<uint32_t> largest_tick_base;
  std::optional<uint32_t> paused;
  bool found_rules = false;
  for (const uint64_t i : slots) {
    const Entity* entity = entities.find(i);
    if (!entity) continue;
    switch (role_of(*entity)) {
      case Role::Controller: {
        if (!names_pawn(entities, *entity, keys.hero_pawn, role_of) &&
            !names_pawn(entities, *entity, keys.pawn, role_of))
          break;
        const std::optional<uint32_t> tick_base = field_in_u32_range(*entity, keys.tick_base);
        if (tick_base && (!largest_tick_base || *tick_base > *largest_tick_base))
          largest_tick_base = tick_base;
        break;
      }
      case Role::GameRules:
        // Only the first game-rules entity counts.
        if (!found_rules) paused = field_in_u32_range(*entity, keys.total_paused_ticks);
        // Set even when the paused value was absent, so a later game-rules entity cannot supply
        // it.
        found_rules = true;
        break;
      default:
        break;
    }
  }
  // A reading needs both a controller with a pawn and a paused count.
  if (!largest_tick_base || !paused) return std::nullopt;

  const float interval = state.tick_interval;
  if (!std::isfinite(interval) || !(interval > 0.0f)) return std::nullopt;
  // Each count is scaled before subtracting, in float. For example, tick base 6400, 400 paused
  // ticks and interval 0.015625 give 100.0 - 6.25 = 93.75.
  const float t = static_cast<float>(*largest_tick_base) * interval;
  const float p = static_cast<float>(*paused) * interval;
  const float now = t - p;
  if (!std::isfinite(now)) return std::nullopt;
  return now;
}

// Every slot number of a table, ascending.
struct AllSlots {
  // A minimal forward iterator, enough for the range-for in clock_reading.
  struct iterator {
    uint64_t i;
    uint64_t operator*() const { return i; }
    iterator& operator++() {
      ++i;
      return *this;
    }
    bool operator!=(const iterator& other) const { return i != other.i; }
  };
  uint64_t count;
  iterator begin() const { return {0}; }
  iterator end() const { return {count}; }
};

}  // namespace

std::optional<float> simulation_time(const SimulationClockKeys& keys, const ParserState& state) {
  return clock_reading(keys, state, AllSlots{state.entities.slots.size()}, role_by_name);
}

std::optional<float> SimulationClock::now(const ParserState& state) {
  follow_slots(state.entities);
  // Slots are refreshed first so the watched list matches the table it reads.
  return clock_reading(keys_, state, watched_,
                       [this](const Entity& entity) { return role(entity); });
}

void SimulationClock::follow_slots(const EntityTable& entities) {
  const auto holds_watched = [&](uint32_t slot) {
    const Entity* entity = entities.find(slot);
    if (!entity) return false;
    const Role held = role(*entity);
    return held == Role::Controller || held == Role::GameRules;
  };
  // The first call scans every slot and fills watched_ in ascending order. Later calls rely on
  // entities.events listing every creation and deletion since the previous call.
  if (!primed_) {
    for (uint32_t slot = 0; slot < entities.slots.size(); ++slot)
      if (holds_watched(slot)) watched_.push_back(slot);
    primed_ = true;
    return;
  }
  // Only a creation or a deletion puts another entity in a slot, or none.
  for (const EntityEvent& event : entities.events) {
    if (event.kind != EntityEventKind::Created && event.kind != EntityEventKind::Deleted) continue;
    // lower_bound keeps watched_ sorted, so clock_reading still visits slots in ascending order.
    const auto at = std::lower_bound(watched_.begin(), watched_.end(), event.index);
    const bool listed = at != watched_.end() && *at == event.index;
    const bool holds = holds_watched(event.index);
    if (listed && !holds) watched_.erase(at);
    if (!listed && holds) watched_.insert(at, event.index);
  }
}

SimulationClock::Role SimulationClock::role(const Entity& entity) {
  constexpr int32_t kRememberedIds = 1 << 16;
  // Only ids 0 to 65535 are cached; any other id is resolved by name every time.
  if (entity.class_id < 0 || entity.class_id >= kRememberedIds) return role_by_name(entity);
  const auto id = static_cast<size_t>(entity.class_id);
  if (id >= roles_.size()) {
    roles_.resize(id + 1, Role::Other);  // an empty name is no class of the clock's
    names_.resize(id + 1);
  }
  // A different class name at a cached id recomputes the role, so a replaced class table is picked
  // up.
  if (names_[id] != entity.class_name) {
    roles_[id] = role_by_name(entity);
    names_[id] = entity.class_name;
  }
  return roles_[id];
}

int64_t controller_field_int(const EntityTable& entities, std::optional<int32_t> player_slot,
                             std::optional<FieldKey> key) {
  // Player slot p reads the controller at entity index p + 1; for example, slot 3 reads entity 4.
  // A missing, negative or INT32_MAX slot, or no controller there, gives 0.
  if (!player_slot || *player_slot < 0 || *player_slot == INT32_MAX) return 0;
  const Entity* controller =
      entity_of_class(entities, static_cast<uint64_t>(*player_slot) + 1, kPlayerControllerClass);
  return controller ? field_i64(controller->fields, key) : 0;
}

std::optional<uint64_t> entity_steam_id(const ParserState& state, const Entity& entity) {
  if (!entity.class_name) return std::nullopt;
  // The key is resolved for the entity's own class, so any class with an m_steamID field is read.
  const FieldValue* value =
      field_value(entity.fields, class_field_key(state, *entity.class_name, "m_steamID"));
  const uint64_t* id = value ? std::get_if<uint64_t>(value) : nullptr;
  // Only a uint64 value counts, and 0 is treated as no id.
  if (!id || *id == 0) return std::nullopt;
  return *id;
}

}  // namespace quarn
