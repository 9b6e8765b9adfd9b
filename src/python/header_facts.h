// The facts of a demo's file header and file info that construction needs, read from the mapped
// bytes. Failures arrive already decided as the Python exception to raise.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "demo_format/result.h"
#include "python/demo_record.h"
#include "python/exceptions.h"

namespace quarn::py {

struct HeaderFacts {
  std::optional<int32_t> build_num;
  std::optional<std::string> map_name;
};

struct InfoFacts {
  std::optional<int32_t> playback_ticks;
  std::optional<float> playback_time;
};

// The first DEM_FileHeader of the stream.
Result<HeaderFacts, PyError> read_header_facts(std::span<const uint8_t> demo);
// The DEM_FileInfo at the offset the 16-byte header gives.
Result<InfoFacts, PyError> read_info_facts(std::span<const uint8_t> demo);

// The game rules at tick 1: match id and game mode. Absent and 0 when they cannot be read.
// Opening the playback prepares the Demo's prepared playback.
struct GameRulesFacts {
  std::optional<uint64_t> match_id;
  int64_t game_mode = 0;
};
Result<GameRulesFacts, PyError> read_game_rules_facts(const DemoSource& source);

}  // namespace quarn::py
