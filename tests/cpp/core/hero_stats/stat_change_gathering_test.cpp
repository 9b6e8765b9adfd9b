/*
 * Tests the gatherers that collect one modifier stat for a player from every source: stat viewer
 * values, owned items, the pawn's abilities and their conditional properties, and the active
 * modifier table. The shared catalog and the Gathering fixture give one ability with every kind of
 * change, stacking, plain, pickup and unresolved modifiers, and a modifier entry duplicated under
 * one serial. The weapon and hero gatherers walk the same sources but differ on conditional
 * properties: the weapon rules infer an activation or fail, while the hero rules only note it. The
 * tests also check that stat_change_source_scan reports what the hero gatherer sums, that
 * resistance_contributions stacks reductions, and that side notes land in the context's sets and
 * maps whether or not contributions are recorded.
 */
#include "core/hero_stats/stat_change_gathering.h"

#include <gtest/gtest.h>

#include "core/hero_stats/hero_stat_error.h"
#include "core/hero_stats/resistances.h"
#include "core/stat_replay/source_scan.h"
#include "hero_stat_fixtures.h"

namespace quarn {
namespace {

using testing::active_modifier;
using testing::ContextHolder;
using testing::HeroStatCatalogBuilder;
using testing::HeroStatWorld;
using testing::InputsHolder;

// Reload speed is the stat gathered throughout; value type 7 maps it so stat viewer entries can
// name it.
constexpr const char* kReload = "MODIFIER_VALUE_RELOAD_SPEED";

// Ability 20 owns one nested modifier (90) and carries every kind of ability change; ability
// 21's conditional change has no unique modifier. Modifier 91 stacks, 92 is plain, 93 is a
// permanent pickup's; ability 22 owns 94 and 95 as its auto-intrinsic and ordinary modifiers.
// Item 23 has an intrinsic and a conditional change.
StatCatalog gathering_catalog() {
  // The shared JSON prefix naming the reload stat. Each change string below is spliced around it
  // so every record targets the same stat.
  const std::string r = std::string(R"("stat":")") + kReload + R"(")";
  // Among ability 20's reload changes, only the intrinsic 10 counts directly, and its conditional
  // 7 counts through modifier 90. The unflagged 5, the keyed 3, the unknown-filter and imbued-only
  // 4s, the zero and the valueless record add nothing to the weapon total. The fire-rate change is
  // a different stat.
  return HeroStatCatalogBuilder()
      .hero(1, "hero_one", "{}")
      .ability(20, "ability_reload", "{}",
               "[{" + r + R"(,"value":10,"usage_flags":"IntrinsicallyProvidedInAbility",
                   "definition_path":"abilities/ability_reload/intrinsic"},
                  {)" + r + R"(,"value":5},
                  {)" + r + R"(,"value":0},
                  {)" + r + R"(,"value":7,"usage_flags":"ConditionallyApplied","property_name":"Cond",
                   "definition_path":"abilities/ability_reload/cond"},
                  {)" + r + R"(,"value":3,"modifier_keys":["x"]},
                  {)" + r + R"(,"value":4,"apply_filter":"EApplyFilter_Weird"},
                  {)" + r + R"(,"value":4,"apply_filter":"EApplyFilter_OnlyIfImbued"},
                  {)" + r + R"(},
                  {"stat":"MODIFIER_VALUE_FIRE_RATE","value":9,"usage_flags":"IntrinsicallyProvidedInAbility"}])")
      .ability(21, "ability_lonely", "{}",
               "[{" + r + R"(,"value":2,"usage_flags":"ConditionallyApplied"}])")
      .ability(22, "ability_aura", "{}",
               "[{" + r + R"(,"value":"3.5","usage_flags":"ConditionallyApplied","property_name":"Aura"},
                  {)" + r + R"(,"value":0,"usage_flags":"ConditionallyApplied","property_name":"Zero"}])")
      .modifier("modifier_reload_buff", "abilities/ability_reload/m_Buff", 90, 20, "{}",
                "[{" + r + R"(,"value":6,"definition_path":"abilities/ability_reload/m_Buff/s0"}])")
      .modifier("modifier_stacks", "modifiers/stacks", 91, std::nullopt, "{}",
                "[{" + r + R"(,"value":2,"runtime_count":{"source":"modifier","field":"stack_count"}}])")
      .modifier("modifier_plain", "modifiers/plain", 92, std::nullopt, "{}", "[{" + r + R"(,"value":5}])")
      .modifier("modifier_pickup", "misc/pickup/m_Modifier", 93, std::nullopt, "{}",
                "[{" + r + R"(,"value":50}])", R"(,"misc_id":7)")
      .modifier("ability_aura/m_AutoIntrinsicModifiers/0", "abilities/ability_aura/m_AutoIntrinsicModifiers/0",
                94, 22, "{}", "[{" + r + R"(,"value":-10}])")
      .modifier("modifier_aura_debuff", "abilities/ability_aura/m_Debuff", 95, 22, "{}",
                "[{" + r + R"(,"value":-10}])")
      .ability(23, "upgrade_quick_reload", "{}",
               "[{" + r + R"(,"value":4,"usage_flags":"IntrinsicallyProvidedInAbility"},
                  {)" + r + R"(,"value":8,"usage_flags":"ConditionallyApplied","property_name":"Burst"}])")
      .misc(7, "pickup", R"({"m_bIsPermanentPickup":true})")
      .value_type(7, kReload)
      .value_type(8, "MODIFIER_VALUE_SPRINT_SPEED_BONUS")
      .build();
}

