// The breakables dataset (one "broken" row per prop that left view or vanished for good) and the
// Sinner's Sacrifice dataset (machines spawned, reset and hit, with hits joined to the Damage
// messages of the same tick). Both follow entities by (index, serial).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/datasets/entity_rows.h"
#include "core/datasets/dataset_collector.h"
#include "core/frame/frame.h"
#include "demo_format/entity/parser_state.h"
#include "demo_format/proto/user_messages.h"

namespace quarn {

// Subclass id to name, as the host package's breakable_names() gives it.
using BreakableNames = std::map<uint32_t, std::string>;

struct BreakableKeys {
  std::optional<FieldKey> subclass_id, team;
  WorldPositionKeys origin;
};

struct SinnersKeys {
  std::optional<FieldKey> health, max_health, team;
  WorldPositionKeys origin;
};

BreakableKeys resolve_breakable_keys(const ParserState& state);
// The plain machine class, or the Hideout one when the demo lacks the plain one.
SinnersKeys resolve_sinners_keys(const ParserState& state);

struct BreakableInfo {
  int64_t team = 0;
  uint32_t subclass_id = 0;
  float x = 0, y = 0, z = 0;
};

struct BreakableRows {
  std::vector<int32_t> tick;
  std::vector<int32_t> entity_id;
  std::vector<uint32_t> entity_serial, subclass_id;
  std::vector<std::string> subclass_name;
  std::vector<int64_t> team_num;
  std::vector<float> x, y, z;
};

struct BreakableTracker {
  struct Candidate {
    int32_t tick = 0;
    BreakableInfo info;
  };
  std::map<EntityIdentity, BreakableInfo> last_known;
  std::map<EntityIdentity, Candidate> candidates;
  BreakableRows rows;
};

struct SinnersMachineState {
  int64_t health = 0, max_health = 0, team = 0;
  float x = 0, y = 0, z = 0;
};

struct SinnersRows {
  std::vector<int32_t> tick;
  std::vector<std::string_view> event;  // static texts
  std::vector<int32_t> entity_id;
  std::vector<uint32_t> entity_serial;
  std::vector<int64_t> attacker_hero_id;
  std::vector<int32_t> damage;
  std::vector<int64_t> health, max_health, team_num;
  std::vector<float> x, y, z;
};

struct SinnersTracker {
  struct PendingDrop {
    int32_t damage = 0;
    SinnersMachineState state;
  };
  std::map<EntityIdentity, SinnersMachineState> machines;
  std::map<EntityIdentity, PendingDrop> pending_drops;
  std::optional<int32_t> pending_tick;
  std::optional<std::string> damage_decode_failure;  // the first one's text
  SinnersRows rows;
};

void track_breakables(BreakableTracker& tracker, const BreakableKeys& keys,
                      const ParserState& state);
// After the last visit: every prop still a candidate, by tick, index, then serial.
void collect_broken_breakable_rows(BreakableTracker& tracker, const BreakableNames& names);

// Writes the pending drops of an earlier tick as "hit" rows; `tick` none after the last visit.
void flush_sinners_pending_drops(SinnersTracker& tracker, std::optional<int32_t> tick);
void track_sinners_machines(SinnersTracker& tracker, const SinnersKeys& keys,
                            const ParserState& state);
// One Damage message of the tick; a body that failed to decode is remembered, not a row.
void collect_sinners_hit_row(SinnersTracker& tracker,
                             const ProtoResult<CCitadelUserMessageDamage>& message,
                             int32_t message_tick, const ParserState& state,
                             const PawnHeroIds& pawns);

Result<frame::Frame, LoadFailure> build_breakables_frame(const BreakableRows& rows);
Result<frame::Frame, LoadFailure> build_sinners_frame(const SinnersRows& rows);

}  // namespace quarn
