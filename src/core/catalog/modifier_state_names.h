// The short names of the modifier states (bit numbers of a pawn's state masks), read from
// modifiers.json's `modifier_states` for one player-state query.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/catalog/query_error.h"
#include "demo_format/flat_map.h"

namespace quarn {

// State number to its name without "MODIFIER_STATE_"; each name is allocated once and shared
// by every decoded mask that names it.
using ModifierStateNames = FlatMap<uint32_t, std::shared_ptr<const std::string>>;

// A stop asked through `interrupt` ends the reading and parsing of the file.
QueryResult<ModifierStateNames> load_modifier_state_names(const std::filesystem::path& directory,
                                                          PassInterrupt* interrupt = nullptr);

// The same from modifiers.json's text already in memory; its errors name `file` when given.
QueryResult<ModifierStateNames> parse_modifier_state_names(std::string_view text,
                                                           PassInterrupt* interrupt = nullptr,
                                                           const std::filesystem::path& file = {});

}  // namespace quarn