// Defaults to one pawn ability (20) and seven modifier entries: a timed buff of 90, modifier 91
// with three stacks, serial 3 twice, serial 4, unresolved ID 999, and the pickup 93.
struct Gathering {
  StatCatalog catalog = gathering_catalog();
  HeroStatWorld world;
  Entity& controller = world.player(1, 2);
  InputsHolder holder{catalog, 1};
  PlayerStatInputs& inputs = holder.inputs;
  ContextHolder context{world, catalog, controller};

  Gathering() {
    inputs.abilities = {&catalog.abilities_by_id.at(20)};
    // The third field names the modifier credited as each entry's source. A zero value, a
    // different value type, and an entry with no type show which entries the reload gatherer
    // keeps.
    inputs.stat_viewer_values = {{7, 12, 92}, {7, 0, 92}, {std::nullopt, 3, 92}, {8, 40, 92}};
    // The buff needs a duration and a last application time; without them its owner's conditional
    // property cannot be inferred, as the failures test shows.
    CModifierTableEntry buff = active_modifier(1, 90, 20);
    buff.duration = 5;
    buff.last_applied_time = 100;
    CModifierTableEntry stacks = active_modifier(2, 91);
    stacks.stack_count = 3;
    holder.set_modifiers({buff, stacks, active_modifier(3, 92), active_modifier(3, 92),
                          active_modifier(4, 92), active_modifier(5, 999), active_modifier(6, 93)});
  }
  std::string failure(const CoreResult<GathererTotal>& r) {
    return r.ok() ? "ok" : core_error_to_string(r.error());
  }
};

// kind:value@path#serial per contribution.
std::string listed(const std::vector<StatContribution>& contributions) {
  std::string out;
  for (const StatContribution& c : contributions) {
    char value[32];
    std::snprintf(value, sizeof value, "%g", c.value);
    out += std::string(c.kind) + ":" + value + "@" + c.source + "|" + c.definition_path +
           (c.modifier_serial ? "#" + std::to_string(*c.modifier_serial) : "") + "\n";
  }
  return out;
}

