// Every hero's map position at the ticks a position pass visits, as rows of (tick, hero id, x, y),
// and the frame built from them. The snapshot engine runs the pass on keyframe segments and
// joins the segment frames in order.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/frame/frame.h"
#include "demo_format/entity/parser_state.h"

namespace quarn {

struct PositionRows {
  std::vector<int32_t> tick;
  std::vector<int64_t> hero_id;
  std::vector<float> x;
  std::vector<float> y;
};

// The fields the collector reads, resolved once per pass from the signon serializers.
struct PositionKeys {
  std::optional<FieldKey> pawn;     // controller m_hPawn
  std::optional<FieldKey> hero_id;  // resolve_pawn_hero_key
  WorldPositionKeys origin;         // pawn CBodyComponent.m_skeletonInstance.m_vecOrigin cells and offsets
};

PositionKeys resolve_position_keys(const ParserState& state);

// One row per controller (in slot order) whose m_hPawn names a player pawn with a nonzero hero
// id. The height is not kept.
void collect_player_positions(PositionRows& rows, const ParserState& state,
                              const PositionKeys& keys);

// Columns "tick" Int32, "hero_id" Int64, "x" Float32, "y" Float32.
Result<frame::Frame, frame::FrameError> build_position_frame(PositionRows rows);

}  // namespace quarn
