/*
 * Turns the row vectors gathered by the snapshot passes into frames, and joins the frames of
 * several segments. Each dataset has a fixed column order. Plain columns copy their values byte
 * for byte and set only type, length and values; booleans are bit-packed, and only steam_id and
 * ammo_fraction go through a null-aware builder. build_snapshot_frames makes each segment's
 * frames, and combine_snapshot_frames merges them through stack_frames, which reports running out
 * of memory as a Memory error.
 */
#include "core/snapshots/snapshot_frames.h"

#include <cstring>
#include <new>
#include <utility>

#include "core/snapshots/tick_segments.h"

namespace quarn {

namespace {

using frame::ColumnPtr;
using frame::NamedColumn;

// The vector's bytes become the value buffer unchanged, so T must match its PrimitiveType mapping.
// The empty check keeps memcpy away from the data pointer of an empty vector.
template <class T>
ColumnPtr plain_column(std::vector<T> values) {
  auto column = std::make_shared<frame::Column>();
  column->type = frame::PrimitiveType<T>::type;
  column->length = static_cast<int64_t>(values.size());
  column->values.resize(values.size() * sizeof(T));
  if (!values.empty()) std::memcpy(column->values.data(), values.data(), column->values.size());
  return column;
}

// Each optional goes through the builder, so an empty optional becomes a null row.
template <class T>
ColumnPtr nullable_column(std::vector<std::optional<T>> values) {
  frame::PrimitiveBuilder<T> builder;
  builder.reserve(values.size());
  for (const std::optional<T>& value : values) builder.append(value);
  return builder.finish();
}

// Packs one bit per row, least significant bit first, and any non-zero byte counts as true.
// Example: {1,0,1,1,0,0,0,0,1} gives 9 rows in 2 bytes, 0x0D then 0x01.
ColumnPtr boolean_column(std::vector<uint8_t> bytes) {
  auto column = std::make_shared<frame::Column>();
  column->type = frame::DataType::Boolean;
  column->length = static_cast<int64_t>(bytes.size());
  // (n + 7) / 8 rounds up to whole bytes, and zero-filling means only the true bits need writing.
  column->values.assign((bytes.size() + 7) / 8, 0);
  for (size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i]) column->values[i >> 3] |= static_cast<uint8_t>(1u << (i & 7));
  return column;
}

SnapshotResult<frame::Frame> make_frame(std::vector<NamedColumn> columns) {
  // A Frame::make failure becomes a Frame-kind error with a fixed prefix.
  auto built = frame::Frame::make(std::move(columns));
  if (!built.ok())
    return make_err(SnapshotError::frame("Failed to create DataFrame: " + built.error().message));
  return std::move(built).value();
}

SnapshotResult<frame::Frame> build_world_frame(WorldTickRows rows) {
  std::vector<NamedColumn> columns;
  columns.push_back({"tick", plain_column(std::move(rows.tick))});
  columns.push_back({"is_paused", boolean_column(std::move(rows.is_paused))});
  columns.push_back({"next_midboss", plain_column(std::move(rows.next_midboss))});
  return make_frame(std::move(columns));
}

SnapshotResult<frame::Frame> build_trooper_frame(TrooperRows rows) {
  frame::StringViewBuilder type;
  type.reserve(rows.boss.size());
  // The boss flag only picks the trooper_type string and is not kept as a column of its own.
  for (uint8_t boss : rows.boss) type.append(boss ? "trooper_boss" : "trooper");
  std::vector<NamedColumn> columns;
  columns.push_back({"tick", plain_column(std::move(rows.tick))});
  columns.push_back({"trooper_type", type.finish()});
  columns.push_back({"team_num", plain_column(std::move(rows.team_num))});
  columns.push_back({"lane", plain_column(std::move(rows.lane))});
  columns.push_back({"health", plain_column(std::move(rows.health))});
  columns.push_back({"max_health", plain_column(std::move(rows.max_health))});
  columns.push_back({"x", plain_column(std::move(rows.x))});
  columns.push_back({"y", plain_column(std::move(rows.y))});
  columns.push_back({"z", plain_column(std::move(rows.z))});
  columns.push_back({"entity_id", plain_column(std::move(rows.entity_id))});
  return make_frame(std::move(columns));
}

}  // namespace

