// Following modifiers by the pawn states they grant, and the baseline's choice of modifiers.
#include "core/stat_replay/lifetime_updates.h"

#include <gtest/gtest.h>

#include "core/ability_stats/baseline_roles.h"
#include "core/players/modifier_changes.h"
#include "core/players/state_masks.h"
#include "hero_stat_fixtures.h"

namespace quarn {
namespace {

using testing::HeroStatCatalogBuilder;
using testing::HeroStatWorld;

// Entity slot the fixture's pawn occupies; slot 1 holds the controller, as
// WindowsWaitWhenTheStateCannotBeRead relies on.
constexpr uint32_t kPawnSlot = 2;
// Parent handle naming the pawn: the slot sits in the low 14 bits with 7 above them, so the handle
// is 7 * 16384 + 2 = 114690. The controller handle in the third test differs only in its low bits.
constexpr uint32_t kPawnHandle = (7u << 14) | kPawnSlot;

// One player's world, a catalog whose modifiers 100 and 101 name state bits 3 and 70 while 102
// names none, and the modifier table that the lifetime updates read and edit.
struct LifetimeWorld {
  HeroStatWorld world;
  // Bit 3 falls in word 0 of each mask. Bit 70 falls in word 2 (70 / 32 = 2), which the pawn's
  // two-word masks cannot hold.
  StatCatalog catalog = HeroStatCatalogBuilder()
                            .state(3, "MODIFIER_STATE_SLOWED")
                            .state(70, "MODIFIER_STATE_FAR")
                            .modifier("slow", "modifiers/slow", 100, std::nullopt,
                                      R"({"m_nEnabledStateMask":"MODIFIER_STATE_SLOWED"})")
                            .modifier("far", "modifiers/far", 101, std::nullopt,
                                      R"({"m_nEnabledStateMask":"MODIFIER_STATE_FAR"})")
                            .modifier("plain", "modifiers/plain", 102, std::nullopt, "{}")
                            .build();
  ActiveModifierTable table;
  // Points into the world's entity storage; it is set in the constructor once the player exists.
  Entity* pawn;