TEST(StatChangeGathering, WeaponStatFromEverySource) {
  Gathering g;
  auto r = weapon_modifier_contributions(g.context.context, kReload, "reload_time", "percent", g.inputs);
  ASSERT_TRUE(r.ok()) << g.failure(r);
  // 12 and 3 from the stat viewer, 10 intrinsic, 6 and 7 via the buff, 2 × 3 stacks, and 5 each
  // for serials 3 and 4. The repeated serial 3, ID 999, and the permanent pickup 93 add nothing.
  EXPECT_EQ(r->total, 12 + 3 + 10 + 6 + 7 + 6 + 5 + 5);
  // The runtime_count line records the stack factor and is not counted, so nine lines give a count
  // of 8.
  EXPECT_EQ(r->count, 8u);
  EXPECT_EQ(listed(g.context.contributions),
            "percent:12@modifier_plain|m_PlayerDataGlobal.m_vecStatViewerModifierValues.0.m_flValue\n"
            "percent:3@modifier_plain|m_PlayerDataGlobal.m_vecStatViewerModifierValues.2.m_flValue\n"
            "percent:10@ability_reload|abilities/ability_reload/intrinsic\n"
            "percent:6@modifier_reload_buff|abilities/ability_reload/m_Buff/s0#1\n"
            "percent:7@modifier_reload_buff|abilities/ability_reload/cond#1\n"
            "runtime_count:3@modifier_stacks|stack_count#2\n"
            "percent:6@modifier_stacks|modifiers/stacks#2\n"
            "percent:5@modifier_plain|modifiers/plain#3\n"
            "percent:5@modifier_plain|modifiers/plain#4\n");
  const PlayerStatContext& c = g.context.context;
  // Notes are a set, so the same note from several records is kept once.
  EXPECT_EQ(c.unmapped_inputs, (std::set<std::string>{
                                   "MODIFIER_VALUE_RELOAD_SPEED in ability_reload has no modifier "
                                   "binding or intrinsic usage flag",
                                   "unknown apply filter EApplyFilter_Weird in ability_reload"}));
  EXPECT_EQ(c.inferred_activations,
            (std::set<std::string>{"Cond in ability_reload -> modifier_reload_buff"}));
  // Unresolved modifiers are reported in a map keyed by modifier ID instead of failing the gather.
  EXPECT_EQ(c.ignored_modifiers.at(999), "unresolved modifier ID 999");

  // Explain off: the same totals and notes, nothing recorded.
  Gathering quiet;
  // Turning explain off changes only the recording; the totals and notes must match the explained
  // run.
  quiet.context.context.explain = false;
  auto same = weapon_modifier_contributions(quiet.context.context, kReload, "reload_time",
                                            "percent", quiet.inputs);
  EXPECT_EQ(same->total, r->total);
  EXPECT_TRUE(quiet.context.contributions.empty());
  EXPECT_EQ(quiet.context.context.unmapped_inputs, c.unmapped_inputs);
}

TEST(StatChangeGathering, StatViewerSprintValuesEnterInMetres) {
  Gathering g;
  g.inputs.abilities.clear();
  g.holder.set_modifiers({});
  auto r = weapon_modifier_contributions(g.context.context, "MODIFIER_VALUE_SPRINT_SPEED_BONUS",
                                         "sprint_speed", "flat", g.inputs);
  // Sprint values from the stat viewer are scaled by 0.0254 on entry: 40 × 0.0254 = 1.016.
  EXPECT_EQ(r->total, 40 * 0.0254);
  EXPECT_EQ(listed(g.context.contributions),
            "flat:1.016@modifier_plain|m_PlayerDataGlobal.m_vecStatViewerModifierValues.3.m_flValue\n");
}

TEST(StatChangeGathering, FailuresOfTheModifierPhase) {
  // Each call gathers only the given entry under clock 300 unless another clock is passed, so each
  // failure belongs to that single modifier.
  const auto with_modifier = [](CModifierTableEntry entry, std::optional<double> clock = 300.0) {
    Gathering g;
    g.inputs.stat_viewer_values.clear();
    g.inputs.abilities.clear();
    g.context.context.clock_time = clock;
    g.holder.set_modifiers({entry});
    return g.failure(weapon_modifier_contributions(g.context.context, kReload, "reload_time",
                                                   "percent", g.inputs));
  };
  // A default entry has a serial but no modifier ID.
  CModifierTableEntry no_id;
  no_id.serial_number = 1;
  EXPECT_EQ(with_modifier(no_id), "modifier has no ID");

  CModifierTableEntry timed = active_modifier(1, 92);
  timed.duration = 3;
  // A timed modifier needs both a clock and a last application time to decide expiry; either
  // missing fails.
  EXPECT_EQ(with_modifier(timed, std::nullopt), "cannot determine timed modifier expiry");
  EXPECT_EQ(with_modifier(timed), "cannot determine timed modifier expiry");  // no application
  timed.last_applied_time = 10;
  EXPECT_EQ(with_modifier(timed), "ok");

  CModifierTableEntry stacked = active_modifier(1, 92);
  stacked.stack_count = 2;
  // A stack count above 1 on a modifier with no stacking rule fails, and a count of 1 passes as a
  // single instance.
  EXPECT_EQ(with_modifier(stacked), "unresolved stacking rule for modifier_plain");
  stacked.stack_count = 1;
  EXPECT_EQ(with_modifier(stacked), "ok");

  // The buff has an owner ability but no duration, so it cannot serve as the activation for that
  // owner's conditional property, even with the ability list cleared.
  CModifierTableEntry untimed = active_modifier(1, 90, 20);
  EXPECT_EQ(with_modifier(untimed),
            "cannot infer conditional activation from untimed modifier modifier_reload_buff");
}

