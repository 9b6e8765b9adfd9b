#include "core/session/demo_session.h"

#include <cmath>

#include "core/demo/file_info.h"
#include "core/playback/playback_session.h"
#include "core/players/player_lookups.h"
#include "demo_format/entity/named_fields.h"

namespace quarn {

namespace {

// Rounded half away from zero, saturated to 32 bits; NaN gives 0.
int32_t saturating_round(float value) {
  if (std::isnan(value)) return 0;
  const float rounded = std::round(value);
  if (rounded >= 2147483648.0f) return INT32_MAX;
  if (rounded < -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(rounded);
}

int32_t compute_tick_rate(int32_t playback_ticks, float playback_time) {
  if (!(playback_time > 0.0f)) return 0;
  return saturating_round(static_cast<float>(playback_ticks) / playback_time);
}

// The match id and game mode of the game rules at tick 1; opening that playback prepares the
// session's signon state.
Status<SessionError> read_game_rules(DemoSession& session) {
  const PlaybackSession playback = QUARN_TRY(open_playback_at(session.playback, session.buffer(), 1));
  const ParserState& state = playback.parser_state;
  const Entity* rules = first_entity_of_class(state.entities, kGameRulesClass);
  if (!rules) return {};
  const auto match_key = class_field_key(state, *rules->class_name, "m_pGameRules.m_unMatchID");
  if (const FieldValue* value = field_value(rules->fields, match_key)) {
    // Only a 64-bit value is a match id; a 32-bit one is not trusted as one.
    if (const auto* u = std::get_if<uint64_t>(value)) session.facts.match_id = *u;
    if (const auto* i = std::get_if<int64_t>(value)) session.facts.match_id = static_cast<uint64_t>(*i);
  }
  const auto mode_key = class_field_key(state, *rules->class_name, "m_pGameRules.m_eGameMode");
  session.facts.game_mode = field_i64(rules->fields, mode_key);
  return {};
}

}  // namespace

SessionResult<std::unique_ptr<DemoSession>> open_demo_session(std::string path,
                                                              PassInterrupt* interrupt) {
  // What is not a regular file (a pipe, a device, a folder) has no length to read a replay from.
  auto read = FileBytes::read(path, {.interrupt = interrupt, .regular_only = true});
  if (!read.ok()) {
    OsError error = std::move(read).error();
    error.message += ": '" + path + "'";
    return make_err(std::move(error));
  }
  auto session = std::make_unique<DemoSession>();
  session->bytes = std::move(read).value();
  QUARN_TRY(verify_demo_bytes(*session));
  const auto bytes = session->buffer();

  const CDemoFileHeader header = QUARN_TRY(read_file_header(bytes));
  using enum SessionError::Kind;
  if (!header.build_num) return make_err(SessionError(MissingHeader, "missing build number in file header"));
  if (!header.map_name) return make_err(SessionError(MissingHeader, "missing map name in file header"));
  const CDemoFileInfo info = QUARN_TRY(read_file_info(bytes));
  if (!info.playback_ticks) return make_err(SessionError(MissingInfo, "missing playback ticks in file info"));
  if (!info.playback_time) return make_err(SessionError(MissingInfo, "missing playback time in file info"));
  QUARN_TRY(read_game_rules(*session));

  HeaderFacts& facts = session->facts;
  facts.build = *header.build_num;
  facts.map_name = *header.map_name;
  facts.total_ticks = *info.playback_ticks;
  facts.total_seconds = *info.playback_time;
  facts.tick_rate = compute_tick_rate(*info.playback_ticks, *info.playback_time);
  session->path = std::move(path);
  return session;
}

Status<SessionError> verify_demo_bytes(const DemoSession& session) {
  QUARN_TRY(check_demo_file(session.buffer()));
  return {};
}

std::string session_text(const DemoSession& session) {
  return "Demo(path=\"" + canonical_path(session.path).value_or(session.path) +
         "\", ticks=" + std::to_string(session.facts.total_ticks) + ")";
}

}  // namespace quarn
