// Game-mode objectives kept on the game-rules entity: the rift dataset (one row per Rift, from
// its announcement to its capture or expiry) and street_brawl_ticks (the street-brawl state at
// every visited tick).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/datasets/entity_rows.h"
#include "core/datasets/dataset_collector.h"
#include "core/frame/frame.h"
#include "demo_format/entity/parser_state.h"

namespace quarn {

// Field keys on the game-rules entity that track_rift reads. Each one is optional, so track_rift
// has to cope with an absent key.
struct RiftKeys {
  std::optional<FieldKey> cash_in_started, scoring_team, cash_in_location;
};

// Keys for the columns that sample_street_brawl_state samples. Like RiftKeys, each key is
// optional.
struct StreetBrawlKeys {
  std::optional<FieldKey> round, state, amber_score, sapphire_score, buy_countdown;
  std::optional<FieldKey> next_state_time, state_start_time, non_combat_time;
};

RiftKeys resolve_rift_keys(const ParserState& state);
StreetBrawlKeys resolve_street_brawl_keys(const ParserState& state);

// The rift dataset held as columns: index i of every vector belongs to the same Rift row. The
// optional columns hold no value for a Rift that lacks that event.
struct RiftRows {
  std::vector<int32_t> rift_num;
  std::vector<std::optional<int32_t>> announce_tick;
  std::vector<int32_t> active_tick;
  std::vector<std::optional<int32_t>> capture_tick, expire_tick, winning_team;
  std::vector<int64_t> lane;
  std::vector<float> x, y, z;
};

// State kept across track_rift calls: the class slots of the rules and spawner classes, the
// spawner indices seen last time, and the fields of the Rift being followed. The rows are filled
// from these fields.
struct RiftTracker {
  ClassSlots rules{"CCitadelGameRulesProxy"};
  ClassSlots spawners{"CCitadelItemKothSpawner"};
  std::vector<int32_t> previous_spawners;  // ascending entity indices
  bool active = false;
  std::optional<int32_t> pending_announce_tick;
  std::optional<int32_t> announce_tick;
  int32_t active_tick = 0;
  std::optional<int32_t> capture_tick, winning_team;
  float x = 0, y = 0, z = 0;
  bool capture_armed = false;
  int32_t rift_count = 0;
  RiftRows rows;
};

// Street-brawl samples held as columns, with index i of every vector taken from the same tick.
// rules holds the slots of the game-rules class.
struct StreetBrawlTickRows {
  ClassSlots rules{"CCitadelGameRulesProxy"};
  std::vector<int32_t> tick, round, state, amber_score, sapphire_score, buy_countdown;
  std::vector<float> next_state_time, state_start_time, non_combat_time;
  void reserve(size_t n);
};

// 0 outside the two lane centres' squares.
int64_t rift_lane(float x, float y);

void track_rift(RiftTracker& tracker, const RiftKeys& keys, const ParserState& state);
void sample_street_brawl_state(StreetBrawlTickRows& rows, const StreetBrawlKeys& keys,
                               const ParserState& state);

// Turns the column vectors into a frame, or returns a LoadFailure.
Result<frame::Frame, LoadFailure> build_rift_frame(const RiftRows& rows);
Result<frame::Frame, LoadFailure> build_street_brawl_ticks_frame(
    const StreetBrawlTickRows& rows);

}  // namespace quarn
