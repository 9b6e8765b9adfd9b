/*
 * Checks how a player's stat inputs are resolved from replay state and the catalog: the hero and
 * its primary weapon, bought items, owned abilities, level, stat viewer values and the modifiers
 * that count for the pawn, along with the failure reported at each step. InputsWorld builds a
 * controller whose pawn sits at slot 2 and starts every vector it reads at length zero. Its
 * resolve() keeps the modifier table alive, so the entry pointers handed to resolve_player_inputs
 * stay valid. The helper tests cover ORing the pawn's state mask words, walking '|'-separated
 * state names, ordering and tracking modifier lifetimes, and noting intrinsic bonuses whose
 * modifiers are not active.
 */
#include "core/hero_stats/player_inputs.h"

#include <gtest/gtest.h>

#include "core/hero_stats/hero_stat_error.h"
#include "core/hero_stats/modifier_lifetimes.h"
#include "core/players/state_masks.h"
#include "hero_stat_fixtures.h"

namespace quarn {
namespace {

using testing::ContextHolder;
using testing::HeroStatCatalogBuilder;
using testing::HeroStatWorld;

// States: STUNNED bit 3, SILENCED bit 40. Modifiers: 80 needs STUNNED, 81 needs SILENCED or
// an unknown state, 82 names no state, 83 needs STUNNED and is ability 20's auto-intrinsic one.
StatCatalog inputs_catalog() {
  // Hero 2 binds its weapon to a number instead of a name, and hero 3 binds it to an ability the
  // catalog lacks. Of ability 20's bullet_resist entries, Armor and Cond are keyed by intrinsic
  // modifiers, None has value 0 and Plain is keyed by "m". Intrinsic key 2 has no modifier record.
  // Modifier 81's mask holds an empty name and an unknown one.
  return HeroStatCatalogBuilder()
      .hero(1, "hero_one", R"({"m_mapBoundAbilities":{"ESlot_Weapon_Primary":"weapon_one"}})")
      .hero(2, "hero_bad_weapon", R"({"m_mapBoundAbilities":{"ESlot_Weapon_Primary":7}})")
      .hero(3, "hero_lost_weapon", R"({"m_mapBoundAbilities":{"ESlot_Weapon_Primary":"weapon_gone"}})")
      .ability(10, "weapon_one", "{}")
      .ability(20, "ability_dash", "{}",
               R"([{"stat":"bullet_resist","property_name":"Armor","value":10,"modifier_keys":[
                    "ability_dash/m_AutoIntrinsicModifiers/0","ability_dash/m_AutoIntrinsicModifiers/1"]},
                   {"stat":"bullet_resist","property_name":"None","value":0,"modifier_keys":[
                    "ability_dash/m_AutoIntrinsicModifiers/0"]},
                   {"stat":"bullet_resist","property_name":"Plain","value":3,"modifier_keys":["m"]},
                   {"stat":"bullet_resist","property_name":"Cond","value":3,
                    "usage_flags":"ConditionallyApplied","modifier_keys":[
                    "ability_dash/m_AutoIntrinsicModifiers/2"]}])")
      .ability(21, "ability_item_granted", "{}")
      .ability(30, "upgrade_armor", "{}")
      .modifier("modifier_stunned", "modifiers/stunned", 80, std::nullopt,
                R"({"m_nEnabledStateMask":"MODIFIER_STATE_STUNNED"})")
      .modifier("modifier_silenced", "modifiers/silenced", 81, std::nullopt,
                R"({"m_nEnabledStateMask":" MODIFIER_STATE_SILENCED | | MODIFIER_STATE_UNKNOWN "})")
      .modifier("modifier_free", "modifiers/free", 82, std::nullopt, "{}")
      .modifier("ability_dash/m_AutoIntrinsicModifiers/0", "abilities/ability_dash/m_AutoIntrinsicModifiers/0",
                83, 20, R"({"m_nEnabledStateMask":"MODIFIER_STATE_STUNNED"})")
      .modifier("ability_dash/m_AutoIntrinsicModifiers/1", "abilities/ability_dash/m_AutoIntrinsicModifiers/1",
                84, 20, "{}")
      .modifier("modifier_both", "modifiers/both", 85, std::nullopt,
                R"({"m_nEnabledStateMask":"MODIFIER_STATE_STUNNED|MODIFIER_STATE_SILENCED"})")
      .modifier("modifier_silenced_only", "modifiers/silenced_only", 86, std::nullopt,
                R"({"m_nEnabledStateMask":"MODIFIER_STATE_SILENCED"})")
      .state(3, "MODIFIER_STATE_STUNNED")
      .state(40, "MODIFIER_STATE_SILENCED")
      .build();
}

