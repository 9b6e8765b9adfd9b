/*
 * Tests how the controllers and pawns of a fake player world become player-state rows. The `visit`
 * helper runs collect_player_state_rows into builders that persist across visits, and renders only
 * the rows that visit added. The StateRows fixture names state 1 "ONE", sets tick 30 and resolves
 * keys once. Tests then add controllers whose hero, Steam ID and pawn-handle fields take varied
 * value types, and check which controllers give rows and which rows have null masks. Other tests
 * cover tick selection, the choice of pawn key, paired nulls from push_state_lists and the tracked
 * class set.
 */
#include "core/players/player_states.h"

#include <gtest/gtest.h>

#include "player_fixtures.h"

namespace quarn {
namespace {

using testing::PlayerWorld;

// Persist across visits, so a later visit appends to the same columns and sees the ticks already
// collected.
struct Rows {
  PlayerStateBuilders builders;
  TickSet seen;
};

// Runs one visit and returns the rows as "tick/steam/hero/states|unknown ..." lines.
std::vector<std::string> visit(const PlayerWorld& w, PlayerStateKeys& keys,
                               const std::vector<int32_t>* selected,
                               const std::optional<IdList<uint64_t>>& filter, Rows& rows) {
  // The collector holds only pointers, so rows, keys and filter must outlive it.
  PlayerStateCollector collector{selected, &rows.seen, &keys, &filter, &rows.builders};
  // Row count before this visit: rendering starts here, so rows from earlier visits on the same
  // builders are left out.
  const int64_t before = rows.builders.tick.length();
  collect_player_state_rows(collector, w.state);
  // Builds from a copy so the accumulated builders stay as they are for the next visit.
  PlayerStateBuilders copy = rows.builders;
  auto f = build_player_state_frame(copy).value();
  std::vector<std::string> out;
  for (int64_t r = before; r < f.height(); ++r) {
    const auto* steam = f.find("steam_id");
    const auto* states = f.find("states");
    const auto* unknown = f.find("unknown_states");
    std::string line = std::to_string(f.find("tick")->value<int32_t>(r)) + "/" +
                       (steam->is_valid(r) ? std::to_string(steam->value<uint64_t>(r)) : "-") + "/" +
                       std::to_string(f.find("hero_id")->value<int64_t>(r)) + "/";
    // A null states cell prints "null" with no unknown part, since the two lists are null
    // together; for example "30/-/9/null".
    if (!states->is_valid(r)) {
      line += "null";
    } else {
      // Each name in offsets[r]..offsets[r+1] is followed by a comma, then "|" and the unnamed
      // numbers, as in "30/100/7/ONE,|2,".
      for (int64_t i = states->offsets[r]; i < states->offsets[r + 1]; ++i)
        line += std::string(states->child->string_value(i)) + ",";
      line += "|";
      for (int64_t i = unknown->offsets[r]; i < unknown->offsets[r + 1]; ++i)
        line += std::to_string(unknown->child->value<uint32_t>(i)) + ",";
    }
    out.push_back(line);
  }
  return out;
}

class StateRows : public ::testing::Test {
 protected:
  // With state 1 named, a mask word of 0b110 (bits 1 and 2) renders as "ONE,|2,".
  StateRows() {
    names_.emplace(1, std::make_shared<const std::string>("ONE"));
    w_.state.tick = 30;
    keys_ = resolve_player_state_keys(w_.state, names_);
  }
  // Each of hero, steam and pawn can be any FieldValue type, to test how types are handled;
  // nullopt leaves that field unset.
  Entity& controller(uint32_t index, FieldValue hero, std::optional<FieldValue> steam,
                     std::optional<uint32_t> pawn) {
    Entity& c = w_.controller(index);
    w_.set(c, "m_PlayerDataGlobal.m_nHeroID", std::move(hero));
    if (steam) w_.set(c, "m_steamID", std::move(*steam));
    if (pawn) w_.set(c, "m_hHeroPawn", *pawn);
    return c;
  }
  // Writes both words of the first mask; the second word is zeroed so only word0's bits appear.
  void mask(Entity& pawn, uint32_t word0) {
    const auto& elements = *keys_.mask_elements[0];
    pawn.fields[elements[0]] = word0;
    pawn.fields[elements[1]] = uint32_t{0};
  }

