// The core of `Demo._calculate_ability_stats`: checks the request in its documented order, reads
// the catalog, replays the demo once to the last requested tick, checks that every requested
// ability was reported and writes the JSON document. Runs entirely without the interpreter lock.
// A stop asked through `interrupt` ends the replay with the interrupted demo error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/catalog/core_error.h"
#include "core/stat_replay/stat_replay.h"

namespace quarn {

struct AbilityStatArguments {
  std::filesystem::path directory;
  std::vector<int32_t> ticks;
  std::vector<std::string> stats;
  std::string mode = "current";
  std::optional<std::vector<uint64_t>> steam_ids;
  std::optional<std::vector<uint32_t>> abilities;
  bool include_items = false;
  bool explain = false;
  bool strict = true;
};

CoreResult<std::string> calculate_ability_stats(const ReplaySource& demo,
                                                AbilityStatArguments arguments,
                                                PassInterrupt* interrupt = nullptr);

}  // namespace quarn
