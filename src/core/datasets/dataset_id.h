// The datasets a Demo can load, by their one-byte id, and a set of them. Ids index the per-Demo
// dataset cache; everything else about a dataset (its name, its pass, its collector) stands in
// its row of the dataset table (dataset_table.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>

namespace quarn {

enum class DatasetId : uint8_t {
  Abilities = 0,
  AbilityUpgrades = 1,
  AbilityTicks = 2,
  Chat = 3,
  MidBoss = 4,
  Objectives = 5,
  PlayerTicks = 6,
  WorldTicks = 7,
  Kills = 8,
  Damage = 9,
  FlexSlots = 10,
  ItemPurchases = 11,
  Troopers = 12,
  Neutrals = 13,
  Breakables = 14,
  SinnersSacrifice = 15,
  StatModifierEvents = 16,
  ActiveModifiers = 17,
  Urn = 18,
  Rift = 19,
  StreetBrawlTicks = 20,
  StreetBrawlRounds = 21,
};

inline constexpr size_t kDatasetCount = 22;

inline constexpr size_t dataset_index(DatasetId id) { return static_cast<size_t>(id); }

// Loaded at construction unless the caller declines: kills, damage, abilities.
inline constexpr std::array<DatasetId, 3> PRELOAD_DATASETS = {DatasetId::Kills, DatasetId::Damage,
                                                              DatasetId::Abilities};

// One flag per dataset: the datasets one load builds.
class WantedDatasets {
 public:
  bool has(DatasetId id) const { return flags_[dataset_index(id)]; }
  void set(DatasetId id, bool wanted = true) { flags_[dataset_index(id)] = wanted; }
  bool any() const { return std::find(flags_.begin(), flags_.end(), true) != flags_.end(); }
  bool any_of(std::initializer_list<DatasetId> ids) const {
    return std::any_of(ids.begin(), ids.end(), [&](DatasetId id) { return has(id); });
  }

 private:
  std::array<bool, kDatasetCount> flags_{};
};

}  // namespace quarn
