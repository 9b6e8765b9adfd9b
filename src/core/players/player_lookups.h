// What the passes need to know about players that the entity stream carries only indirectly:
// which controller has a pawn, the replicated simulation clock (the time base of modifier
// lifetimes), a controller field by player slot, and an entity's Steam ID. Everything reads the
// parser state at the tick it has reached, changes nothing and allocates nothing (except
// `entity_steam_id`, which resolves its field name on every call).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "demo_format/entity/parser_state.h"

namespace quarn {

inline constexpr std::string_view kPlayerControllerClass = "CCitadelPlayerController";
inline constexpr std::string_view kPlayerPawnClass = "CCitadelPlayerPawn";
inline constexpr std::string_view kGameRulesClass = "CCitadelGameRulesProxy";

// Resolved once per pass from the signon serializers; absent where a serializer or name is
// missing.
struct SimulationClockKeys {
  std::optional<FieldKey> tick_base;           // m_nTickBase of the controller
  std::optional<FieldKey> hero_pawn;           // m_hHeroPawn of the controller
  std::optional<FieldKey> pawn;                // m_hPawn of the controller
  std::optional<FieldKey> total_paused_ticks;  // m_pGameRules.m_nTotalPausedTicks
};

SimulationClockKeys resolve_simulation_clock_keys(const ParserState& state);

// The pawn's hero id field, the one every pass reads a pawn's hero from:
// m_CCitadelHeroComponent.m_spawnedHero.m_nHeroID, or, on older builds whose pawn records no
// spawned hero, the component's own m_nHeroID. Absent without a pawn serializer or either field.
std::optional<FieldKey> resolve_pawn_hero_key(const ParserState& state);

inline bool has_class(const Entity& entity, std::string_view class_name) {
  return entity.class_name && *entity.class_name == class_name;
}

// The entity of a slot when it is live and of that class.
inline const Entity* entity_of_class(const EntityTable& entities, uint64_t index,
                                     std::string_view class_name) {
  const Entity* entity = entities.find(index);
  return entity && has_class(*entity, class_name) ? entity : nullptr;
}

// The entity index a replicated handle names: the low 14 bits of its 32-bit value (64-bit values
// by their low half); the serial bits above are not compared. Non-integers name nothing.
inline std::optional<uint32_t> handle_entity_index(const FieldValue& value) {
  switch (field_value_kind(value)) {
    case FieldValueKind::I32: return static_cast<uint32_t>(std::get<int32_t>(value)) & 0x3fff;
    case FieldValueKind::U32: return std::get<uint32_t>(value) & 0x3fff;
    case FieldValueKind::I64: return static_cast<uint32_t>(std::get<int64_t>(value)) & 0x3fff;
    case FieldValueKind::U64: return static_cast<uint32_t>(std::get<uint64_t>(value)) & 0x3fff;
    default: return std::nullopt;
  }
}

// The entity of `class_name` that the handle field `key` of `entity` names, or null.
inline const Entity* handle_target(const EntityTable& entities, const Entity& entity,
                                   std::optional<FieldKey> key, std::string_view class_name) {
  const FieldValue* value = field_value(entity.fields, key);
  if (!value) return nullptr;
  const std::optional<uint32_t> index = handle_entity_index(*value);
  return index ? entity_of_class(entities, *index, class_name) : nullptr;
}

// True when the controller's m_hHeroPawn, or else its m_hPawn, names a player pawn.
bool controller_has_pawn(const SimulationClockKeys& keys, const EntityTable& entities,
                         const Entity& controller);

// The largest tick base of the controllers with a pawn, minus the game rules' paused ticks, in
// seconds; each product formed in single precision before the subtraction. Absent when no
// controller qualifies, there are no game rules or paused ticks, the tick interval is not a
// positive finite number, or the result is not finite.
std::optional<float> simulation_time(const SimulationClockKeys& keys, const ParserState& state);

// `simulation_time` for a walk that reads the clock at every visited tick, in order: it keeps the
// slots of the controllers and game rules and follows them through each tick's entity events
// (the first reading looks at every slot), and tells classes apart by class id, each id's name
// compared once (again only when the id comes back under another name).
class SimulationClock {
 public:
  explicit SimulationClock(const SimulationClockKeys& keys) : keys_(keys) {}
  std::optional<float> now(const ParserState& state);

  enum class Role : uint8_t { Other, Controller, Pawn, GameRules };

 private:
  Role role(const Entity& entity);
  void follow_slots(const EntityTable& entities);

  SimulationClockKeys keys_;
  std::vector<SharedText> names_;  // by class id: the name its role was found for, kept alive
  std::vector<Role> roles_;
  std::vector<uint32_t> watched_;  // ascending: the slots holding a controller or game rules
  bool primed_ = false;
};

// An integer field of the controller in entity slot `player_slot + 1`; 0 when there is none.
int64_t controller_field_int(const EntityTable& entities, std::optional<int32_t> player_slot,
                             std::optional<FieldKey> key);

// The entity's m_steamID when it holds a nonzero U64.
std::optional<uint64_t> entity_steam_id(const ParserState& state, const Entity& entity);

}  // namespace quarn
