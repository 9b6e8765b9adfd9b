// The core of `Demo._calculate_hero_stats` and `Demo._hero_stat_frames`: checks the request in its
// documented order, reads the catalog, replays the demo once to the last requested tick and
// writes the rows of each requested tick, as the replay produces them, into the JSON document or
// into the frames of the values and the contributions. Runs entirely without the interpreter
// lock. A stop asked through `interrupt` ends the replay with the interrupted demo error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/calculators/stat_answer.h"
#include "core/catalog/core_error.h"
#include "core/id_list.h"
#include "core/stat_replay/stat_replay.h"

namespace quarn {

struct HeroStatArguments {
  std::filesystem::path directory;
  std::vector<int32_t> ticks;
  std::vector<std::string> stats;
  std::string mode = "current";
  std::optional<IdList<uint64_t>> steam_ids;
  std::optional<IdList<int64_t>> heroes;
  bool explain = false;
  bool strict = true;
};

CoreResult<std::string> calculate_hero_stats(const ReplaySource& demo, HeroStatArguments arguments,
                                             PassInterrupt* interrupt = nullptr);

// The same rows as frames: values first, then contributions (empty without `explain`). No ticks
// or no stats give both frames with no row, without reading the catalog or the replay.
CoreResult<AnswerFrames> hero_stat_frames(const ReplaySource& demo, HeroStatArguments arguments,
                                          PassInterrupt* interrupt = nullptr);

}  // namespace quarn
