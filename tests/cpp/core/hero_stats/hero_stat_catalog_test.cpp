// The standard test catalog read back through the catalog directory, and the stat inputs of
// the heroes of the two real replays computed on hand-built replay states.
#include <gtest/gtest.h>

#include "catalog_fixture.h"
#include "core/hero_stats/fire_rate.h"
#include "core/hero_stats/hero_stat_error.h"
#include "core/hero_stats/player_inputs.h"
#include "core/hero_stats/spirit_power.h"
#include "core/hero_stats/weapon_damage.h"
#include "core/players/state_masks.h"
#include "hero_stat_fixtures.h"

namespace quarn {
namespace {

using testing::ContextHolder;
using testing::HeroStatWorld;

// Writes the standard fixture files to a temporary directory and loads them back, so the catalog
// loader itself is exercised. On failure the error display is reported before value() is taken.
StatCatalog load_standard_catalog() {
  testing::TempCatalogDir dir;
  dir.write_all(testing::standard_hero_stat_catalog().files());
  auto catalog = load_stat_catalog(dir.path());
  EXPECT_TRUE(catalog.ok()) << (catalog.ok() ? "" : catalog.error().display());
  return std::move(catalog).value();
}

// Members initialize in declaration order: catalog and world first, then controller from player(1,
// 2), and pawn as slot 2 of that same world.
struct RealHeroWorld {
  StatCatalog catalog = load_standard_catalog();
  HeroStatWorld world;
  Entity& controller = world.player(1, 2);
  Entity& pawn = world.at(2);
  std::vector<CModifierTableEntry> table;
  std::vector<const CModifierTableEntry*> entries;