TEST(StatChangeGathering, AbilityConditionalWithoutUniqueModifierFails) {
  Gathering g;
  g.inputs.abilities = {&g.catalog.abilities_by_id.at(21)};
  // Ability 21's conditional change has neither an activation binding nor a unique non-intrinsic
  // modifier to infer one from, so the weapon gatherer fails.
  EXPECT_EQ(g.failure(weapon_modifier_contributions(g.context.context, kReload, "reload_time",
                                                    "percent", g.inputs)),
            "unresolved conditional property MODIFIER_VALUE_RELOAD_SPEED in ability_lonely: "
            "catalog has no activation binding or unique non-intrinsic modifier");
  // The hero stats only note it.
  Gathering h;
  h.inputs.abilities = {&h.catalog.abilities_by_id.at(21), &h.catalog.abilities_by_id.at(20)};
  h.inputs.stat_viewer_values.clear();
  h.holder.set_modifiers({});
  auto r = hero_modifier_contributions(h.context.context, h.inputs, kReload, "stamina", "flat");
  ASSERT_TRUE(r.ok()) << h.failure(r);
  // The hero gatherer skips both conditional changes and infers nothing, leaving ability 20's
  // intrinsic 10.
  EXPECT_EQ(r->total, 10);  // only the intrinsic change
  EXPECT_EQ(h.context.context.unmapped_inputs,
            (std::set<std::string>{
                "Cond in ability_reload has no modifier binding",
                "MODIFIER_VALUE_RELOAD_SPEED in ability_lonely has no modifier binding",
                "unknown apply filter EApplyFilter_Weird in ability_reload"}));
  EXPECT_TRUE(h.context.context.inferred_activations.empty());
}

// The pawn's ability list holds the bought items too; the inputs keep them apart, and leaving
// them out of the walk would drop their changes from a row that still reads "calculated".
TEST(StatChangeGathering, OwnedItemsAreWalkedBeforeThePawnsAbilities) {
  Gathering g;
  g.inputs.stat_viewer_values.clear();
  g.holder.set_modifiers({});
  g.inputs.items = {&g.catalog.abilities_by_id.at(23)};
  auto r = hero_modifier_contributions(g.context.context, g.inputs, kReload, "stamina", "flat");
  ASSERT_TRUE(r.ok()) << g.failure(r);
  EXPECT_EQ(r->total, 4 + 10);
  // With no definition_path on its record, the item's contribution uses the item's own catalog
  // path.
  EXPECT_EQ(listed(g.context.contributions),
            "flat:4@upgrade_quick_reload|abilities/upgrade_quick_reload\n"
            "flat:10@ability_reload|abilities/ability_reload/intrinsic\n");
  EXPECT_TRUE(g.context.context.unmapped_inputs.contains(
      "Burst in upgrade_quick_reload has no modifier binding"));
  // The weapon rules infer conditional properties, and the item's has no unique modifier.
  EXPECT_EQ(g.failure(weapon_modifier_contributions(g.context.context, kReload, "reload_time",
                                                    "percent", g.inputs)),
            "unresolved conditional property Burst in upgrade_quick_reload: catalog has no "
            "activation binding or unique non-intrinsic modifier");
}

