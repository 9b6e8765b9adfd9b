// The collectors of the loader pass, in the order of their steps within one visit. A new dataset
// adds its row here (see loader_pass.h); step 5 is the pawn-to-hero map, kept by the pass itself.
#include "core/datasets/kill_damage.h"
#include "core/datasets/loader_pass.h"
#include "core/datasets/message_events.h"

namespace quarn {

namespace {

using enum DatasetId;

constexpr DatasetId kKillDamage[] = {Kills, Damage};
constexpr DatasetId kMessageEvents[] = {Abilities, Chat, FlexSlots, ItemPurchases};
constexpr DatasetId kMidBoss[] = {MidBoss};
constexpr DatasetId kStreetBrawlRounds[] = {StreetBrawlRounds};

// Steps 1 to 14 are entity steps; the message-only datasets sit at 15, after every entity step
// of the tick. Damage readers see each Damage message in table order.
const CollectorEntry kCollectors[] = {
    {15, kKillDamage, true, make_kill_damage_collector},
    {15, kMessageEvents, false, make_message_event_collector},
    {15, kMidBoss, false, make_mid_boss_collector},
    {15, kStreetBrawlRounds, false, make_street_brawl_rounds_collector},
};

}  // namespace

std::span<const CollectorEntry> collector_table() { return kCollectors; }

}  // namespace quarn
