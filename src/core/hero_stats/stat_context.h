// The context of one hero stat for one player at one tick, handed unchanged to every reader and
// gatherer while that stat is gathered, and the explained inputs (contributions) it collects.
//
// The driver builds one context per player and tick; before each stat it empties the three note
// collections, which the gatherers only add to. Contributions are made only when `explain` is
// set and are appended in gathering order, never merged or sorted.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog/stat_catalog_load.h"
#include "core/playback/playback_session.h"

namespace quarn {

enum class StatMode : uint8_t { Current = 0, Baseline = 1 };

// "current" or "baseline".
std::string_view stat_mode_text(StatMode mode);

// One explained input of a stat value. `kind` names a constant text.
struct StatContribution {
  StatMode mode = StatMode::Current;
  int32_t tick = 0;
  std::optional<uint64_t> steam_id;
  int64_t hero_id = 0;
  std::string input;
  std::string_view kind;
  double value = 0;  // kept as computed; a non-finite value is written as null
  std::string source;
  std::string definition_path;
  std::optional<uint32_t> modifier_serial;
};

// One element of a controller's stat viewer.
struct StatViewerValue {
  std::optional<uint32_t> value_type;
  double value = 0;
  uint32_t source_modifier_id = 0;
};

struct PlayerStatContext {
  std::optional<uint64_t> steam_id;
  std::optional<double> clock_time;        // the simulation clock at the tick, seconds
  std::optional<double> match_start_time;  // m_pGameRules.m_flGameStartTime when finite
  const PlaybackSession& session;          // its parser state's tick is the current tick
  const StatCatalog& catalog;
  const Entity& controller;
  std::vector<StatContribution>& contributions;  // the request's list, shared by every stat
  int64_t hero_id = 0;
  // Modifier ID to the first failure text met resolving it.
  std::map<uint32_t, std::string> ignored_modifiers;
  std::set<std::string> inferred_activations;
  std::set<std::string> unmapped_inputs;
  bool baseline = false;
  bool explain = false;

  int32_t tick() const { return static_cast<int32_t>(session.parser_state.tick); }
  StatMode mode() const { return baseline ? StatMode::Baseline : StatMode::Current; }
};

// "tick T player P", where failure messages name the player: P is the Steam ID, or "without a
// Steam ID".
std::string failure_subject(const PlayerStatContext& context);

// Appends one contribution when the context asks for explanations; copies the texts.
void push_contribution(PlayerStatContext& context, std::string_view input, std::string_view kind,
                       double value, std::string_view source, std::string_view definition_path,
                       std::optional<uint32_t> modifier_serial);

// The catalog record of an active modifier (owner: its ability_subclass, when it has one), or
// null. A failure is kept as the modifier's note (the first one per ID) instead of failing.
const CatalogRecord* resolve_modifier_record(PlayerStatContext& context, uint32_t modifier_id,
                                             std::optional<uint32_t> owner);

}  // namespace quarn