// The stats that fold their own values walk exactly what the summing gatherer walks.
TEST(StatChangeGathering, SourceScanWalksAsTheHeroGatherer) {
  Gathering sum;
  Gathering fold;
  // Both fixtures get the same item, an extra ability 22, and the same modifier list, so only the
  // function being called differs.
  for (Gathering* g : {&sum, &fold}) {
    g->inputs.items = {&g->catalog.abilities_by_id.at(23)};
    g->inputs.abilities.push_back(&g->catalog.abilities_by_id.at(22));
    g->holder.set_modifiers({active_modifier(3, 92), active_modifier(4, 95, 22),
                             active_modifier(5, 999), active_modifier(6, 93)});
  }
  auto r = hero_modifier_contributions(sum.context.context, sum.inputs, kReload, "stamina", "flat");
  ASSERT_TRUE(r.ok()) << sum.failure(r);
  double total = 0;
  const SourceScan scan{kReload, "stamina", "flat"};
  // The callback receives each value and may return an error; here it only sums, so the total must
  // equal the gatherer's.
  auto status = stat_change_source_scan(fold.context.context, fold.inputs, scan,
                                        [&](double x) -> Status<CoreError> {
                                          total += x;
                                          return {};
                                        });
  ASSERT_TRUE(status.ok()) << core_error_to_string(status.error());
  EXPECT_EQ(total, r->total);
  // Contributions are recorded in the same order by both walks, and the notes match too.
  EXPECT_EQ(listed(fold.context.contributions), listed(sum.context.contributions));
  const PlayerStatContext& a = sum.context.context;
  const PlayerStatContext& b = fold.context.context;
  EXPECT_EQ(a.unmapped_inputs, b.unmapped_inputs);
  EXPECT_EQ(a.inferred_activations, b.inferred_activations);
  EXPECT_EQ(a.ignored_modifiers, b.ignored_modifiers);
  EXPECT_TRUE(a.unmapped_inputs.contains("Burst in upgrade_quick_reload has no modifier binding"));
}

TEST(StatChangeGathering, HeroStatsNoteUnboundOwnerProperties) {
  Gathering g;
  g.inputs.stat_viewer_values.clear();
  g.inputs.abilities.clear();
  CModifierTableEntry buff = active_modifier(1, 90, 20);
  buff.duration = 5;
  buff.last_applied_time = 100;
  // One timed buff owned by ability 20 and modifier 95 under two serials, so the debuff counts
  // twice: 6 - 10 - 10 = -14 over three contributions.
  g.holder.set_modifiers({buff, active_modifier(2, 95, 22), active_modifier(3, 95, 22)});
  auto r = hero_modifier_contributions(g.context.context, g.inputs, kReload, "stamina", "flat");
  ASSERT_TRUE(r.ok()) << g.failure(r);
  EXPECT_EQ(r->total, 6 - 10 - 10);  // the owner's conditional change is never counted
  EXPECT_EQ(r->count, 3u);
  // Each owner property with no binding to the active recipient modifier is noted once. Aura is
  // noted but the zero-valued Zero is not.
  EXPECT_EQ(g.context.context.unmapped_inputs,
            (std::set<std::string>{
                "Cond in ability_reload has no binding to recipient modifier modifier_reload_buff",
                "Aura in ability_aura has no binding to recipient modifier modifier_aura_debuff",
                "unknown apply filter EApplyFilter_Weird in ability_reload"}));
}

TEST(ResistanceContributions, ReductionsStackAsResistances) {
  // Each call builds a new Gathering with the given modifiers and starts the pair at resistance 30
  // and the given reduction, returning the status with the final reduction.
  const auto reduce = [](std::vector<CModifierTableEntry> modifiers, double start = 0) {
    Gathering g;
    g.holder.set_modifiers(std::move(modifiers));
    ResistancePair pair{30, start};
    auto status = resistance_contributions(g.context.context, kReload, "bullet_resist", g.inputs, pair);
    return std::make_pair(status.ok() ? std::string("ok") : core_error_to_string(status.error()),
                          pair.reduction);
  };
  // Modifier 95 reduces by 10 (its record's change), twice under two serials.
  EXPECT_EQ(reduce({active_modifier(1, 95, 22), active_modifier(2, 95, 22)}),
            std::make_pair(std::string("ok"), 19.0));
  // A reduction already at 100 stays at 100.
  EXPECT_EQ(reduce({active_modifier(1, 95, 22)}, 100), std::make_pair(std::string("ok"), 100.0));
  // Modifier 92's positive change is refused for a reduction stat.
  EXPECT_EQ(reduce({active_modifier(1, 92)}).first,
            "positive resistance-reduction values are not supported");

  // Notes: the auto-intrinsic modifier of ability 22 makes none, its ordinary one does.
  Gathering g;
  // The auto-intrinsic modifier adds its 10 without any note; only the ordinary modifier 95 leaves
  // a note about the owner's Aura property.
  g.holder.set_modifiers({active_modifier(1, 94, 22)});
  ResistancePair pair;
  ASSERT_TRUE(resistance_contributions(g.context.context, kReload, "bullet_resist", g.inputs, pair).ok());
  EXPECT_EQ(pair.reduction, 10);
  EXPECT_TRUE(g.context.context.unmapped_inputs.empty());
  EXPECT_EQ(listed(g.context.contributions),
            "reduction:-10@ability_aura/m_AutoIntrinsicModifiers/0|abilities/ability_aura/"
            "m_AutoIntrinsicModifiers/0#1\n");
  // The same context and pair are reused, so the notes checked next come from this second call.
  g.holder.set_modifiers({active_modifier(1, 95, 22)});
  ASSERT_TRUE(resistance_contributions(g.context.context, kReload, "bullet_resist", g.inputs, pair).ok());
  EXPECT_EQ(g.context.context.unmapped_inputs,
            (std::set<std::string>{
                "Aura in ability_aura has no binding to recipient modifier modifier_aura_debuff"}));
}

