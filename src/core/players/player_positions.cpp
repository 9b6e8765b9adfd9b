/*
 * Resolves the controller's m_hPawn handle, the pawn hero id and the pawn origin keys once per
 * pass, then at each visited tick walks the entity slots, adding a (tick, hero, x, y) row for each
 * controller whose m_hPawn names a player pawn with a nonzero hero id. The four row vectors grow
 * together, one push each per row, so they always share a length when build_position_frame turns
 * them into columns.
 */
#include "core/players/player_positions.h"

#include "core/players/player_lookups.h"
#include "demo_format/entity/named_fields.h"
#include "demo_format/entity/serializer.h"

namespace quarn {

namespace {

// The vector is taken by value so callers can move it in; each element is copied into the builder.
template <class T>
frame::ColumnPtr column_of(std::vector<T> values) {
  frame::PrimitiveBuilder<T> builder;
  builder.reserve(values.size());
  for (T v : values) builder.append(v);
  return builder.finish();
}

}  // namespace

PositionKeys resolve_position_keys(const ParserState& state) {
  const Serializer* controller = serializer_named(state, kPlayerControllerClass);
  const Serializer* pawn = serializer_named(state, kPlayerPawnClass);
  PositionKeys keys;
  keys.pawn = key_in(controller, "m_hPawn");
  keys.hero_id = resolve_pawn_hero_key(state);
  keys.origin = origin_keys(pawn);
  return keys;
}

void collect_player_positions(PositionRows& rows, const ParserState& state,
                              const PositionKeys& keys) {
  const EntityTable& entities = state.entities;
  // Slots are scanned from 0 upward, so a tick's rows come out in slot order.
  for (uint64_t i = 0; i < entities.slots.size(); ++i) {
    const Entity* controller = entity_of_class(entities, i, kPlayerControllerClass);
    if (!controller) continue;
    // Only m_hPawn is followed here, never m_hHeroPawn.
    const Entity* pawn = handle_target(entities, *controller, keys.pawn, kPlayerPawnClass);
    if (!pawn) continue;
    const int64_t hero = field_i64(pawn->fields, keys.hero_id);
    if (hero == 0) continue;
    // The height of the world position is read but never stored.
    const Vector3 position = entity_world_position(pawn->fields, keys.origin);
    // The parser tick is narrowed to fit the Int32 "tick" column.
    rows.tick.push_back(static_cast<int32_t>(state.tick));
    rows.hero_id.push_back(hero);
    rows.x.push_back(position.x);
    rows.y.push_back(position.y);
  }
}

Result<frame::Frame, frame::FrameError> build_position_frame(PositionRows rows) {
  auto built = frame::Frame::make({{"tick", column_of(std::move(rows.tick))},
                                   {"hero_id", column_of(std::move(rows.hero_id))},
                                   {"x", column_of(std::move(rows.x))},
                                   {"y", column_of(std::move(rows.y))}});
  // A frame error keeps its message and gains a prefix naming the position frame.
  if (!built.ok())
    return make_err(
        frame::FrameError{"Failed to create position DataFrame: " + built.error().message});
  return std::move(built).value();
}

}  // namespace quarn
