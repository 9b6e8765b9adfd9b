/*
 * Reads the game-rules entity each visited tick to build the rift rows and the street-brawl
 * samples. resolve_rift_keys and resolve_street_brawl_keys look up the game-rules field keys once.
 * track_rift updates the spawner and rules trackers, notes a pending announce tick when a spawner
 * index appears while no rift is active, and runs a small state machine on the cash-in start time
 * and scoring team that appends one row when a rift ends. sample_street_brawl_state appends one
 * row for every tick that has a rules entity.
 */
#include "core/datasets/rift_datasets.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/datasets/entity_rows.h"
#include "core/players/player_lookups.h"

namespace quarn {

namespace {

constexpr float kRiftPositionLimit = 1000000.0f;
constexpr float kLaneHalfWidth = 1024.0f;

// Any integer kind by its low 32 bits; 0 otherwise.
int32_t field_low32(const FieldStateMap& fields, std::optional<FieldKey> key) {
  return static_cast<int32_t>(field_u32(fields, key));
}

// Takes a Vector3 or a float list of at least three values; any other kind gives none.
std::optional<Vector3> field_location(const FieldStateMap& fields, std::optional<FieldKey> key) {
  const FieldValue* value = field_value(fields, key);
  if (!value) return std::nullopt;
  if (const Vector3* v = std::get_if<Vector3>(value)) return *v;
  if (const auto* list = std::get_if<std::vector<float>>(value); list && list->size() >= 3)
    return Vector3{(*list)[0], (*list)[1], (*list)[2]};
  return std::nullopt;
}

bool usable_location(const Vector3& p) {
  // All zeros counts as unset, and any coordinate of magnitude 1000000 or more is rejected.
  if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f) return false;
  // NaN fails the comparison as well.
  const auto inside = [](float v) { return std::fabs(v) < kRiftPositionLimit; };
  return inside(p.x) && inside(p.y) && inside(p.z);
}

}  // namespace

RiftKeys resolve_rift_keys(const ParserState& state) {
  const Serializer* s = serializer_named(state, kGameRulesClass);
  return {key_in(s, "m_pGameRules.m_timeKothCashInStarted"),
          key_in(s, "m_pGameRules.m_nKothScoringTeam"),
          key_in(s, "m_pGameRules.m_vKothCashInCurrentLocation")};
}

StreetBrawlKeys resolve_street_brawl_keys(const ParserState& state) {
  const Serializer* s = serializer_named(state, kGameRulesClass);
  const auto at = [&](std::string_view member) {
    return key_in(s, "m_pGameRules.m_tStreetBrawl." + std::string(member));
  };
  // The order must match the members of StreetBrawlKeys, which this initializer fills by position.
  return {at("m_iRound"),           at("m_eStreetBrawlState"),
          at("m_iTeamAmberScore"),  at("m_iTeamSapphireScore"),
          at("m_iLastBuyCountDown"), at("m_flNextStateTime"),
          at("m_flStreetBrawlStateStartTime"), at("m_flStreetBrawlTotalNonCombatTime")};
}

// Example: (-7000, 500) lies within 1024 of -7560 in x with |y| at most 1024, so it gives 1; (0,
// 0) and any y beyond 1024 give 0.
int64_t rift_lane(float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(y) > kLaneHalfWidth) return 0;
  if (std::fabs(x - -7560.0f) <= kLaneHalfWidth) return 1;
  if (std::fabs(x - 7612.0f) <= kLaneHalfWidth) return 6;
  return 0;
}

