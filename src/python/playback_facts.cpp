// What the Demo reads from the entity state at one tick: the game rules' match id and game mode
// (tick 1), the match clock at game over, and the player roster.
#include <cmath>
#include <string_view>

#include "core/playback/playback_session.h"
#include "demo_format/entity/field_state.h"
#include "python/error_mapping.h"
#include "python/header_facts.h"
#include "python/match_outcome.h"

namespace quarn::py {

namespace {

// Classes are matched by exact name, with no prefix or derived-class matching.
constexpr std::string_view kGameRulesClass = "CCitadelGameRulesProxy";
constexpr std::string_view kControllerClass = "CCitadelPlayerController";

// The first live entity of exactly that class, in slot order.
const Entity* find_class_by_name(const EntityTable& entities, std::string_view name) {
  // Slots that are empty or have no class name are skipped. The first match in slot order wins, so
  // any later entity of the same class is ignored.
  for (const Entity& entity : entities.slots)
    if (entity.state != EntitySlotState::Empty && entity.class_name && *entity.class_name == name)
      return &entity;
  return nullptr;
}

std::optional<FieldKey> resolve(const ParserState& state, std::string_view class_name, std::string_view field) {
  const auto* serializer = find_serializer(state.serializers, class_name);
  // A missing serializer, or one that is present but null, gives no key instead of an error.
  if (!serializer || !*serializer) return std::nullopt;
  return resolve_field_key(**serializer, field);
}

Result<PlaybackSession, PyError> playback_at(const DemoSource& source, int32_t tick) {
  // Each call opens its own session at the tick; a core error becomes a Python error.
  auto session = open_playback_at(source.playback, source.mapping.bytes(), tick);
  if (!session) return make_err(to_python_error(session.error()));
  return std::move(session).value();
}

}  // namespace

Result<GameRulesFacts, PyError> read_game_rules_facts(const DemoSource& source) {
  // Match id and game mode are read from the state at tick 1.
  const PlaybackSession session = QUARN_TRY(playback_at(source, 1));
  const ParserState& state = session.parser_state;
  GameRulesFacts facts;
  const Entity* rules = find_class_by_name(state.entities, kGameRulesClass);
  // With no game-rules entity, the facts keep their default values and no error is returned.
  if (!rules) return facts;
  const auto match_key = resolve(state, *rules->class_name, "m_pGameRules.m_unMatchID");
  if (const FieldValue* value = field_value(rules->fields, match_key)) {
    // Only a 64-bit value is a match id; a 32-bit one is not trusted as one.
    if (const auto* u = std::get_if<uint64_t>(value)) facts.match_id = *u;
    // A signed value keeps its bit pattern, so -1 becomes 18446744073709551615.
    if (const auto* i = std::get_if<int64_t>(value)) facts.match_id = static_cast<uint64_t>(*i);
  }
  const auto mode_key = resolve(state, *rules->class_name, "m_pGameRules.m_eGameMode");
  facts.game_mode = field_i64(rules->fields, mode_key);
  return facts;
}

Result<std::optional<float>, PyError> match_clock_at(const DemoRecord& record, int32_t tick) {
  const PlaybackSession session = QUARN_TRY(playback_at(record.source, tick));
  const ParserState& state = session.parser_state;
  // Whether the key can be resolved and whether the entity exists are checked together; if either
  // fails, the result is empty rather than an error.
  const auto key = resolve(state, kGameRulesClass, "m_pGameRules.m_flMatchClockAtLastUpdate");
  const Entity* rules = find_class_by_name(state.entities, kGameRulesClass);
  if (!key || !rules) return std::optional<float>();
  const float clock = field_f32(rules->fields, key);
  // NaN, infinity, zero and negative clocks all give empty. For example, 0.0 at a tick before the
  // clock starts yields none.
  if (!std::isfinite(clock) || !(clock > 0.0f)) return std::optional<float>();
  return std::optional<float>(clock);
}

Result<frame::Frame, PyError> player_roster_at(const DemoRecord& record, int32_t tick) {
  const PlaybackSession session = QUARN_TRY(playback_at(record.source, tick));
  const ParserState& state = session.parser_state;
  // The six keys are resolved once per call and then used for every controller.
  const auto name_key = resolve(state, kControllerClass, "m_iszPlayerName");
  const auto steam_key = resolve(state, kControllerClass, "m_steamID");
  const auto hero_key = resolve(state, kControllerClass, "m_PlayerDataGlobal.m_nHeroID");
  const auto team_key = resolve(state, kControllerClass, "m_iTeamNum");
  const auto lane_key = resolve(state, kControllerClass, "m_nOriginalLaneAssignment");
  const auto rank_key = resolve(state, kControllerClass, "m_PlayerDataGlobal.m_unPackedRank");
  std::vector<RosterRow> rows;
  for (const Entity& entity : state.entities.slots) {
    if (entity.state == EntitySlotState::Empty || !entity.class_name || *entity.class_name != kControllerClass)
      continue;
    const FieldValue* steam = field_value(entity.fields, steam_key);
    const auto* steam_id = steam ? std::get_if<uint64_t>(steam) : nullptr;
    // A controller whose steam id is missing, is not a uint64 or is zero is left out of the
    // roster.
    if (!steam_id || *steam_id == 0) continue;
    const FieldValue* name = field_value(entity.fields, name_key);
    const auto* name_text = name ? std::get_if<std::string>(name) : nullptr;
    // A missing or non-string name becomes an empty string. Rows follow slot order.
    rows.push_back({name_text ? *name_text : std::string(), *steam_id, field_i64(entity.fields, hero_key),
                    field_i64(entity.fields, team_key), field_i64(entity.fields, lane_key),
                    field_i64(entity.fields, rank_key)});
  }
  return build_players_frame(rows);
}

}  // namespace quarn::py
