// Names of inner packet message types, as the passes see them: the game's user messages
// (300 to 373), the ten base game events (450 to 466) and the engine's user messages (101 to
// 200). Fixed tables; a number a table does not know has no name there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quarn {

inline constexpr uint32_t kCitadelUserMessageFirst = 300;
inline constexpr uint32_t kBaseUserMessageFirst = 101;

// Index into the game's user-message table when it knows the number.
std::optional<size_t> citadel_user_message_slot(int64_t number);
// The name of a number the table knows, else nullptr.
const char* citadel_user_message_name(int64_t number);

std::optional<size_t> base_user_message_slot(int64_t number);
const char* base_user_message_name(int64_t number);

// The name of a base game event (450 to 466), else nullptr.
const char* base_game_event_name(int64_t number);

// The naming rule for a bare inner message type: the game's user messages, then the base game
// events, then the engine's user messages; nullptr when none applies.
const char* packet_message_name(uint32_t type);

// The name of a wrapped user message: the game's table, else "UserMessage_" and the number.
std::string user_message_name(int32_t type);

}  // namespace quarn