// Serial may be missing; parent is given as a slot, with 2 being the pawn.
CModifierTableEntry entry(std::optional<int32_t> serial, int32_t parent, int32_t modifier_id) {
  CModifierTableEntry e;
  e.serial_number = serial;
  e.parent = parent;
  e.modifier_subclass = modifier_id;
  return e;
}

struct InputsWorld {
  StatCatalog catalog = inputs_catalog();
  HeroStatWorld world;
  // Members initialize in declaration order, so world exists before player(1, 2) returns the
  // controller whose pawn is at slot 2.
  Entity& controller = world.player(1, 2);
  Entity& pawn = world.at(2);

  InputsWorld() {
    // Upgrade list 0, 30, 30: the 0 yields no item and each 30 resolves to upgrade_armor, giving
    // the two items that HeroWeaponItemsAndAbilities expects.
    world.set_vector(controller, "m_PlayerDataGlobal.m_vecUpgrades", {uint32_t{0}, uint32_t{30}, uint32_t{30}});
    // A length of zero gives no stat viewer entries and, on the next line, no abilities, so
    // resolution succeeds by default.
    world.set(controller, "m_PlayerDataGlobal.m_vecStatViewerModifierValues", uint64_t{0});
    world.set(pawn, "m_CCitadelAbilityComponent.m_vecAbilities", uint64_t{0});
  }
  void masks(const std::vector<uint32_t>& predicted, const std::vector<uint32_t>& enabled,
             const std::vector<uint32_t>& disabled) {
    // Element keys as the mask reader's own key resolution gives them.
    const Serializer& serializer = *world.state.serializers.at("CCitadelPlayerPawn");
    // Writes each element of one mask under its resolved key; words past the given list are
    // written as 0, so an empty list clears the mask.
    const auto put = [&](const char* name, const std::vector<uint32_t>& words) {
      const auto elements = field_path_by_name(serializer, std::string("m_pModifierProp.") + name);
      ASSERT_TRUE(elements);
      for (size_t i = 0; i < elements->size(); ++i)
        pawn.fields[(*elements)[i]] = i < words.size() ? words[i] : 0u;
    };
    put("m_bvEnabledPredictedStateMask", predicted);
    put("m_bvEnabledStateMask", enabled);
    put("m_bvDisabledStateMask", disabled);
  }
  // The inputs point into the table, kept here until the next call.
  CoreResult<PlayerStatInputs> resolve(int64_t hero, std::vector<CModifierTableEntry> table) {
    this->table = std::move(table);
    // Cleared before rebuilding, so no pointer into the previous table survives.
    entries.clear();
    for (const auto& e : this->table) entries.push_back(&e);
    return resolve_player_inputs(world.state, catalog, controller, hero, entries);
  }
  // Owns the entries whose addresses the last resolve handed out.
  std::vector<CModifierTableEntry> table;
  std::vector<const CModifierTableEntry*> entries;
};

// Joins record keys with spaces, so resolved records compare as one string.
std::string keys(const std::vector<const CatalogRecord*>& records) {
  std::string out;
  for (const CatalogRecord* r : records) out += (out.empty() ? "" : " ") + r->record_key;
  return out;
}

// Joins serials with spaces, writing "none" for an entry that lacks one.
std::string serials(const std::vector<const CModifierTableEntry*>& entries) {
  std::string out;
  for (const auto* e : entries)
    out += (out.empty() ? "" : " ") + (e->serial_number ? std::to_string(*e->serial_number) : "none");
  return out;
}

