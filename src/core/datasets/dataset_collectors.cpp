// The collectors of the loader pass, in the order of their steps within one visit. A new dataset
// adds its row here (see loader_pass.h); step 5 is the pawn-to-hero map, kept by the pass itself.
#include "core/datasets/entity_collectors.h"
#include "core/datasets/kill_damage.h"
#include "core/datasets/loader_pass.h"
#include "core/datasets/message_events.h"

namespace quarn {

namespace {

using enum DatasetId;

constexpr DatasetId kStreetBrawlTicks[] = {StreetBrawlTicks};
constexpr DatasetId kRift[] = {Rift};
constexpr DatasetId kAbilityUpgrades[] = {AbilityUpgrades};
constexpr DatasetId kObjectives[] = {Objectives};
constexpr DatasetId kStatModifierEvents[] = {StatModifierEvents};
constexpr DatasetId kActiveModifiers[] = {ActiveModifiers};
constexpr DatasetId kAbilityTicks[] = {AbilityTicks};
constexpr DatasetId kUrn[] = {Urn};
constexpr DatasetId kNeutrals[] = {Neutrals};
constexpr DatasetId kBreakables[] = {Breakables};
constexpr DatasetId kSinnersSacrifice[] = {SinnersSacrifice};
constexpr DatasetId kKillDamage[] = {Kills, Damage};
constexpr DatasetId kMessageEvents[] = {Abilities, Chat, FlexSlots, ItemPurchases};
constexpr DatasetId kMidBoss[] = {MidBoss};
constexpr DatasetId kStreetBrawlRounds[] = {StreetBrawlRounds};

// Steps 1 to 14 are entity steps; the message-only datasets sit at 15, after every entity step
// of the tick. Damage readers see each Damage message in table order.
const CollectorEntry kCollectors[] = {
    {3, kStreetBrawlTicks, false, make_street_brawl_ticks_collector},
    {4, kRift, false, make_rift_collector},
    {6, kAbilityUpgrades, false, make_ability_upgrades_collector},
    {7, kObjectives, false, make_objectives_collector},
    {8, kStatModifierEvents, false, make_stat_modifier_collector},
    {9, kActiveModifiers, false, make_active_modifiers_collector},
    {10, kAbilityTicks, false, make_ability_ticks_collector},
    {11, kUrn, false, make_urn_collector},
    {12, kNeutrals, false, make_neutrals_collector},
    {13, kBreakables, false, make_breakables_collector},
    // Sinner's Sacrifice matches each Damage message before the damage dataset sees it.
    {14, kSinnersSacrifice, true, make_sinners_collector},
    {15, kKillDamage, true, make_kill_damage_collector},
    {15, kMessageEvents, false, make_message_event_collector},
    {15, kMidBoss, false, make_mid_boss_collector},
    {15, kStreetBrawlRounds, false, make_street_brawl_rounds_collector},
};

}  // namespace

std::span<const CollectorEntry> collector_table() { return kCollectors; }

}  // namespace quarn