SnapshotResult<frame::Frame> build_player_ticks_frame(PlayerTickRows r) {
  std::vector<NamedColumn> c;
  // 52 is the exact number of columns pushed below, and their order is the column order of every
  // player_ticks frame.
  c.reserve(52);
  c.push_back({"tick", plain_column(std::move(r.tick))});
  c.push_back({"steam_id", nullable_column(std::move(r.steam_id))});
  c.push_back({"ammo_fraction", nullable_column(std::move(r.ammo_fraction))});
  c.push_back({"hero_id", plain_column(std::move(r.hero_id))});
  c.push_back({"x", plain_column(std::move(r.x))});
  c.push_back({"y", plain_column(std::move(r.y))});
  c.push_back({"z", plain_column(std::move(r.z))});
  c.push_back({"pitch", plain_column(std::move(r.pitch))});
  c.push_back({"yaw", plain_column(std::move(r.yaw))});
  c.push_back({"roll", plain_column(std::move(r.roll))});
  c.push_back({"in_regen_zone", boolean_column(std::move(r.in_regen_zone))});
  c.push_back({"in_item_shop", boolean_column(std::move(r.in_item_shop))});
  c.push_back({"death_time", plain_column(std::move(r.death_time))});
  c.push_back({"last_spawn_time", plain_column(std::move(r.last_spawn_time))});
  c.push_back({"respawn_time", plain_column(std::move(r.respawn_time))});
  c.push_back({"health", plain_column(std::move(r.health))});
  c.push_back({"max_health", plain_column(std::move(r.max_health))});
  c.push_back({"barrier", plain_column(std::move(r.barrier))});
  c.push_back({"lifestate", plain_column(std::move(r.lifestate))});
  c.push_back({"souls", plain_column(std::move(r.souls))});
  c.push_back({"spent_souls", plain_column(std::move(r.spent_souls))});
  c.push_back({"in_combat_end_time", plain_column(std::move(r.in_combat_end_time))});
  c.push_back({"in_combat_last_damage_time", plain_column(std::move(r.in_combat_last_damage_time))});
  c.push_back({"in_combat_start_time", plain_column(std::move(r.in_combat_start_time))});
  c.push_back({"player_damage_dealt_end_time", plain_column(std::move(r.player_damage_dealt_end_time))});
  c.push_back({"player_damage_dealt_last_damage_time",
               plain_column(std::move(r.player_damage_dealt_last_damage_time))});
  c.push_back({"player_damage_dealt_start_time",
               plain_column(std::move(r.player_damage_dealt_start_time))});
  c.push_back({"player_damage_taken_end_time", plain_column(std::move(r.player_damage_taken_end_time))});
  c.push_back({"player_damage_taken_last_damage_time",
               plain_column(std::move(r.player_damage_taken_last_damage_time))});
  c.push_back({"player_damage_taken_start_time",
               plain_column(std::move(r.player_damage_taken_start_time))});
  c.push_back({"time_revealed_by_npc", plain_column(std::move(r.time_revealed_by_npc))});
  c.push_back({"build_id", plain_column(std::move(r.build_id))});
  c.push_back({"is_alive", boolean_column(std::move(r.is_alive))});
  c.push_back({"has_rebirth", boolean_column(std::move(r.has_rebirth))});
  c.push_back({"has_rejuvenator", boolean_column(std::move(r.has_rejuvenator))});
  c.push_back({"has_ultimate_trained", boolean_column(std::move(r.has_ultimate_trained))});
  c.push_back({"health_regen", plain_column(std::move(r.health_regen))});
  c.push_back({"ultimate_cooldown_start", plain_column(std::move(r.ultimate_cooldown_start))});
  c.push_back({"ultimate_cooldown_end", plain_column(std::move(r.ultimate_cooldown_end))});
  c.push_back({"ap_net_worth", plain_column(std::move(r.ap_net_worth))});
  c.push_back({"gold_net_worth", plain_column(std::move(r.gold_net_worth))});
  c.push_back({"denies", plain_column(std::move(r.denies))});
  c.push_back({"hero_damage", plain_column(std::move(r.hero_damage))});
  c.push_back({"hero_healing", plain_column(std::move(r.hero_healing))});
  c.push_back({"objective_damage", plain_column(std::move(r.objective_damage))});
  c.push_back({"self_healing", plain_column(std::move(r.self_healing))});
  c.push_back({"kill_streak", plain_column(std::move(r.kill_streak))});
  c.push_back({"last_hits", plain_column(std::move(r.last_hits))});
  c.push_back({"level", plain_column(std::move(r.level))});
  c.push_back({"kills", plain_column(std::move(r.kills))});
  c.push_back({"deaths", plain_column(std::move(r.deaths))});
  c.push_back({"assists", plain_column(std::move(r.assists))});
  return make_frame(std::move(c));
}