void track_rift(RiftTracker& tracker, const RiftKeys& keys, const ParserState& state) {
  const int32_t tick = visited_tick(state);
  const EntityTable& entities = state.entities;
  tracker.spawners.update(entities);
  tracker.rules.update(entities);
  for (int32_t index : tracker.spawners.indices()) {
    // binary_search needs previous_spawners sorted in ascending order.
    const bool known = std::binary_search(tracker.previous_spawners.begin(),
                                          tracker.previous_spawners.end(), index);
    // The latest tick at which a new spawner appears wins, and spawners appearing during an active
    // rift are ignored.
    if (!known && !tracker.active) tracker.pending_announce_tick = tick;
  }
  tracker.previous_spawners = tracker.spawners.indices();

  const Entity* rules = tracker.rules.first(entities);
  // Without a rules entity nothing below runs, though the spawner bookkeeping above has already
  // been done.
  if (!rules) return;
  const FieldStateMap& fields = rules->fields;
  const FieldValue* started_value = field_value(fields, keys.cash_in_started);
  const float* started_at = started_value ? std::get_if<float>(started_value) : nullptr;
  // The rift counts as started only while the cash-in time is a finite float above 0.
  const bool started = started_at && std::isfinite(*started_at) && *started_at > 0.0f;
  const int32_t team = field_low32(fields, keys.scoring_team);

  if (started && !tracker.active) {
    tracker.active = true;
    // exchange gives this rift the pending announce tick and clears it, so the next rift cannot
    // reuse it; it is none if no new spawner appeared.
    tracker.announce_tick = std::exchange(tracker.pending_announce_tick, std::nullopt);
    tracker.active_tick = tick;
    tracker.capture_tick = tracker.winning_team = std::nullopt;
    tracker.x = tracker.y = tracker.z = 0.0f;
    tracker.capture_armed = team <= 0;
  }
  if (started) {
    const std::optional<Vector3> location = field_location(fields, keys.cash_in_location);
    // Only usable positions replace the stored one, so the row keeps the last good location, or 0
    // when there was none.
    if (location && usable_location(*location)) {
      tracker.x = location->x;
      tracker.y = location->y;
      tracker.z = location->z;
    }
  }
  if (tracker.active) {
    // A team already scoring when the Rift opens must drop to none before a capture counts.
    if (team <= 0) {
      tracker.capture_armed = true;
    } else if (tracker.capture_armed && !tracker.capture_tick) {
      tracker.capture_tick = tick;
      tracker.winning_team = team;
    }
  }
  if (!started && tracker.active) {
    tracker.active = false;
    tracker.rift_count += 1;
    RiftRows& rows = tracker.rows;
    rows.rift_num.push_back(tracker.rift_count);
    rows.announce_tick.push_back(tracker.announce_tick);
    rows.active_tick.push_back(tracker.active_tick);
    rows.capture_tick.push_back(tracker.capture_tick);
    // expire_tick is set only when the rift ended without a capture.
    rows.expire_tick.push_back(tracker.capture_tick ? std::nullopt : std::optional<int32_t>(tick));
    rows.winning_team.push_back(tracker.winning_team);
    rows.lane.push_back(rift_lane(tracker.x, tracker.y));
    rows.x.push_back(tracker.x);
    rows.y.push_back(tracker.y);
    rows.z.push_back(tracker.z);
  }
}

void StreetBrawlTickRows::reserve(size_t n) {
  for (auto* column : {&tick, &round, &state, &amber_score, &sapphire_score, &buy_countdown})
    column->reserve(n);
  for (auto* column : {&next_state_time, &state_start_time, &non_combat_time}) column->reserve(n);
}

void sample_street_brawl_state(StreetBrawlTickRows& rows, const StreetBrawlKeys& keys,
                               const ParserState& state) {
  // The rules tracker lives in the rows object; a tick without a rules entity gives no row, and
  // missing fields read as 0.
  rows.rules.update(state.entities);
  const Entity* rules = rows.rules.first(state.entities);
  if (!rules) return;
  const FieldStateMap& f = rules->fields;
  rows.tick.push_back(visited_tick(state));
  rows.round.push_back(field_low32(f, keys.round));
  rows.state.push_back(field_low32(f, keys.state));
  rows.amber_score.push_back(field_low32(f, keys.amber_score));
  rows.sapphire_score.push_back(field_low32(f, keys.sapphire_score));
  rows.buy_countdown.push_back(field_low32(f, keys.buy_countdown));
  rows.next_state_time.push_back(field_f32(f, keys.next_state_time));
  rows.state_start_time.push_back(field_f32(f, keys.state_start_time));
  rows.non_combat_time.push_back(field_f32(f, keys.non_combat_time));
}

Result<frame::Frame, LoadFailure> build_rift_frame(const RiftRows& rows) {
  return make_dataset_frame({{"rift_num", primitive_column(rows.rift_num)},
                             {"announce_tick", nullable_column(rows.announce_tick)},
                             {"active_tick", primitive_column(rows.active_tick)},
                             {"capture_tick", nullable_column(rows.capture_tick)},
                             {"expire_tick", nullable_column(rows.expire_tick)},
                             {"winning_team", nullable_column(rows.winning_team)},
                             {"lane", primitive_column(rows.lane)},
                             {"x", primitive_column(rows.x)},
                             {"y", primitive_column(rows.y)},
                             {"z", primitive_column(rows.z)}});
}

Result<frame::Frame, LoadFailure> build_street_brawl_ticks_frame(
    const StreetBrawlTickRows& rows) {
  return make_dataset_frame({{"tick", primitive_column(rows.tick)},
                             {"round", primitive_column(rows.round)},
                             {"state", primitive_column(rows.state)},
                             {"amber_score", primitive_column(rows.amber_score)},
                             {"sapphire_score", primitive_column(rows.sapphire_score)},
                             {"buy_countdown", primitive_column(rows.buy_countdown)},
                             {"next_state_time", primitive_column(rows.next_state_time)},
                             {"state_start_time", primitive_column(rows.state_start_time)},
                             {"non_combat_time", primitive_column(rows.non_combat_time)}});
}

}  // namespace quarn
