// The stat_modifier_events dataset (changes of each player's permanent stat bonus totals, read
// from the controllers' stat viewer values and named through the catalog's modifier value
// types) and the active_modifiers dataset (buffs and debuffs on heroes as they are applied,
// change and end, from the active-modifier table's per-tick changes).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "core/catalog/modifier_value_types.h"
#include "core/datasets/dataset_collector.h"
#include "core/frame/frame.h"
#include "core/players/active_modifiers.h"
#include "core/players/player_lookups.h"
#include "demo_format/entity/parser_state.h"

namespace quarn {

inline constexpr size_t STAT_VIEWER_SLOTS = 20;
inline constexpr size_t MASS_REAPPLY_HEROES = 5;

struct StatViewerKeys {
  std::optional<FieldKey> hero_id, count;
  std::array<std::pair<std::optional<FieldKey>, std::optional<FieldKey>>, STAT_VIEWER_SLOTS>
      elements;  // (m_eValType, m_flValue)
};

StatViewerKeys resolve_stat_viewer_keys(const ParserState& state);

struct StatModifierRows {
  std::vector<int32_t> tick;
  std::vector<int64_t> hero_id;
  std::vector<std::string_view> stat_type;  // static texts
  std::vector<float> amount;
};

struct StatModifierTracker {
  std::vector<std::map<uint32_t, float>> totals;  // position = controller index
  StatModifierRows rows;
};

// A controller's totals are reported in ascending value-type id.
void collect_stat_modifier_rows(StatModifierTracker& tracker, const StatViewerKeys& keys,
                                const ModifierValueTypeMap& types, const ParserState& state);

struct ActiveModifierRows {
  std::vector<int32_t> tick;
  std::vector<int64_t> hero_id;
  std::vector<std::string_view> event;  // static texts
  std::vector<uint32_t> serial, modifier_id, ability_id;
  std::vector<float> duration;
  std::vector<int64_t> caster_hero_id;
  std::vector<int32_t> stacks;
};

struct ModifierRowRecord {
  int64_t hero_id = 0, caster_hero_id = 0;
  uint32_t modifier_id = 0, ability_id = 0;
  float last_applied_time = 0, duration = 0;
  int32_t stacks = 0;
  bool reported = false;
};

struct ActiveModifierTracker {
  ActiveModifierTable table;
  std::map<uint32_t, ModifierRowRecord> reported_modifiers;
  std::set<std::pair<int64_t, uint32_t>> seen_modifier_pairs;
  ActiveModifierRows rows;
};

// `now`: the simulation time of the visited tick (SimulationClock::now).
void collect_active_modifier_rows(ActiveModifierTracker& tracker, std::optional<float> now,
                                  const ParserState& state, const PawnHeroIds& pawns);

Result<frame::Frame, LoadFailure> build_stat_modifier_frame(const StatModifierRows& rows);
Result<frame::Frame, LoadFailure> build_active_modifiers_frame(const ActiveModifierRows& rows);

}  // namespace quarn