  // Starts with level 3 and zero lengths for the upgrade, stat-viewer and ability vectors, which
  // each test overrides as it needs.
  RealHeroWorld() {
    world.set(controller, "m_PlayerDataGlobal.m_iLevel", int32_t{3});
    world.set(controller, "m_PlayerDataGlobal.m_vecUpgrades", uint64_t{0});
    world.set(controller, "m_PlayerDataGlobal.m_vecStatViewerModifierValues", uint64_t{0});
    world.set(pawn, "m_CCitadelAbilityComponent.m_vecAbilities", uint64_t{0});
  }
  // Each mask field spans two keys. Only the first word of m_bvEnabledStateMask gets word0, and
  // every other word is zeroed.
  void enabled_states(uint32_t word0) {
    const Serializer& serializer = *world.state.serializers.at("CCitadelPlayerPawn");
    for (const char* mask : {"m_bvEnabledPredictedStateMask", "m_bvEnabledStateMask",
                             "m_bvDisabledStateMask"}) {
      const auto keys = field_path_by_name(serializer, std::string("m_pModifierProp.") + mask);
      pawn.fields[keys->at(0)] = std::string_view(mask) == "m_bvEnabledStateMask" ? word0 : 0u;
      pawn.fields[keys->at(1)] = 0u;
    }
  }
  void modifier(int32_t serial, int32_t id, std::optional<int32_t> ability = std::nullopt,
                std::optional<int32_t> stacks = std::nullopt, std::optional<float> applied = {},
                std::optional<float> duration = {}) {
    CModifierTableEntry e = testing::active_modifier(serial, id, ability);
    // The low 14 bits of this handle give entity index 2, the pawn, with 7 above them.
    e.parent = static_cast<int32_t>((7u << 14) | 2);
    e.stack_count = stacks;
    e.last_applied_time = applied;
    e.duration = duration;
    table.push_back(e);
  }
  PlayerStatInputs resolve(int64_t hero) {
    // entries points into table and is rebuilt on every call, because a push_back on table can
    // move its elements and leave older pointers dangling.
    entries.clear();
    for (const auto& e : table) entries.push_back(&e);
    auto inputs = resolve_player_inputs(world.state, catalog, controller, hero, entries);
    EXPECT_TRUE(inputs.ok()) << (inputs.ok() ? "" : core_error_to_string(inputs.error()));
    return std::move(inputs).value();
  }
};

TEST(StandardHeroCatalog, HeroSixSpiritPowerWeaponDamageAndStamina) {
  RealHeroWorld w;
  w.world.set_vector(w.controller, "m_PlayerDataGlobal.m_vecUpgrades", {uint32_t{700}, uint32_t{701}});
  w.world.set(w.controller, "m_PlayerDataGlobal.m_vecStatViewerModifierValues", uint64_t{1});
  w.world.set(w.controller, "m_PlayerDataGlobal.m_vecStatViewerModifierValues.0.m_eValType", uint32_t{1});
  w.world.set(w.controller, "m_PlayerDataGlobal.m_vecStatViewerModifierValues.0.m_flValue", 4.0f);
  w.world.set(w.controller, "m_PlayerDataGlobal.m_vecStatViewerModifierValues.0.m_SourceModifierID",
              uint32_t{0});
  w.world.ability(9, 601);
  w.world.set_vector(w.pawn, "m_CCitadelAbilityComponent.m_vecAbilities", {uint32_t{9}});
  w.modifier(2, 803, std::nullopt, std::nullopt, 100.0f + 600.0f);  // ten minutes in: +20 %
  w.modifier(1, 802, std::nullopt, 2);
  w.modifier(3, 801, 700);
  const PlayerStatInputs inputs = w.resolve(6);
  EXPECT_EQ(inputs.weapon->record_key, "weapon_six");
  // The modifiers were added with serials 2, 1 and 3, yet the first state modifier has serial 1,
  // so resolution does not keep table order.
  ASSERT_EQ(inputs.state_modifiers.size(), 3u);
  EXPECT_EQ(*inputs.state_modifiers[0]->serial_number, 1);

  ContextHolder spirit(w.world, w.catalog, w.controller);
  auto power = spirit_power_input(spirit.context, inputs);
  ASSERT_TRUE(power.ok()) << core_error_to_string(power.error());
  // (base 0 + level 4 + purchase 8 + viewer 4 + intrinsic 5 + stacks 3 × 2) × 1.2
  EXPECT_EQ(power.value(), (20.0 / 100 + 1) * (0 + 4 + 8 + (4 + 5 + 6.0)));

  ContextHolder damage(w.world, w.catalog, w.controller);
  auto weapon = weapon_damage_contributions(damage.context, inputs);
  ASSERT_TRUE(weapon.ok()) << core_error_to_string(weapon.error());
  EXPECT_EQ(weapon.value(), 6 + 3 + 10);
  EXPECT_TRUE(damage.context.unmapped_inputs.empty());
  EXPECT_TRUE(damage.context.ignored_modifiers.empty());

  ContextHolder stamina(w.world, w.catalog, w.controller);
  // The expectation ties stamina to the spirit power computed above: 3 plus 0.05 times that value.
  EXPECT_EQ(hero_base_stat(stamina.context, inputs, "EStamina", "stamina", "base").value(),
            3 + 0.05 * power.value());
}

// Each pass builds a fresh world, and bit 12 of the enabled-state word is set only when sprinting.
// Only then does the rush modifier count as a state modifier, while the inferred activation is
// recorded on both passes.
TEST(StandardHeroCatalog, HeroNineteenFireRateFollowsTheSprintState) {
  for (bool sprinting : {true, false}) {
    RealHeroWorld w;
    w.enabled_states(sprinting ? 1u << 12 : 0u);
    w.world.ability(9, 1901);
    w.world.set_vector(w.pawn, "m_CCitadelAbilityComponent.m_vecAbilities", {uint32_t{9}});
    w.modifier(4, 800, 1901, std::nullopt, 250.0f, 6.0f);
    const PlayerStatInputs inputs = w.resolve(19);
    EXPECT_EQ(inputs.weapon->record_key, "weapon_nineteen");
    EXPECT_EQ(inputs.state_modifiers.size(), sprinting ? 1u : 0u);

    ContextHolder rate(w.world, w.catalog, w.controller);
    auto r = fire_rate_contributions(rate.context, inputs);
    ASSERT_TRUE(r.ok()) << core_error_to_string(r.error());
    // Spirit 4 + level 4 scaled by 0.5, plus the rush's conditional 12 while sprinting.
    EXPECT_EQ(r.value(), sprinting ? 16 : 4) << sprinting;
    EXPECT_EQ(rate.context.inferred_activations,
              (std::set<std::string>{"RushFireRate in ability_nineteen_rush -> modifier_rush"}));
  }
}

}  // namespace
}  // namespace quarn
