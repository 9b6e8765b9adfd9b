// The player-state query behind `Demo._player_states`: for every player controller with a hero,
// at every requested tick (every tick when none are requested), the three modifier-state masks of
// its pawn decoded into state names and unnamed state numbers, one row per (tick, controller).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "core/catalog/query_error.h"
#include "core/frame/column.h"
#include "core/frame/frame.h"
#include "core/id_list.h"
#include "core/playback/pass_interrupt.h"
#include "core/playback/prepared_playback.h"
#include "core/players/state_masks.h"
#include "demo_format/flat_map.h"

namespace quarn {

struct PlayerStateRequest {
  std::filesystem::path directory;
  std::optional<std::vector<int32_t>> ticks;       // in the caller's order, repeats allowed
  std::optional<IdList<uint64_t>> steam_ids;  // duplicates collapse
};

using TickSet = FlatSet<int32_t>;

// The two column builders of one mask: names, then unnamed state numbers.
struct StateListBuilders {
  frame::ListBuilder<frame::StringViewBuilder> names;
  frame::ListBuilder<frame::UInt32Builder> unknown;
};

struct PlayerStateBuilders {
  frame::Int32Builder tick;
  frame::UInt64Builder steam_id;
  frame::Int64Builder hero_id;
  std::array<StateListBuilders, kStateMaskCount> masks;  // states, enabled, disabled
};

// The per-tick visitor of the replay.
struct PlayerStateCollector {
  const std::vector<int32_t>* selected_ticks;  // ascending, distinct; null: every tick
  TickSet* seen_ticks;
  PlayerStateKeys* keys;
  const std::optional<IdList<uint64_t>>* steam_filter;
  PlayerStateBuilders* builders;
};

// Appends the rows of the tick the parser state has reached.
void collect_player_state_rows(PlayerStateCollector& collector, const ParserState& state);

// One entry in each builder of the pair: the decoded lists, or a null in both.
void push_state_lists(StateListBuilders& builders, const DecodedStates* decoded);

// "CCitadelPlayerController" and "CCitadelPlayerPawn": the only entities the replay keeps.
ClassFilter tracked_player_class_set();

// The frame of the rows collected so far, columns in their fixed order.
Result<frame::Frame, frame::FrameError> build_player_state_frame(PlayerStateBuilders& builders);

// The whole query up to the frame: the outer error is the query's (shown to Python as
// ValueError), the inner one a frame that could not be assembled. The replay stops with a demo
// error of kind interrupted when `interrupt` asks.
QueryResult<Result<frame::Frame, frame::FrameError>> query_player_states(
    PreparedPlaybackCache& cache, std::span<const uint8_t> buffer,
    const PlayerStateRequest& request, PassInterrupt* interrupt = nullptr);

}  // namespace quarn