TEST(ResistanceContributions, ValueChecksAndCasterUpgrades) {
  const std::string r = std::string(R"("stat":")") + kReload + R"(")";
  // Ability 30 upgrades its Shred property by -5, and its modifier 96 records that property.
  // Modifier 97 reduces by more than 100 percent, and modifier 98 reduces by zero.
  const StatCatalog catalog =
      HeroStatCatalogBuilder()
          .hero(1, "hero_one", "{}")
          .ability(30, "ability_shred",
                   R"({"m_vecAbilityUpgrades":[{"m_vecPropertyUpgrades":[
                        {"m_strPropertyName":"Shred","m_strBonus":"-5"}]}]})")
          .modifier("modifier_shred", "abilities/ability_shred/m_Shred", 96, 30, "{}",
                    "[{" + r + R"(,"value":-10,"property_name":"Shred"}])")
          .modifier("modifier_big", "modifiers/big", 97, std::nullopt, "{}",
                    "[{" + r + R"(,"value":-150}])")
          .modifier("modifier_zero", "modifiers/zero", 98, std::nullopt, "{}", "[{" + r + R"(,"value":0}])")
          .build();
  HeroStatWorld world;
  Entity& controller = world.player(1, 2);
  // Each call gets fresh inputs and a fresh context but shares world, so the upgrade-state field
  // set below stays for later calls.
  const auto reduce = [&](CModifierTableEntry entry) {
    InputsHolder holder(catalog, 1);
    holder.set_modifiers({entry});
    ContextHolder context(world, catalog, controller);
    ResistancePair pair;
    auto status = resistance_contributions(context.context, kReload, "bullet_resist", holder.inputs, pair);
    return (status.ok() ? std::string("ok ") : core_error_to_string(status.error()) + " ") +
           std::to_string(pair.reduction) + " " + std::to_string(context.contributions.size());
  };
  // A change of -150 is rejected before anything is applied or recorded.
  EXPECT_EQ(reduce(active_modifier(1, 97)), "invalid resistance percentage 0.000000 0");
  // A zero change succeeds and is still recorded as one contribution.
  EXPECT_EQ(reduce(active_modifier(1, 98)), "ok 0.000000 1");
  CModifierTableEntry shred = active_modifier(1, 96, 30);
  // A property-named reduction needs the caster's upgrades, and an entry with no caster cannot
  // provide them.
  EXPECT_EQ(reduce(shred), "cannot resolve resistance-reduction caster upgrades 0.000000 0");
  shred.caster = 20;  // an empty slot
  EXPECT_EQ(reduce(shred), "cannot resolve resistance-reduction caster upgrades 0.000000 0");
  shred.caster = 2;  // the player's own pawn: its controller's upgrades (none bought)
  world.set(controller, "m_PlayerDataGlobal.m_vecAbilityUpgradeState", uint64_t{0});
  // With a zero-length upgrade list the Shred upgrade is not bought, so the modifier's -10 gives a
  // reduction of 10.
  EXPECT_EQ(reduce(shred), "ok 10.000000 1");
}

}  // namespace
}  // namespace quarn
