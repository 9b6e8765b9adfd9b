/*
 * Decides, from the requested datasets and what is already cached, which datasets one loader pass
 * builds and what that pass must collect. wanted_datasets sets one flag per uncached id and pulls
 * in the coupled groups. The predicates and user_message_filter then read those flags to decide
 * whether user messages and pawn hero ids are needed and which message types are kept.
 * tracked_class_names lists the entity classes the pass decodes.
 */
#include "core/datasets/wanted_datasets.h"

#include <algorithm>
#include <iterator>

#include "core/match/match_outcome.h"

namespace quarn {

namespace {

using enum DatasetId;

// Datasets that are built together: requesting any member wants every member whose cache slot is
// empty.
constexpr DatasetId kKillGroup[] = {Abilities, Kills};
constexpr DatasetId kPurchaseGroup[] = {AbilityUpgrades, ItemPurchases, Chat};

template <size_t N>
bool in_group(const DatasetId (&group)[N], DatasetId id) {
  return std::find(std::begin(group), std::end(group), id) != std::end(group);
}

}  // namespace

// True when at least one flag is set.
bool WantedDatasets::any() const {
  return std::any_of(flags_.begin(), flags_.end(), [](bool flag) { return flag; });
}

bool WantedDatasets::any_of(std::initializer_list<DatasetId> ids) const {
  return std::any_of(ids.begin(), ids.end(), [&](DatasetId id) { return has(id); });
}

// Walks every flag by index and skips snapshot datasets, so a request made only of snapshot
// datasets gives false.
bool WantedDatasets::any_event_or_entity() const {
  for (size_t i = 0; i < kDatasetCount; ++i)
    if (flags_[i] && !is_snapshot_dataset(static_cast<DatasetId>(i))) return true;
  return false;
}

WantedDatasets wanted_datasets(std::span<const DatasetId> requested,
                               const std::array<bool, kDatasetCount>& cached) {
  WantedDatasets wanted;
  // A cached dataset is never wanted, even when a group pulls it in. Requesting Chat with
  // ItemPurchases cached wants Chat, plus AbilityUpgrades if it is uncached.
  const auto want = [&](DatasetId id) {
    if (!cached[dataset_index(id)]) wanted.set(id);
  };
  for (DatasetId id : requested) {
    want(id);
    if (in_group(kKillGroup, id))
      for (DatasetId member : kKillGroup) want(member);
    if (in_group(kPurchaseGroup, id))
      for (DatasetId member : kPurchaseGroup) want(member);
  }
  return wanted;
}

bool needs_user_messages(const WantedDatasets& wanted) {
  return wanted.any_of({Abilities, Kills, Damage, SinnersSacrifice, FlexSlots, ItemPurchases, Chat,
                        MidBoss, StreetBrawlRounds});
}

bool needs_pawn_hero_ids(const WantedDatasets& wanted) {
  return wanted.any_of(
      {Abilities, Kills, Damage, SinnersSacrifice, ActiveModifiers, Urn, AbilityTicks});
}

std::vector<uint32_t> user_message_filter(const WantedDatasets& wanted, bool outcome_captured) {
  std::vector<uint32_t> types;
  // The outcome message types head the list only while the match outcome is still uncaptured.
  if (!outcome_captured)
    types.assign(std::begin(MatchOutcome::kMessageTypes), std::end(MatchOutcome::kMessageTypes));
  if (wanted.has(Kills)) types.push_back(k_EUserMsg_HeroKilled);
  if (wanted.any_of({Damage, SinnersSacrifice})) types.push_back(k_EUserMsg_Damage);
  if (wanted.has(FlexSlots)) types.push_back(k_EUserMsg_FlexSlotUnlocked);
  if (wanted.has(Abilities)) types.push_back(k_EUserMsg_ImportantAbilityUsed);
  if (wanted.has(ItemPurchases)) types.push_back(k_EUserMsg_AbilitiesChanged);
  if (wanted.has(Chat)) types.push_back(k_EUserMsg_ChatMsg);
  // MidBoss needs three message types.
  if (wanted.has(MidBoss)) {
    types.push_back(k_EUserMsg_MidBossSpawned);
    types.push_back(k_EUserMsg_BossKilled);
    types.push_back(k_EUserMsg_RejuvStatus);
  }
  if (wanted.has(StreetBrawlRounds)) types.push_back(k_EUserMsg_StreetBrawlScoring);
  return types;
}

std::vector<std::string> tracked_class_names(const WantedDatasets& wanted,
                                             std::span<const std::string> ability_class_names) {
  std::vector<std::string> names;
  // add keeps the order of first insertion and drops repeats. So when AbilityTicks adds
  // CCitadelPlayerPawn, the pawn class stays in its earlier place if it is already present.
  const auto add = [&](std::string_view name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  };
  if (wanted.any_of({StreetBrawlTicks, Rift, ActiveModifiers})) add("CCitadelGameRulesProxy");
  if (wanted.any_of({Abilities, Kills, Damage, SinnersSacrifice, MidBoss, ActiveModifiers, Urn}))
    add("CCitadelPlayerPawn");
  if (wanted.any_of({AbilityUpgrades, ItemPurchases, Chat, StatModifierEvents, ActiveModifiers}))
    add("CCitadelPlayerController");
  if (wanted.has(Objectives))
    for (std::string_view name : {"CNPC_Boss_Tier2", "CNPC_Boss_Tier3", "CNPC_BarrackBoss",
                                  "CNPC_MidBoss", "CCitadel_Destroyable_Building"})
      add(name);
  if (wanted.has(Neutrals)) add("CNPC_TrooperNeutral");
  if (wanted.has(Breakables)) add("CCitadel_BreakableProp");
  if (wanted.has(SinnersSacrifice)) {
    add("CNPC_Neutral_SinnersSacrifice");
    add("CNPC_Neutral_SinnersSacrifice_Hideout");
  }
  if (wanted.has(Urn)) add("CCitadelIdolReturnTrigger");
  if (wanted.has(Rift)) add("CCitadelItemKothSpawner");
  if (wanted.has(AbilityTicks)) {
    add("CCitadelPlayerPawn");
    for (const std::string& name : ability_class_names) add(name);
  }
  return names;
}

}  // namespace quarn
