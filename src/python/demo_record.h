// The record behind a Python `Demo`: the file's bytes, the header facts and the lazily filled
// match facts and caches. Owned by the Python object; released with it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/datasets/dataset_table.h"
#include "core/frame/frame.h"
#include "core/match/match_outcome.h"
#include "core/platform.h"
#include "core/playback/prepared_playback.h"
#include "core/snapshots/barrier_timelines.h"
#include "core/summary/summary_frames.h"

namespace quarn::py {

// What every pass borrows: the bytes of the whole file as opened, the prepared playback,
// decoded once and then shared by every pass, and the players' barrier timelines, built by the
// first snapshot pass that needs them (both cells synchronise themselves).
struct DemoSource {
  FileMapping mapping;
  mutable PreparedPlaybackCache playback;
  mutable BarrierTimelineCell barriers;
};

struct DemoRecord {
  std::optional<uint64_t> match_id;
  DemoSource source;
  std::string path;  // exactly as passed to the constructor
  std::string map_name;
  std::optional<std::vector<int32_t>> paused_ticks;
  std::array<std::optional<frame::Frame>, kDatasetCount> dataset_cache;
  std::optional<frame::Frame> players_frame;
  std::optional<summary::SummaryFrames> summary_cache;  // filled once, by a successful summary()
  int64_t game_mode = 0;
  // Filled once, by the outcome scan or by the first loader pass that reads the messages.
  std::optional<MatchOutcome> outcome;
  std::optional<float> match_clock_at_game_over;
  bool match_clock_read = false;
  int32_t build = 0;
  int32_t total_ticks = 0;
  float total_seconds = 0.0f;
  int32_t tick_rate = 0;
};

}  // namespace quarn::py