  LifetimeWorld() {
    world.player(1, kPawnSlot);
    pawn = &world.at(kPawnSlot);
    // Writes every mask word, so updates start from a readable, all-clear state instead of missing
    // fields.
    set_masks(0, 0);
  }
  // Word 0 of the enabled and disabled masks; every other word clear (two words per mask).
  void set_masks(uint32_t enabled, uint32_t disabled) {
    // Element keys come from the pawn serializer, so the words land in the same fields the
    // lifetime code resolves.
    const Serializer& serializer = *world.state.serializers.at("CCitadelPlayerPawn");
    for (const char* mask : {"m_bvEnabledPredictedStateMask", "m_bvEnabledStateMask",
                             "m_bvDisabledStateMask"}) {
      const auto elements = field_path_by_name(serializer, std::string("m_pModifierProp.") + mask);
      const std::string_view name = mask;
      // The predicted mask always gets 0 here, so only the enabled and disabled masks drive these
      // tests.
      const uint32_t word0 =
          name == "m_bvEnabledStateMask" ? enabled : name == "m_bvDisabledStateMask" ? disabled : 0;
      pawn->fields[elements->at(0)] = word0;
      pawn->fields[elements->at(1)] = 0u;
    }
  }
  // Inserts or overwrites the live entry under its serial. Adding the same serial again with a new
  // applied time is how a re-application is modelled. The parent defaults to the pawn's handle.
  void add(uint32_t serial, uint32_t modifier, float applied, uint32_t parent = kPawnHandle) {
    CModifierTableEntry entry;
    entry.serial_number = static_cast<int32_t>(serial);
    entry.parent = static_cast<int32_t>(parent);
    entry.modifier_subclass = static_cast<int32_t>(modifier);
    entry.last_applied_time = applied;
    table.live[serial] = entry;
  }
};

TEST(ModifierLifetimes, EndedOnceItsStateWasSeenSetAndThenClear) {
  LifetimeWorld w;
  w.add(10, 100, 1.0f);
  w.add(11, 102, 1.0f);  // names no state: never followed
  // Only serial 10 is tracked, because modifier 102 names no state, so exactly one window is
  // built.
  ModifierLifetimes lifetimes = build_modifier_lifetimes(w.world.state, w.catalog, w.table);
  ASSERT_TRUE(lifetimes.mask_paths.has_value());
  EXPECT_EQ(lifetimes.windows.size(), 1u);

  // No state has been seen set yet, so a clear mask does not end the modifier.
  update_modifier_lifetimes(lifetimes, w.world.state.entities, w.catalog, w.table, {});
  EXPECT_TRUE(w.table.live.contains(10)) << "clear from the start: not ended";

  // 1 << 3 = 0x8 sets SLOWED in enabled word 0, and the update records serial 10's timing as seen
  // enabled.
  w.set_masks(1u << 3, 0);
  update_modifier_lifetimes(lifetimes, w.world.state.entities, w.catalog, w.table, {});
  EXPECT_TRUE(lifetimes.enabled_timings.contains(10));

  // The state goes clear after being seen set, so serial 10 moves from live to ended_timings with
  // its applied time of 1.0, and its window is dropped.
  w.set_masks(0, 0);
  update_modifier_lifetimes(lifetimes, w.world.state.entities, w.catalog, w.table, {});
  EXPECT_FALSE(w.table.live.contains(10));
  EXPECT_TRUE(w.table.live.contains(11));
  ASSERT_TRUE(w.table.ended_timings.contains(10));
  EXPECT_EQ(w.table.ended_timings[10].last_applied_time, 1.0f);
  EXPECT_TRUE(lifetimes.windows.empty());
}

TEST(ModifierLifetimes, ANewApplicationStartsOver) {
  LifetimeWorld w;
  w.add(10, 100, 1.0f);
  ModifierLifetimes lifetimes = build_modifier_lifetimes(w.world.state, w.catalog, w.table);
  w.set_masks(0, 1u << 3);  // set in the disabled mask counts as enabled too
  update_modifier_lifetimes(lifetimes, w.world.state.entities, w.catalog, w.table, {});
  w.add(10, 100, 2.0f);  // re-applied: its timing changed
  w.set_masks(0, 0);
  // The set state was seen under the 1.0 application; after the re-application at 2.0, the later
  // clear does not end the entry.
  update_modifier_lifetimes(lifetimes, w.world.state.entities, w.catalog, w.table, {});
  EXPECT_TRUE(w.table.live.contains(10));
}

TEST(ModifierLifetimes, WindowsWaitWhenTheStateCannotBeRead) {
  LifetimeWorld w;
  w.add(10, 101, 1.0f);                    // bit 70 lies beyond the pawn's two words
  w.add(12, 100, 1.0f, (7u << 14) | 1u);   // parent is the controller, not a pawn
  ModifierLifetimes lifetimes = build_modifier_lifetimes(w.world.state, w.catalog, w.table);
  w.set_masks(1u << 3, 0);
  update_modifier_lifetimes(lifetimes, w.world.state.entities, w.catalog, w.table, {});
  w.set_masks(0, 0);
  update_modifier_lifetimes(lifetimes, w.world.state.entities, w.catalog, w.table, {});
  EXPECT_TRUE(w.table.live.contains(10));
  EXPECT_TRUE(w.table.live.contains(12));
  // Neither state could be read for its parent, so both windows stay and nothing ends despite the
  // set-then-clear sequence.
  EXPECT_EQ(lifetimes.windows.size(), 2u);
}

TEST(ModifierLifetimes, InertWithoutThePawnsMaskFields) {
  LifetimeWorld w;
  // Replaces the pawn serializer with one that has no mask fields, so the mask paths cannot be
  // resolved.
  w.world.install(testing::make_serializer("CCitadelPlayerPawn", {testing::node("m_flGravityScale")}));
  w.add(10, 100, 1.0f);
  ModifierLifetimes lifetimes = build_modifier_lifetimes(w.world.state, w.catalog, w.table);
  EXPECT_FALSE(lifetimes.mask_paths.has_value());
  // Without mask paths, the update ends nothing.
  update_modifier_lifetimes(lifetimes, w.world.state.entities, w.catalog, w.table, {});
  EXPECT_TRUE(w.table.live.contains(10));
}

TEST(ModifierLifetimes, AChangeOfAnEntryNoLongerLiveForgetsIt) {
  LifetimeWorld w;
  w.add(10, 100, 1.0f);
  ModifierLifetimes lifetimes = build_modifier_lifetimes(w.world.state, w.catalog, w.table);
  w.set_masks(1u << 3, 0);
  update_modifier_lifetimes(lifetimes, w.world.state.entities, w.catalog, w.table, {});
  ModifierChange removed;
  removed.serial = 10;
  removed.kind = ModifierChangeKind::Removed;
  w.table.live.erase(10);
  // A removal for a serial already gone from live drops its window and its seen timing, and
  // records no ended timing.
  update_modifier_lifetimes(lifetimes, w.world.state.entities, w.catalog, w.table, {removed});
  EXPECT_TRUE(lifetimes.windows.empty());
  EXPECT_TRUE(lifetimes.enabled_timings.empty());
  EXPECT_TRUE(w.table.ended_timings.empty());
}

// ---- baseline roles ----

struct BaselineCatalog {
  // Ability 7 owns intrinsic 200 and non-intrinsic 201, and 202 is an intrinsic of ability 8.
  // Modifier 203 has no ability, and 204 is filed under ability 99, which the catalog lacks.
  StatCatalog catalog =
      HeroStatCatalogBuilder()
          .ability(7, "dash", "{}")
          .ability(8, "other", "{}")
          .modifier("dash_intrinsic", "abilities/dash/m_AutoIntrinsicModifiers/0", 200, 7, "{}")
          .modifier("dash_buff", "abilities/dash/m_Buff", 201, 7, "{}")
          .modifier("other_intrinsic", "abilities/other/m_AutoIntrinsicModifiers/1", 202, 8, "{}")
          .modifier("loose", "modifiers/loose", 203, std::nullopt, "{}")
          .modifier("orphan", "modifiers/orphan", 204, 99, "{}")
          .build();
  PlayerStatInputs inputs;
  // The player owns only ability 7. The pointer is into the catalog member, which is declared
  // first and so is built before this runs.
  BaselineCatalog() { inputs.abilities.push_back(&catalog.abilities_by_id.at(7)); }
};

// Parent and caster default to 5 and duration to none; a missing modifier leaves modifier_subclass
// unset.
CModifierTableEntry entry(std::optional<uint32_t> modifier, std::optional<float> duration = {},
                          std::optional<int32_t> parent = 5, std::optional<int32_t> caster = 5) {
  CModifierTableEntry e;
  if (modifier) e.modifier_subclass = static_cast<int32_t>(*modifier);
  e.duration = duration;
  e.parent = parent;
  e.caster = caster;
  return e;
}

TEST(BaselineRoles, KeepsOnlyUntimedIntrinsicsOfOwnedAbilitiesCastOnThemselves) {
  BaselineCatalog b;
  const struct {
    const char* name;
    CModifierTableEntry entry;
    bool kept;
  } cases[] = {
      {"own intrinsic", entry(200), true},
      {"own intrinsic with a zero duration", entry(200, 0.0f), true},
      {"own intrinsic, no caster", entry(200, {}, 5, std::nullopt), true},
      {"timed", entry(200, 5.0f), false},
      {"foreign caster", entry(200, {}, 5, 6), false},
      {"not an intrinsic", entry(201), false},
      {"intrinsic of an ability not owned", entry(202), false},
      {"fixed exclusion", entry(0xA0857180u), false},
      {"filed under a missing ability", entry(204), false},
  };
  // Kept or dropped, none of these cases may leave a note; only unknown roles do.
  for (const auto& c : cases) {
    std::set<std::string> notes;
    EXPECT_EQ(classify_modifier_role(notes, b.catalog, b.inputs, c.entry), c.kept) << c.name;
    EXPECT_TRUE(notes.empty()) << c.name;
  }
}

TEST(BaselineRoles, UnknownRolesLeaveOneNoteEach) {
  BaselineCatalog b;
  std::set<std::string> notes;
  // notes is a set, so the two calls for an entry with no modifier ID leave a single note, giving
  // three notes from four calls.
  EXPECT_FALSE(classify_modifier_role(notes, b.catalog, b.inputs, entry(std::nullopt)));
  EXPECT_FALSE(classify_modifier_role(notes, b.catalog, b.inputs, entry(std::nullopt)));
  EXPECT_FALSE(classify_modifier_role(notes, b.catalog, b.inputs, entry(999)));
  EXPECT_FALSE(classify_modifier_role(notes, b.catalog, b.inputs, entry(203)));
  EXPECT_EQ(notes, (std::set<std::string>{
                       "baseline excludes a modifier with no ID; its role is unknown",
                       "baseline excludes loose; its passive or active role is unknown",
                       "baseline excludes unresolved modifier ID 999; its role is unknown",
                   }));
}

}  // namespace
}  // namespace quarn
