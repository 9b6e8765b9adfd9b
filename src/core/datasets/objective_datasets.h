// The objectives dataset (health history of walkers, patrons, barracks bosses, shrines and the
// mid boss) and the neutrals dataset (state history of the neutral creeps). Both add a row only
// when an entity's tracked values differ from its previous row's, keyed by entity index alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/datasets/dataset_collector.h"
#include "core/frame/frame.h"
#include "demo_format/entity/parser_state.h"

namespace quarn {

struct ObjectiveHealthKeys {
  std::optional<FieldKey> health, max_health, team, lane;
  WorldPositionKeys origin;
};

// Each class's keys come from its own serializer: the classes' field lists differ (the mid boss
// has no lane), so one class's keys can name another field of the next.
struct ObjectiveKeys {
  ObjectiveHealthKeys mid_boss, patron, walker, barracks;
  std::optional<FieldKey> phase;  // patrons only
  ObjectiveHealthKeys building;  // shrines: no lane
};

struct NeutralKeys {
  std::optional<FieldKey> health, max_health, team, life_state;
  WorldPositionKeys origin;
};

ObjectiveKeys resolve_objective_keys(const ParserState& state);
NeutralKeys resolve_neutral_keys(const ParserState& state);

struct ObjectiveRows {
  std::vector<int32_t> tick;
  std::vector<std::string_view> objective_type;  // static texts
  std::vector<int64_t> team_num, lane, health, max_health, phase;
  std::vector<float> x, y, z;
  std::vector<int32_t> entity_id;
};

struct NeutralRows {
  std::vector<int32_t> tick;
  std::vector<int64_t> team_num, health, max_health;
  std::vector<float> x, y, z;
  std::vector<int32_t> entity_id;
};

struct ObjectiveTracker {
  struct Last {
    int64_t health = 0, max_health = 0, phase = 0;
    bool seen = false;
  };
  std::vector<Last> last;  // position = entity index
  ObjectiveRows rows;
};

struct NeutralTracker {
  struct Last {
    int64_t health = 0, max_health = 0;
    float x = 0, y = 0, z = 0;
    bool alive = false;
    bool seen = false;
  };
  std::vector<Last> last;  // position = entity index
  NeutralRows rows;
};

void collect_objective_rows(ObjectiveTracker& tracker, const ObjectiveKeys& keys,
                            const ParserState& state);
void collect_neutral_rows(NeutralTracker& tracker, const NeutralKeys& keys,
                          const ParserState& state);

Result<frame::Frame, LoadFailure> build_objectives_frame(const ObjectiveRows& rows);
Result<frame::Frame, LoadFailure> build_neutrals_frame(const NeutralRows& rows);

}  // namespace quarn