  ModifierStateNames names_;
  PlayerWorld w_;
  PlayerStateKeys keys_;
};

// Expected: controller 1 gives a full row. Controller 5 keeps U32-max as its hero with a null
// Steam ID because -1 is not positive. Controller 6 points at the rules entity 21, and controllers
// 9 and 10 have a handle past the slots or an empty slot: these keep their row with null masks.
// Controllers 2, 3, 4, 7 and 8 give none.
TEST_F(StateRows, WhichControllersGiveRows) {
  mask(w_.pawn(20), 0b110);
  controller(1, int32_t{7}, uint64_t{100}, 20);            // full row
  controller(2, int32_t{0}, uint64_t{101}, 20);            // hero 0: no row
  controller(3, int32_t{-3}, uint64_t{102}, 20);           // negative I32: no row
  controller(4, uint64_t{1ull << 63}, uint64_t{103}, 20);  // negative as signed: no row
  controller(5, uint32_t{4294967295u}, int32_t{-1}, 20);   // Steam ID not positive: null
  controller(6, int64_t{9}, std::nullopt, 21);             // handle to a non-pawn: null masks
  controller(7, 5.0f, uint64_t{104}, 20);                  // hero not an integer: no row
  w_.controller(8);                                        // no values at all
  w_.rules(21);
  controller(9, int32_t{8}, uint32_t{105}, 0x3fff);        // handle past the slots
  controller(10, int32_t{8}, uint64_t{106}, 22);           // empty slot
  w_.empty(22);
  Rows rows;
  EXPECT_EQ(visit(w_, keys_, nullptr, std::nullopt, rows),
            (std::vector<std::string>{"30/100/7/ONE,|2,", "30/-/4294967295/ONE,|2,", "30/-/9/null",
                                      "30/105/8/null", "30/106/8/null"}));

  // Only rows whose Steam ID is listed pass, so null Steam IDs drop out; 999 matches nothing and
  // the order of the list does not matter.
  IdList<uint64_t> filter = {105, 100, 999};
  EXPECT_EQ(visit(w_, keys_, nullptr, filter, rows),
            (std::vector<std::string>{"30/100/7/ONE,|2,", "30/105/8/null"}));
}

// Tick 30 is selected and gives one row. Repeating tick 30 gives none because `seen` records it,
// and tick 20 is not selected and is never added to `seen`.
TEST_F(StateRows, SelectedTicksAreCollectedOnce) {
  controller(1, int32_t{7}, uint64_t{100}, std::nullopt);
  const std::vector<int32_t> selected = {10, 30};
  Rows rows;
  EXPECT_EQ(visit(w_, keys_, &selected, std::nullopt, rows).size(), 1u);
  EXPECT_EQ(visit(w_, keys_, &selected, std::nullopt, rows).size(), 0u);  // same tick again
  w_.state.tick = 20;
  EXPECT_EQ(visit(w_, keys_, &selected, std::nullopt, rows).size(), 0u);  // not selected
  EXPECT_EQ(rows.seen.size(), 1u);
}

// In the first visit only m_hPawn is set while the key read is m_hHeroPawn, so no pawn is found
// and the masks are null. After the reset, pawn 20 is found and its all-zero mask renders as an
// empty "|".
TEST_F(StateRows, HeroPawnKeyIsChosenOnceForAllControllers) {
  mask(w_.pawn(20), 0);
  Entity& c = controller(1, int32_t{7}, uint64_t{100}, std::nullopt);
  w_.set(c, "m_hPawn", uint32_t{20});  // only m_hPawn set: the resolved m_hHeroPawn is used
  Rows rows;
  EXPECT_EQ(visit(w_, keys_, nullptr, std::nullopt, rows),
            std::vector<std::string>{"30/100/7/null"});

  // Without an m_hHeroPawn field in the serializer, m_hPawn is read.
  keys_.hero_pawn.reset();
  EXPECT_EQ(visit(w_, keys_, nullptr, std::nullopt, rows),
            std::vector<std::string>{"30/100/7/|"});
}

// Three pushes: one name with two unknown numbers, then a null, then an empty DecodedStates. Only
// the null makes both columns invalid at row 1, and empty lists repeat the offset.
TEST(PushStateLists, NullsComeInPairs) {
  StateListBuilders b;
  DecodedStates d;
  d.names.push_back(std::make_shared<const std::string>("A"));
  d.unknown = {3, 9};
  push_state_lists(b, &d);
  push_state_lists(b, nullptr);
  push_state_lists(b, &*std::make_shared<DecodedStates>());
  const auto names = b.names.finish();
  const auto unknown = b.unknown.finish();
  EXPECT_EQ(names->length, 3);
  EXPECT_EQ(names->null_count, 1);
  EXPECT_EQ(unknown->null_count, 1);
  EXPECT_FALSE(names->is_valid(1));
  EXPECT_FALSE(unknown->is_valid(1));
  EXPECT_EQ(names->offsets, (std::vector<int64_t>{0, 1, 1, 1}));
  EXPECT_EQ(unknown->offsets, (std::vector<int64_t>{0, 2, 2, 2}));
}

// The set holds exactly the controller and pawn classes.
TEST(TrackedPlayerClasses, ControllerAndPawn) {
  const ClassFilter classes = tracked_player_class_set();
  EXPECT_EQ(classes.size(), 2u);
  EXPECT_TRUE(classes.contains("CCitadelPlayerController"));
  EXPECT_TRUE(classes.contains("CCitadelPlayerPawn"));
}

}  // namespace
}  // namespace quarn