TEST(PlayerStatInputs, HeroWeaponItemsAndAbilities) {
  InputsWorld w;
  // Entity 10 holds ability 20 and entity 11 holds 21. Entity 12 repeats ability 20, 13 is empty
  // and 14 holds ability 0.
  Entity& dash = w.world.ability(10, 20);
  Entity& granted = w.world.ability(11, 21);
  w.world.ability(12, 20);
  w.world.empty(13);
  w.world.ability(14, 0);
  (void)dash;
  (void)granted;
  w.catalog.abilities_by_id.at(30).ability_id = 21;  // the item grants ability 21
  // Slot 12 is listed with 5 in the bits above the slot, unlike the other plain slot numbers.
  w.world.set_vector(w.pawn, "m_CCitadelAbilityComponent.m_vecAbilities",
                     {uint32_t{10}, uint32_t{11}, uint32_t{(5u << 14) | 12}, uint32_t{13}, uint32_t{14}});
  auto inputs = w.resolve(1, {});
  ASSERT_TRUE(inputs.ok()) << core_error_to_string(inputs.error());
  EXPECT_EQ(inputs->hero->record_key, "hero_one");
  EXPECT_EQ(inputs->weapon->record_key, "weapon_one");
  EXPECT_EQ(keys(inputs->items), "upgrade_armor upgrade_armor");
  // Only ability_dash is reported: ability 21 comes from the owned item, and the other slots add
  // nothing.
  EXPECT_EQ(keys(inputs->abilities), "ability_dash");
  // Level stays absent until m_iLevel is set, and is then read as a double.
  EXPECT_FALSE(inputs->level);
  w.world.set(w.controller, "m_PlayerDataGlobal.m_iLevel", int32_t{12});
  EXPECT_EQ(w.resolve(1, {})->level, 12.0);
}

// Each expectation is reached by changing the input that caused the previous failure, so the
// messages show which step is checked before which.
TEST(PlayerStatInputs, FailuresInStepOrder) {
  InputsWorld w;
  const auto failure = [&](int64_t hero) {
    auto r = w.resolve(hero, {});
    return r.ok() ? std::string("ok") : core_error_to_string(r.error());
  };
  EXPECT_EQ(failure(9), "missing hero 9");
  EXPECT_EQ(failure(-9), "missing hero -9") << "a negative hero id is named as it is";
  EXPECT_EQ(failure(2), "hero has no primary weapon definition");
  EXPECT_EQ(failure(3), "missing primary weapon weapon_gone");
  w.world.set(w.controller, "m_PlayerDataGlobal.m_vecUpgrades.2", uint32_t{77});
  EXPECT_EQ(failure(1), "missing item 77");
  // A float where an integer ID belongs is rejected as an invalid ID instead of being converted.
  w.world.set(w.controller, "m_PlayerDataGlobal.m_vecUpgrades.2", -1.0f);
  EXPECT_EQ(failure(1), "invalid ID in m_PlayerDataGlobal.m_vecUpgrades.2");
  // A length of 65537 is rejected as an invalid vector length.
  w.world.set(w.controller, "m_PlayerDataGlobal.m_vecUpgrades", uint64_t{65537});
  EXPECT_EQ(failure(1), "invalid vector length for m_PlayerDataGlobal.m_vecUpgrades");
  w.world.set(w.controller, "m_PlayerDataGlobal.m_vecUpgrades", uint64_t{0});
  // Entity 10 now holds ability 99, which the catalog lacks.
  w.world.ability(10, 99);
  w.world.set_vector(w.pawn, "m_CCitadelAbilityComponent.m_vecAbilities", {uint32_t{10}});
  EXPECT_EQ(failure(1), "missing owned ability 99");
  w.world.set(w.pawn, "m_CCitadelAbilityComponent.m_vecAbilities", uint64_t{0});
  // One viewer entry whose fields were never written.
  w.world.set(w.controller, "m_PlayerDataGlobal.m_vecStatViewerModifierValues", uint64_t{1});
  EXPECT_EQ(failure(1),
            "missing replay field m_PlayerDataGlobal.m_vecStatViewerModifierValues.0.m_SourceModifierID");
  // The viewer list still claims an entry with missing fields, so the pawn lookup fails before the
  // viewer values are read.
  w.world.empty(2);
  EXPECT_EQ(failure(1), "player has no current pawn");
}

