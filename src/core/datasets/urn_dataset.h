// The urn dataset: who picks up, drops and delivers the urn, read from the carry and return
// modifiers of the "ActiveModifiers" string table, and when delivery points open and close, read
// from the idol return triggers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "core/datasets/dataset_collector.h"
#include "core/frame/frame.h"
#include "demo_format/entity/parser_state.h"

namespace quarn {

inline constexpr uint32_t URN_CARRY_ABILITY_SUBCLASS = 0x9647F913;
inline constexpr uint32_t URN_RETURN_MODIFIER_SUBCLASS = 0xC9FDB663;
inline constexpr int32_t URN_RETURN_MIN_GAP_TICKS = 65;

struct UrnKeys {
  WorldPositionKeys pawn_origin;
  std::optional<FieldKey> trigger_disabled, trigger_team;
  WorldPositionKeys trigger_origin;
};

UrnKeys resolve_urn_keys(const ParserState& state);

struct UrnRows {
  std::vector<int32_t> tick;
  std::vector<std::string_view> event;  // static texts
  std::vector<int64_t> hero_id, team_num;
  std::vector<float> x, y, z;
};

struct UrnTracker {
  std::map<uint64_t, int32_t> entry_serials;  // string-table entry index to its serial
  std::set<int32_t> returned_serials;
  std::map<int32_t, int64_t> carrier_by_serial;
  std::map<int64_t, int32_t> carrier_counts;
  std::map<int64_t, int32_t> last_returned_tick;
  struct Trigger {
    bool disabled = false;
    int64_t team = 0;
    bool seen = false;
  };
  std::vector<Trigger> triggers;  // position = entity index
  UrnRows rows;
};

void track_urn_modifiers(UrnTracker& tracker, const UrnKeys& keys, const ParserState& state,
                         const PawnHeroIds& pawns);
void track_delivery_triggers(UrnTracker& tracker, const UrnKeys& keys, const ParserState& state);

Result<frame::Frame, LoadFailure> build_urn_frame(const UrnRows& rows);

}  // namespace quarn
