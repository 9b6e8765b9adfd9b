#include "core/players/player_lookups.h"

#include <cmath>

#include "demo_format/entity/serializer.h"

namespace quarn {

namespace {

std::optional<FieldKey> resolve_in(const ParserState& state, std::string_view class_name,
                                   std::string_view field_name) {
  const auto* serializer = find_serializer(state.serializers, class_name);
  if (!serializer || !*serializer) return std::nullopt;
  return resolve_field_key(**serializer, field_name);
}

// An integer field in 0..2^32-1 after sign or zero extension (a U64 of 2^63 or more reads
// negative here and is refused with the rest).
std::optional<uint32_t> field_in_u32_range(const Entity& entity, std::optional<FieldKey> key) {
  const std::optional<int64_t> value = field_opt_i64(entity.fields, key);
  if (!value || *value < 0 || *value > 0xFFFFFFFFll) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

}  // namespace

SimulationClockKeys resolve_simulation_clock_keys(const ParserState& state) {
  SimulationClockKeys keys;
  keys.tick_base = resolve_in(state, kPlayerControllerClass, "m_nTickBase");
  keys.hero_pawn = resolve_in(state, kPlayerControllerClass, "m_hHeroPawn");
  keys.pawn = resolve_in(state, kPlayerControllerClass, "m_hPawn");
  keys.total_paused_ticks = resolve_in(state, kGameRulesClass, "m_pGameRules.m_nTotalPausedTicks");
  return keys;
}

std::optional<FieldKey> resolve_pawn_hero_key(const ParserState& state) {
  if (auto spawned = resolve_in(state, kPlayerPawnClass, "m_CCitadelHeroComponent.m_spawnedHero.m_nHeroID"))
    return spawned;
  return resolve_in(state, kPlayerPawnClass, "m_CCitadelHeroComponent.m_nHeroID");
}

bool controller_has_pawn(const SimulationClockKeys& keys, const EntityTable& entities,
                         const Entity& controller) {
  return handle_target(entities, controller, keys.hero_pawn, kPlayerPawnClass) ||
         handle_target(entities, controller, keys.pawn, kPlayerPawnClass);
}

std::optional<float> simulation_time(const SimulationClockKeys& keys, const ParserState& state) {
  const EntityTable& entities = state.entities;
  if (entities.slots.empty()) return std::nullopt;

  std::optional<uint32_t> largest_tick_base;
  for (uint64_t i = 0; i < entities.slots.size(); ++i) {
    const Entity* controller = entity_of_class(entities, i, kPlayerControllerClass);
    if (!controller || !controller_has_pawn(keys, entities, *controller)) continue;
    const std::optional<uint32_t> tick_base = field_in_u32_range(*controller, keys.tick_base);
    if (tick_base && (!largest_tick_base || *tick_base > *largest_tick_base))
      largest_tick_base = tick_base;
  }
  if (!largest_tick_base) return std::nullopt;

  const float interval = state.tick_interval;
  const float t = static_cast<float>(*largest_tick_base) * interval;

  // Only the first game-rules entity counts.
  std::optional<uint32_t> paused;
  bool found_rules = false;
  for (uint64_t i = 0; i < entities.slots.size() && !found_rules; ++i) {
    const Entity* rules = entity_of_class(entities, i, kGameRulesClass);
    if (!rules) continue;
    found_rules = true;
    paused = field_in_u32_range(*rules, keys.total_paused_ticks);
  }
  if (!paused) return std::nullopt;
  if (!std::isfinite(interval) || !(interval > 0.0f)) return std::nullopt;

  const float p = static_cast<float>(*paused) * interval;
  const float now = t - p;
  if (!std::isfinite(now)) return std::nullopt;
  return now;
}

int64_t controller_field_int(const EntityTable& entities, std::optional<int32_t> player_slot,
                             std::optional<FieldKey> key) {
  if (!player_slot || *player_slot < 0 || *player_slot == INT32_MAX) return 0;
  const Entity* controller =
      entity_of_class(entities, static_cast<uint64_t>(*player_slot) + 1, kPlayerControllerClass);
  return controller ? field_i64(controller->fields, key) : 0;
}

std::optional<uint64_t> entity_steam_id(const ParserState& state, const Entity& entity) {
  if (!entity.class_name) return std::nullopt;
  const FieldValue* value =
      field_value(entity.fields, resolve_in(state, *entity.class_name, "m_steamID"));
  const uint64_t* id = value ? std::get_if<uint64_t>(value) : nullptr;
  if (!id || *id == 0) return std::nullopt;
  return *id;
}

}  // namespace quarn