TEST(PlayerStatInputs, StatViewerValues) {
  InputsWorld w;
  const std::string viewer = "m_PlayerDataGlobal.m_vecStatViewerModifierValues";
  // Of the two entries, only entry 1 has m_eValType set, so entry 0's value type stays empty.
  w.world.set(w.controller, viewer, uint64_t{2});
  w.world.set(w.controller, viewer + ".0.m_SourceModifierID", uint32_t{80});
  w.world.set(w.controller, viewer + ".0.m_flValue", 12.5f);
  w.world.set(w.controller, viewer + ".1.m_SourceModifierID", uint32_t{81});
  w.world.set(w.controller, viewer + ".1.m_eValType", uint32_t{7});
  w.world.set(w.controller, viewer + ".1.m_flValue", -3.0f);
  auto inputs = w.resolve(1, {});
  ASSERT_TRUE(inputs.ok()) << core_error_to_string(inputs.error());
  ASSERT_EQ(inputs->stat_viewer_values.size(), 2u);
  EXPECT_FALSE(inputs->stat_viewer_values[0].value_type);
  EXPECT_EQ(inputs->stat_viewer_values[0].value, 12.5);
  EXPECT_EQ(inputs->stat_viewer_values[0].source_modifier_id, 80u);
  EXPECT_EQ(inputs->stat_viewer_values[1].value_type, 7u);
  EXPECT_EQ(inputs->stat_viewer_values[1].value, -3.0);
  // A non-integer value type is rejected the same way as a bad item ID.
  w.world.set(w.controller, viewer + ".1.m_eValType", 2.5f);
  EXPECT_EQ(core_error_to_string(w.resolve(1, {}).error()),
            "invalid ID in m_PlayerDataGlobal.m_vecStatViewerModifierValues.1.m_eValType");
}

TEST(ModifierLifetimeHelpers, StateMaskWordsAndRequirements) {
  InputsWorld w;
  // Predicted word 0 is 0x1, enabled word 1 is 0x4 and disabled word 0 is 0x8. The reader ORs the
  // three masks word by word: word 0 = 0x1 | 0x8 = 0x9, word 1 = 0x4.
  w.masks({0x1}, {0x0, 0x4}, {0x8});
  const auto paths = resolve_state_mask_paths(*w.world.state.serializers.at("CCitadelPlayerPawn"));
  ASSERT_TRUE(paths);
  EXPECT_EQ(read_state_mask_words(*paths, w.pawn), (std::vector<uint32_t>{0x9, 0x4}));
  // A float in any one word makes the whole read fail.
  w.pawn.fields[field_path_by_name(*w.world.state.serializers.at("CCitadelPlayerPawn"),
                                   "m_pModifierProp.m_bvDisabledStateMask")->at(1)] = -1.0f;
  EXPECT_FALSE(read_state_mask_words(*paths, w.pawn));
  // The controller's serializer has no mask fields, so no paths resolve.
  EXPECT_FALSE(resolve_state_mask_paths(*w.world.state.serializers.at("CCitadelPlayerController")));

  FlatMap<std::string, uint32_t> states = {{"A", 3}, {"B", 40}};
  // Spaces are trimmed and the empty name is skipped. A is bit 3, giving word 0 and mask 0x8. B is
  // bit 40, giving word 40 / 32 = 1 and mask 1 << 8 = 0x100.
  StateNameWalk walk{" A | | B "};
  std::vector<StateRequirement> found;
  while (auto bit = next_state_mask_bit(walk, states)) found.push_back(*bit);
  EXPECT_EQ(found, (std::vector<StateRequirement>{{0, 0x8}, {1, 0x100}}));
  EXPECT_FALSE(walk.absent_name);
  // The walk stops at the unknown name C and flags it, so B after it is never returned.
  StateNameWalk absent{"A|C|B"};
  found.clear();
  while (auto bit = next_state_mask_bit(absent, states)) found.push_back(*bit);
  EXPECT_EQ(found, (std::vector<StateRequirement>{{0, 0x8}}));
  EXPECT_TRUE(absent.absent_name);
}

