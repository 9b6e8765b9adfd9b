/*
 * Checks the per-tick collection of hero positions into columns, and the frame built from those
 * columns. `collect_player_positions` follows each controller's pawn handle to a pawn with a
 * nonzero hero id. It appends one row of tick, hero id and x, y to the `PositionRows` columns, and
 * rows accumulate across calls. `build_position_frame` turns the columns into a four-column frame
 * and fails when their lengths differ.
 */
#include "core/players/player_positions.h"

#include <gtest/gtest.h>

#include "player_fixtures.h"

namespace quarn {
namespace {

using testing::PlayerWorld;

// Paths of the spawned hero id and of the origin fields inside a pawn.
constexpr const char* kHero = "m_CCitadelHeroComponent.m_spawnedHero.m_nHeroID";
constexpr const char* kOrigin = "CBodyComponent.m_skeletonInstance.m_vecOrigin.";

// Sets a cell number and an offset for x and y, and fixed ones for z, which the rows do not
// report.
void place(PlayerWorld& w, Entity& pawn, uint32_t cell_x, float x, uint32_t cell_y, float y) {
  const std::string o = kOrigin;
  w.set(pawn, o + "m_cellX", cell_x);
  w.set(pawn, o + "m_vecX", x);
  w.set(pawn, o + "m_cellY", cell_y);
  w.set(pawn, o + "m_vecY", y);
  w.set(pawn, o + "m_cellZ", uint32_t{32});
  w.set(pawn, o + "m_vecZ", 7.0f);
}

// Lists rows as tick:hero@x,y so a whole collection compares as one string.
std::string rows_text(const PositionRows& rows) {
  std::string out;
  for (size_t i = 0; i < rows.tick.size(); ++i)
    out += std::to_string(rows.tick[i]) + ":" + std::to_string(rows.hero_id[i]) + "@" +
           std::to_string(rows.x[i]) + "," + std::to_string(rows.y[i]) + " ";
  return out;
}

// The results are consistent with a coordinate of (cell - 32) * 512 + offset: cell 30 with offset
// -1 gives -1025, and cell 32 with 0.5 gives 0.5.
TEST(CollectPlayerPositions, ControllersInSlotOrder) {
  PlayerWorld w;
  w.state.tick = 500;
  // Controller 1 -> pawn 10 (hero 7 at cell 32 + 0.5, cell 30 - 1.0).
  w.set(w.controller(1), "m_hPawn", uint32_t{(3u << 14) | 10u});
  Entity& p10 = w.pawn(10);
  w.set(p10, kHero, int32_t{7});
  place(w, p10, 32, 0.5f, 30, -1.0f);
  // Controller 2 -> the same pawn: a second identical row.
  w.set(w.controller(2), "m_hPawn", int64_t{10});
  // Controller 3 -> pawn 11 whose hero id is 0: no row.
  w.set(w.controller(3), "m_hPawn", uint32_t{11});
  w.set(w.pawn(11), kHero, int32_t{0});
  // Controller 4 -> a non-pawn, 5 -> an empty slot, 6 -> past the slots, 7 -> a float handle,
  // 8 -> no handle at all.
  w.set(w.controller(4), "m_hPawn", uint32_t{1});
  w.set(w.controller(5), "m_hPawn", uint32_t{12});
  w.set(w.controller(6), "m_hPawn", uint32_t{0x3fff});
  w.set(w.controller(7), "m_hPawn", 10.0f);
  w.controller(8);
  w.empty(12);
  // A pawn with a hero but no origin sits at -16384 on every axis.
  w.set(w.controller(13), "m_hPawn", uint32_t{14});
  // A hero id stored as an unsigned 64-bit value is accepted.
  w.set(w.pawn(14), kHero, uint64_t{9});

  PositionRows rows;
  const PositionKeys keys = resolve_position_keys(w.state);
  collect_player_positions(rows, w.state, keys);
  EXPECT_EQ(rows_text(rows),
            "500:7@0.500000,-1025.000000 500:7@0.500000,-1025.000000 "
            "500:9@-16384.000000,-16384.000000 ");

  // A second collection appends its three rows to the first three, giving six.
  w.state.tick = 501;
  collect_player_positions(rows, w.state, keys);
  EXPECT_EQ(rows.tick.size(), 6u);
  EXPECT_EQ(rows.tick.back(), 501);
}

// No rows come from an empty world, from a pawn with no hero id yet, or from keys resolved with no
// serializers.
TEST(CollectPlayerPositions, NothingBeforeHeroesSpawn) {
  PlayerWorld w;
  PositionRows rows;
  collect_player_positions(rows, w.state, resolve_position_keys(w.state));  // no slots
  w.set(w.controller(1), "m_hPawn", uint32_t{2});
  w.pawn(2);  // no hero id yet
  collect_player_positions(rows, w.state, resolve_position_keys(w.state));
  EXPECT_TRUE(rows.tick.empty());

  w.set(w.state.entities.slots[2], kHero, int32_t{3});
  PlayerWorld bare;
  bare.state.serializers.clear();  // no keys resolve
  collect_player_positions(rows, w.state, resolve_position_keys(bare.state));
  EXPECT_TRUE(rows.tick.empty());
  collect_player_positions(rows, w.state, resolve_position_keys(w.state));
  EXPECT_EQ(rows.tick.size(), 1u);
}

// Columns come out as tick, hero_id, x and y with types Int32, Int64, Float32 and Float32, and no
// nulls.
TEST(BuildPositionFrame, FourColumnsInOrder) {
  PositionRows rows;
  rows.tick = {1, 2};
  rows.hero_id = {7, 8};
  rows.x = {0.5f, 1.5f};
  rows.y = {-1.0f, 2.0f};
  auto built = build_position_frame(std::move(rows));
  ASSERT_TRUE(built.ok());
  const auto& cols = built->columns();
  ASSERT_EQ(cols.size(), 4u);
  EXPECT_EQ(cols[0].name, "tick");
  EXPECT_EQ(cols[0].column->type, frame::DataType::Int32);
  EXPECT_EQ(cols[1].name, "hero_id");
  EXPECT_EQ(cols[1].column->type, frame::DataType::Int64);
  EXPECT_EQ(cols[2].name, "x");
  EXPECT_EQ(cols[2].column->type, frame::DataType::Float32);
  EXPECT_EQ(cols[3].name, "y");
  EXPECT_EQ(cols[3].column->type, frame::DataType::Float32);
  EXPECT_EQ(built->height(), 2);
  EXPECT_EQ(cols[1].column->value<int64_t>(1), 8);
  EXPECT_EQ(cols[3].column->value<float>(0), -1.0f);
  EXPECT_EQ(cols[0].column->null_count, 0);

  // Empty rows still give all four columns with zero height.
  auto empty = build_position_frame({});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->width(), 4u);
  EXPECT_EQ(empty->height(), 0);
}

// Only the tick column has a value, so the lengths differ and the error text starts with the frame
// prefix.
TEST(BuildPositionFrame, UnequalRowsFailWithTheFrameText) {
  PositionRows rows;
  rows.tick = {1};
  auto built = build_position_frame(std::move(rows));
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error().message.rfind("Failed to create position DataFrame: ", 0), 0u)
      << built.error().message;
}

}  // namespace
}  // namespace quarn
