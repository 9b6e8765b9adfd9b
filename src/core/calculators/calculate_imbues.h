// The core of `Demo._imbues` and `Demo._imbue_frames`: reads the catalog, checks the ticks against
// the demo, replays it once to the last requested tick and writes the bindings and effects, as
// the replay produces them, into the imbue document or into their two frames. Runs entirely
// without the interpreter lock. A stop asked through `interrupt` ends the replay with the
// interrupted demo error.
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

struct ImbueArguments {
  std::filesystem::path directory;
  std::vector<int32_t> ticks;
  std::optional<IdList<uint64_t>> steam_ids;
};

CoreResult<std::string> calculate_imbues(const ReplaySource& demo, ImbueArguments arguments,
                                         PassInterrupt* interrupt = nullptr);

// The same rows as frames: bindings first, then effects. No ticks give both frames with no row,
// without reading the catalog or the replay.
CoreResult<AnswerFrames> imbue_frames(const ReplaySource& demo, ImbueArguments arguments,
                                      PassInterrupt* interrupt = nullptr);

}  // namespace quarn