TEST(ModifierLifetimeHelpers, ModifiersThatCountForThePawn) {
  InputsWorld w;
  w.masks({0x8}, {}, {});  // STUNNED set; SILENCED (word 1) clear
  // A second pawn at slot 5 owns the entry whose parent is 5.
  w.world.put(5, "CCitadelPlayerPawn");
  std::vector<CModifierTableEntry> table = {
      entry(9, 2, 80),               // STUNNED: counts
      entry(std::nullopt, 2, 81),    // SILENCED clear, but an unknown state: counts
      entry(4, 2, 85),               // one of two states set: counts
      entry(7, 5, 82),               // another pawn's: never
      entry(3, 2, 999),              // no catalog record: counts
      entry(11, 2, 82),              // no state mask: counts
  };
  auto inputs = w.resolve(1, table);
  ASSERT_TRUE(inputs.ok()) << core_error_to_string(inputs.error());
  // The missing serial comes first and the rest follow by ascending serial; serial 7 is dropped as
  // another pawn's.
  EXPECT_EQ(serials(inputs->state_modifiers), "none 3 4 9 11");

  // Known states that are clear leave the modifier out.
  w.masks({}, {}, {});
  inputs = w.resolve(1, {entry(9, 2, 80), entry(4, 2, 85), entry(8, 2, 86)});
  EXPECT_EQ(serials(inputs->state_modifiers), "");

  // With one word per mask, SILENCED (bit 40) lies beyond the pawn's words: it counts.
  w.world.install(testing::make_serializer(
      "CCitadelPlayerPawn",
      {testing::node("m_pModifierProp", {testing::fixed_array("m_bvEnabledPredictedStateMask", 1),
                                         testing::fixed_array("m_bvEnabledStateMask", 1),
                                         testing::fixed_array("m_bvDisabledStateMask", 1)}),
       testing::node("m_flGravityScale"), testing::node("m_bAlive"),
       testing::node("m_CCitadelAbilityComponent", {testing::vector_field("m_vecAbilities")})}));
  // 80 drops because STUNNED is clear. 85 and 86 each name SILENCED, which cannot be read, so both
  // count.
  inputs = w.resolve(1, {entry(9, 2, 80), entry(4, 2, 85), entry(8, 2, 86)});
  EXPECT_EQ(serials(inputs->state_modifiers), "4 8");
}

TEST(ModifierLifetimeHelpers, VanishedAbilityLeavesItsIntrinsicModifierBehind) {
  InputsWorld w;
  // Intrinsic 84 is tied to ability 20 but points at slot 40, which holds nothing yet.
  CModifierTableEntry intrinsic = entry(5, 2, 84);
  intrinsic.ability_subclass = 20;
  intrinsic.ability = 40;  // an empty slot
  CModifierTableEntry ordinary = entry(6, 2, 82);
  ordinary.ability_subclass = 20;
  ordinary.ability = 40;
  CModifierTableEntry none = entry(7, 2, 84);
  none.ability_subclass = 20;
  none.ability = 0xFFFFFF;
  auto inputs = w.resolve(1, {intrinsic, ordinary, none});
  // The intrinsic entry is dropped while its ability slot is empty. The ordinary modifier and the
  // entry whose ability is 0xFFFFFF stay.
  EXPECT_EQ(serials(inputs->state_modifiers), "6 7");
  // Once slot 40 holds ability 20, the intrinsic entry counts again.
  w.world.ability(40, 20);
  inputs = w.resolve(1, {intrinsic, ordinary, none});
  EXPECT_EQ(serials(inputs->state_modifiers), "5 6 7");
}

TEST(ModifierLifetimeHelpers, SortingTrackingAndNames) {
  std::vector<CModifierTableEntry> table = {entry(std::nullopt, 1, 1), entry(7, 1, 1), entry(3, 1, 2),
                                            entry(3, 1, 3)};
  std::vector<const CModifierTableEntry*> order;
  for (const auto& e : table) order.push_back(&e);
  // A missing serial sorts first and serials then ascend, so the order is table[0], the two
  // serial-3 entries, then serial 7.
  sort_lifetime_records(order);
  EXPECT_EQ(order[0], &table[0]);
  EXPECT_EQ(order[1], &table[2]);
  EXPECT_EQ(order[2], &table[3]);
  EXPECT_EQ(order[3], &table[1]);

  const StatCatalog catalog = inputs_catalog();
  ModifierLifetimes lifetimes;
  // A timing recorded before tracking, which tracking a followable modifier keeps.
  lifetimes.enabled_timings[9] = ModifierTiming{1.0f, 2.0f};
  // Modifier 80 needs STUNNED, so a window opens under serial 9 with parent 2. Its requirement
  // (word 0, mask 0x8) is cached under its modifier key.
  track_modifier_lifetime(lifetimes, catalog, entry(9, 2, 80));
  ASSERT_TRUE(lifetimes.windows.contains(9));
  EXPECT_EQ(lifetimes.windows.at(9).parent, 2u);
  EXPECT_EQ(lifetimes.state_bits.at(ModifierKey{80, std::nullopt}),
            (std::vector<StateRequirement>{{0, 0x8}}));
  EXPECT_TRUE(lifetimes.enabled_timings.contains(9));  // tracking leaves the timing alone

  // The same serial now carrying a modifier whose states cannot be followed.
  track_modifier_lifetime(lifetimes, catalog, entry(9, 2, 81));
  // Modifier 81's mask names an unknown state, so serial 9's window and timing are dropped and an
  // empty requirement list is cached for 81.
  EXPECT_FALSE(lifetimes.windows.contains(9));
  EXPECT_FALSE(lifetimes.enabled_timings.contains(9));
  EXPECT_TRUE(lifetimes.state_bits.at(ModifierKey{81, std::nullopt}).empty());
  // An entry with no serial, or a modifier with no record, opens no window.
  track_modifier_lifetime(lifetimes, catalog, entry(std::nullopt, 2, 80));
  track_modifier_lifetime(lifetimes, catalog, entry(10, 2, 999));
  EXPECT_TRUE(lifetimes.windows.empty());

  std::vector<const CatalogRecord*> records = {&catalog.abilities_by_id.at(10),
                                               &catalog.abilities_by_id.at(20),
                                               &catalog.abilities_by_id.at(10)};
  // The walk resumes after its last match. Two records are weapon_one, so the third search finds
  // none.
  RecordWalk walk{records};
  EXPECT_TRUE(find_modifier_name(walk, "weapon_one"));
  EXPECT_TRUE(find_modifier_name(walk, "weapon_one"));
  EXPECT_FALSE(find_modifier_name(walk, "weapon_one"));
}

