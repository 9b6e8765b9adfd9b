/*
 * Reads match facts from the replay and caches them in the session: the outcome from a scan of the
 * bytes, the roster of player controllers at a tick, the banned heroes, the match clock at a tick
 * and the post-match summary frames. players_frame scans the outcome first to choose its roster
 * tick, and summary_frames builds on players_frame, so a first summary request also runs the scan
 * and the roster read. Each cached fact is filled once, and later calls return it from the
 * session.
 */
#include "core/session/match_facts.h"

#include <cmath>
#include <span>
#include <vector>

#include "core/frame/utf8.h"
#include "core/playback/playback_session.h"
#include "core/players/player_lookups.h"
#include "core/summary/player_frames.h"
#include "core/summary/summary_builder.h"
#include "demo_format/entity/named_fields.h"

namespace quarn {

namespace {

SessionError frame_error(const frame::FrameError& error) {
  return {SessionError::Kind::InvalidDemo, "Failed to create DataFrame: " + error.message};
}

// The players frame of the controllers with a Steam ID at `tick`.
SessionResult<frame::Frame> roster_at(const DemoSession& session, int32_t tick) {
  // The playback is opened positioned at tick, so the entities read below are those at that tick.
  const PlaybackSession playback = QUARN_TRY(open_playback_at(session.playback, session.buffer(), tick));
  const ParserState& state = playback.parser_state;
  const Serializer* controller = serializer_named(state, kPlayerControllerClass);
  // The field keys are taken once from the controller serializer, and each entity's fields are
  // then read by key.
  const auto name_key = key_in(controller, "m_iszPlayerName");
  const auto steam_key = key_in(controller, "m_steamID");
  const auto hero_key = key_in(controller, "m_PlayerDataGlobal.m_nHeroID");
  const auto team_key = key_in(controller, "m_iTeamNum");
  const auto lane_key = key_in(controller, "m_nOriginalLaneAssignment");
  const auto rank_key = key_in(controller, "m_PlayerDataGlobal.m_unPackedRank");
  frame::StringViewBuilder names;
  frame::UInt64Builder steam_ids;
  frame::Int64Builder hero_ids, teams, lanes, ranks;
  for (const Entity& entity : state.entities.slots) {
    // Empty slots and entities of other classes are skipped.
    if (entity.state == EntitySlotState::Empty || !has_class(entity, kPlayerControllerClass)) continue;
    const FieldValue* steam = field_value(entity.fields, steam_key);
    const auto* steam_id = steam ? std::get_if<uint64_t>(steam) : nullptr;
    // A controller whose Steam ID is missing or 0 adds no row.
    if (!steam_id || *steam_id == 0) continue;
    const FieldValue* name = field_value(entity.fields, name_key);
    const auto* name_text = name ? std::get_if<std::string>(name) : nullptr;
    // Names are raw bytes from the replay: invalid UTF-8 becomes U+FFFD, as Python would show it.
    names.append(frame::valid_utf8(name_text ? *name_text : std::string()));
    steam_ids.append(*steam_id);
    hero_ids.append(field_i64(entity.fields, hero_key));
    teams.append(field_i64(entity.fields, team_key));
    lanes.append(field_i64(entity.fields, lane_key));
    ranks.append(field_i64(entity.fields, rank_key));
  }
  // Every kept controller appends to all six builders, so the columns have equal length.
  auto frame = frame::Frame::make({{"player_name", names.finish()},
                                   {"steam_id", steam_ids.finish()},
                                   {"hero_id", hero_ids.finish()},
                                   {"team_num", teams.finish()},
                                   {"start_lane", lanes.finish()},
                                   {"rank", ranks.finish()}});
  if (!frame) return make_err(frame_error(frame.error()));
  return std::move(frame).value();
}

SessionError message_error(std::string message) {
  return {SessionError::Kind::Message, std::move(message)};
}

// The roster's Steam IDs by account id, from the players frame's "steam_id" column.
SessionResult<summary::AccountSteamIds> roster_accounts(const frame::Frame& players) {
  const frame::Column* column = players.find("steam_id");
  if (!column) return make_err(message_error("not found: steam_id"));
  if (column->type != frame::DataType::UInt64)
    return make_err(message_error(std::string("invalid series dtype: expected `UInt64`, got `") +
                                  frame::data_type_name(column->type) + "` for `steam_id`"));
  std::vector<std::optional<uint64_t>> steam_ids;
  steam_ids.reserve(static_cast<size_t>(column->length));
  for (int64_t row = 0; row < column->length; ++row)
    steam_ids.push_back(column->is_valid(row) ? std::optional(column->value<uint64_t>(row)) : std::nullopt);
  return summary::account_steam_ids(steam_ids);
}

}  // namespace

Status<SessionError> scan_game_outcome(DemoSession& session) {
  // Once the outcome is set, the scan does not run again.
  if (session.outcome) return {};
  session.outcome = QUARN_TRY(scan_match_outcome(session.buffer()));
  return {};
}

std::optional<GameOverRecord> recorded_game_over(const DemoSession& session) {
  // None both when there is no outcome and when the outcome holds no game over.
  return session.outcome ? session.outcome->game_over : std::nullopt;
}

SessionResult<frame::Frame> players_frame(DemoSession& session) {
  if (session.players) return *session.players;
  QUARN_TRY(scan_game_outcome(session));
  const int32_t total_ticks = session.facts.total_ticks;
  const std::optional<GameOverRecord> game_over = recorded_game_over(session);
  // The roster is read at the game-over tick, or at the last tick when no game over was recorded.
  const int32_t roster_tick = game_over ? game_over->tick : total_ticks;
  frame::Frame roster = QUARN_TRY(roster_at(session, roster_tick));
  // An empty roster at game over is retried at the last tick; for example, an empty read at tick
  // 50000 in a demo of 60000 ticks reads again at 60000.
  if (roster.height() == 0 && roster_tick != total_ticks) roster = QUARN_TRY(roster_at(session, total_ticks));
  session.players = std::move(roster);
  return *session.players;
}

SessionResult<frame::Frame> banned_heroes_frame(const DemoSession& session,
                                                const FlatMap<int64_t, std::string>& hero_names) {
  frame::Int64Builder hero_ids;
  frame::StringViewBuilder names;
  // Without an outcome the frame has both columns and no rows; no scan is run here.
  if (session.outcome)
    for (uint32_t id : session.outcome->banned_hero_ids) {
      hero_ids.append(int64_t{id});
      auto found = hero_names.find(int64_t{id});
      // An unknown hero id gets a placeholder name rather than an error.
      names.append(found == hero_names.end() ? std::string_view("HERO_NOT_FOUND") : found->second);
    }
  auto frame = frame::Frame::make({{"hero_id", hero_ids.finish()}, {"hero_name", names.finish()}});
  if (!frame) return make_err(frame_error(frame.error()));
  return std::move(frame).value();
}

SessionResult<std::optional<float>> match_clock_at(const DemoSession& session, int32_t tick) {
  const PlaybackSession playback = QUARN_TRY(open_playback_at(session.playback, session.buffer(), tick));
  const ParserState& state = playback.parser_state;
  const auto key = class_field_key(state, kGameRulesClass, "m_pGameRules.m_flMatchClockAtLastUpdate");
  const Entity* rules = first_entity_of_class(state.entities, kGameRulesClass);
  // A missing key or game-rules entity gives none, not an error.
  if (!key || !rules) return std::optional<float>();
  const float clock = field_f32(rules->fields, key);
  // Non-finite and non-positive clocks are reported as none.
  if (!std::isfinite(clock) || !(clock > 0.0f)) return std::optional<float>();
  return std::optional<float>(clock);
}

SessionResult<const summary::SummaryFrames*> summary_frames(DemoSession& session) {
  // The pointer refers into the session, so it lives as long as the session does.
  if (session.summary) return &*session.summary;
  const frame::Frame players = QUARN_TRY(players_frame(session));
  const summary::AccountSteamIds accounts = QUARN_TRY(roster_accounts(players));
  auto built = summary::build_summary_frames(session.buffer(), accounts);
  if (!built) {
    // A DemoParseError is passed on as it is; the other error's message becomes a Message error.
    if (auto* demo = std::get_if<DemoParseError>(&built.error())) return make_err(std::move(*demo));
    return make_err(message_error(std::get<summary::SummaryMessageError>(built.error()).message));
  }
  session.summary = std::move(built).value();
  return &*session.summary;
}

}  // namespace quarn
