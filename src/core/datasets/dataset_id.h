// The datasets a Demo can load, by their one-byte id. The order is fixed: ids index the per-Demo
// dataset cache, and the names are what `Demo.load` and the error texts use.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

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

inline constexpr std::array<std::string_view, kDatasetCount> kDatasetNames = {
    "abilities",  "ability_upgrades",  "ability_ticks",        "chat",
    "mid_boss",   "objectives",        "player_ticks",         "world_ticks",
    "kills",      "damage",            "flex_slots",           "item_purchases",
    "troopers",   "neutrals",          "breakables",           "sinners_sacrifice",
    "stat_modifier_events", "active_modifiers", "urn",         "rift",
    "street_brawl_ticks",   "street_brawl_rounds",
};

// Loaded at construction unless the caller declines: kills, damage, abilities.
inline constexpr std::array<DatasetId, 3> PRELOAD_DATASETS = {DatasetId::Kills, DatasetId::Damage,
                                                              DatasetId::Abilities};

inline std::string_view dataset_name(DatasetId id) { return kDatasetNames[static_cast<size_t>(id)]; }

inline constexpr size_t dataset_index(DatasetId id) { return static_cast<size_t>(id); }

// Only a street-brawl demo (game mode 4) may ask for these.
inline constexpr bool is_street_brawl_dataset(DatasetId id) {
  return id == DatasetId::StreetBrawlTicks || id == DatasetId::StreetBrawlRounds;
}

// Built by the keyframe-segmented snapshot pass, never by the event/entity loader pass.
inline constexpr bool is_snapshot_dataset(DatasetId id) {
  return id == DatasetId::PlayerTicks || id == DatasetId::WorldTicks || id == DatasetId::Troopers;
}

inline std::optional<DatasetId> dataset_by_name(std::string_view name) {
  for (size_t i = 0; i < kDatasetCount; ++i)
    if (kDatasetNames[i] == name) return static_cast<DatasetId>(i);
  return std::nullopt;
}

}  // namespace quarn