// Of ability 20's bullet_resist entries, None (value 0) and Plain (keyed by "m") are never noted;
// Armor and Cond are noted while none of their intrinsic modifiers is active.
TEST(InactiveIntrinsicBonuses, NotedWhenNoIntrinsicModifierIsActive) {
  InputsWorld w;
  w.world.ability(10, 20);
  w.world.set_vector(w.pawn, "m_CCitadelAbilityComponent.m_vecAbilities", {uint32_t{10}});
  CModifierTableEntry active = entry(5, 2, 84);
  active.ability_subclass = 20;
  const std::string note =
      "Armor in ability_dash has no effective intrinsic modifier (ability_dash/m_AutoIntrinsicModifiers/0, "
      "ability_dash/m_AutoIntrinsicModifiers/1)";
  const std::string conditional =
      "Cond in ability_dash has no effective intrinsic modifier (ability_dash/m_AutoIntrinsicModifiers/2)";
  // With baseline set, the conditionally applied Cond note is left out. An active 84, one of
  // Armor's keys, removes the Armor note.
  const struct {
    std::vector<CModifierTableEntry> table;
    bool baseline;
    std::set<std::string> notes;
  } cases[] = {
      {{}, false, {note, conditional}},
      {{}, true, {note}},
      {{active}, false, {conditional}},
  };
  for (const auto& c : cases) {
    auto inputs = w.resolve(1, c.table);
    ASSERT_TRUE(inputs.ok()) << core_error_to_string(inputs.error());
    // Each case gets a fresh context carrying that case's baseline flag.
    ContextHolder holder(w.world, w.catalog, w.controller, c.baseline);
    ASSERT_TRUE(note_inactive_intrinsic_bonuses(holder.context, *inputs, "bullet_resist").ok());
    EXPECT_EQ(holder.context.unmapped_inputs, c.notes);
    // Noting never adds a contribution.
    EXPECT_TRUE(holder.contributions.empty());
  }
  // Bought as an item, the same record's bonuses are noted the same way.
  InputsWorld bought;
  // Upgrade 20 makes ability_dash's record an item instead of an owned ability.
  bought.world.set_vector(bought.controller, "m_PlayerDataGlobal.m_vecUpgrades", {uint32_t{20}});
  auto inputs = bought.resolve(1, {});
  ASSERT_TRUE(inputs.ok()) << core_error_to_string(inputs.error());
  ASSERT_EQ(keys(inputs->items), "ability_dash");
  ContextHolder holder(bought.world, bought.catalog, bought.controller);
  ASSERT_TRUE(note_inactive_intrinsic_bonuses(holder.context, *inputs, "bullet_resist").ok());
  EXPECT_EQ(holder.context.unmapped_inputs, (std::set<std::string>{note, conditional}));
}

}  // namespace
}  // namespace quarn
