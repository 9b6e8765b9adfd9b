// The datasets made from user messages alone, beside kills and damage: abilities, chat,
// flex_slots and item_purchases (one row per ImportantAbilityUsed, ChatMsg, FlexSlotUnlocked and
// AbilitiesChanged message); mid_boss and street_brawl_rounds have their own files. A body that
// does not decode gives no row and no error.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "core/datasets/dataset_collector.h"

namespace quarn {

inline constexpr uint32_t INVALID_ENTITY_HANDLE = 0xFFFFFF;
inline constexpr uint32_t ENTITY_INDEX_MASK = 0x3FFF;
inline constexpr uint32_t LEVELED_UP_MIN_BUILD = 6711;

// The game build named by the last "citadel_v<digits>" piece of a game directory.
std::optional<uint32_t> game_build_of_directory(std::string_view directory);

// "purchased", "upgraded", "sold", "swapped", "leveled_up", "failure" or "unknown". Whether code
// 4 is a level-up depends on the game build: the one the game directory names, else the file
// header's build number (real recordings' directories name none).
std::string_view item_change_name(std::optional<int32_t> change,
                                  const std::optional<std::string>& game_directory,
                                  std::optional<int32_t> header_build = std::nullopt);

// The non-zero U64 m_steamID of the controller of a player slot.
std::optional<uint64_t> controller_steam_id(std::optional<int32_t> player_slot,
                                            const EntityTable& entities,
                                            std::optional<FieldKey> steam_key);

std::unique_ptr<DatasetCollector> make_message_event_collector(const WantedDatasets& wanted);

}  // namespace quarn