SnapshotResult<SegmentFrames> build_snapshot_frames(SnapshotRows rows, SnapshotDatasets wanted) {
  SegmentFrames frames;
  // Only wanted datasets are built; the others stay empty, and their rows are dropped with `rows`.
  if (wanted.player_ticks)
    frames.player_ticks = QUARN_TRY(build_player_ticks_frame(std::move(rows.players)));
  if (wanted.world_ticks) frames.world_ticks = QUARN_TRY(build_world_frame(std::move(rows.world)));
  if (wanted.troopers) frames.troopers = QUARN_TRY(build_trooper_frame(std::move(rows.troopers)));
  return frames;
}

SnapshotResult<std::optional<frame::Frame>> stack_frames(std::vector<frame::Frame> parts,
                                                         const std::string& failure,
                                                         std::string_view what) {
  // Zero parts give no frame, and one part is returned untouched, so only two or more segments pay
  // for a concat.
  if (parts.empty()) return std::optional<frame::Frame>();
  if (parts.size() == 1) return std::optional<frame::Frame>(std::move(parts.front()));
  const size_t count = parts.size();
  try {
    // As many threads as the pass that made the parts used.
    auto stacked = frame::concat_vertical(parts, segment_worker_threads(count));
    if (!stacked.ok()) return make_err(SnapshotError::frame(failure + stacked.error().message));
    return std::optional<frame::Frame>(std::move(stacked).value());
  } catch (const std::bad_alloc&) {
    return make_err(SnapshotError::memory("out of memory joining the " + std::string(what) +
                                          " frames of " + std::to_string(count) + " segments"));
  }
}

SnapshotResult<SegmentFrames> combine_snapshot_frames(std::vector<SegmentFrames> segments) {
  constexpr const char* kFailure = "Failed to combine snapshot frames: ";
  std::vector<frame::Frame> players, world, troopers;
  // Frames are gathered per dataset in segment order, so the stacked rows keep that order; a
  // segment without a dataset just contributes nothing to it.
  for (SegmentFrames& segment : segments) {
    if (segment.player_ticks) players.push_back(std::move(*segment.player_ticks));
    if (segment.world_ticks) world.push_back(std::move(*segment.world_ticks));
    if (segment.troopers) troopers.push_back(std::move(*segment.troopers));
  }
  SegmentFrames combined;
  // A dataset missing from every segment stays empty in the result, because stack_frames returns
  // none for zero parts.
  combined.player_ticks = QUARN_TRY(stack_frames(std::move(players), kFailure, "player_ticks"));
  combined.world_ticks = QUARN_TRY(stack_frames(std::move(world), kFailure, "world_ticks"));
  combined.troopers = QUARN_TRY(stack_frames(std::move(troopers), kFailure, "troopers"));
  return combined;
}

}  // namespace quarn
