// The kills and damage datasets, from the HeroKilled and Damage user messages. Kill rows resolve
// their hero ids after the pass, from the pawn-to-hero map as the pass left it; damage rows
// resolve theirs from the live pawns at the message's tick.
#pragma once

#include <memory>

#include "core/datasets/dataset_collector.h"

namespace quarn {

inline constexpr int32_t MELEE_CITADEL_TYPE = 3;
inline constexpr uint64_t HEAVY_MELEE_FLAG = uint64_t{1} << 33;
inline constexpr uint64_t LIGHT_MELEE_FLAG = uint64_t{1} << 34;

// "light", "heavy", "other", or null for an attack that is not melee.
std::optional<std::string_view> melee_type_of(std::optional<int32_t> citadel_type,
                                              std::optional<uint64_t> flags);

// The hero id of the player pawn now at `index`; 0 when there is none or it carries no integer.
int64_t pawn_hero_id_at(std::optional<int32_t> index, const EntityTable& entities,
                        std::optional<FieldKey> pawn_hero_key);

std::unique_ptr<DatasetCollector> make_kill_damage_collector(const WantedDatasets& wanted);

}  // namespace quarn
