// One opened replay and everything a Demo learns of it: the file's bytes, the facts of its
// header, the prepared playback that every pass clones, the dataset cache, the match outcome, the
// match clock, the roster and the post-match summary. The Python `Demo` owns one; benchmarks and
// tools open their own. Nothing here calls into Python: what only the host package knows (the
// breakable names, the catalog's modifier value types) is handed in by the caller.
//
// The session's operations live beside it, one concept a file: dataset_loader.h (the datasets),
// match_facts.h (outcome, roster, summary), match_clock.h (tick and clock conversions) and
// tick_snapshots.h (snapshots and positions at chosen ticks).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/datasets/dataset_id.h"
#include "core/frame/frame.h"
#include "core/match/match_outcome.h"
#include "core/platform.h"
#include "core/playback/prepared_playback.h"
#include "core/session/session_error.h"
#include "core/snapshots/barrier_timelines.h"
#include "core/stat_replay/stat_replay.h"
#include "core/summary/summary_frames.h"

namespace quarn {

// What every request needs to know of the recording, read once when the session opens.
struct HeaderFacts {
  int32_t build = 0;          // build_num of the file header
  std::string map_name;       // map_name of the file header
  int32_t total_ticks = 0;    // playback_ticks of the file info
  float total_seconds = 0.0f;  // playback_time of the file info
  int32_t tick_rate = 0;      // ticks per second, 0 without a positive playback time
  std::optional<uint64_t> match_id;  // the game rules' at tick 1
  int64_t game_mode = 0;             // the game rules' at tick 1; 0 when it cannot be read
};

// What the clock conversions keep once they have read it.
struct MatchClock {
  std::optional<std::vector<int32_t>> paused_ticks;  // from world_ticks
  bool read_at_game_over = false;
  std::optional<float> at_game_over;  // m_pGameRules.m_flMatchClockAtLastUpdate there
};

struct DemoSession {
  std::string path;  // exactly as the caller gave it
  FileBytes bytes;
  HeaderFacts facts;
  // Prepared once, then shared by every pass; both cells synchronise themselves, so passes on
  // worker threads may fill them while the session is only read.
  mutable PreparedPlaybackCache playback;
  mutable BarrierTimelineCell barriers;
  // Each filled at most once, by the functions beside the session.
  std::array<std::optional<frame::Frame>, kDatasetCount> datasets;  // dataset_loader.h
  std::optional<MatchOutcome> outcome;  // the outcome scan or the first event pass
  MatchClock clock;
  std::optional<frame::Frame> players;
  std::optional<summary::SummaryFrames> summary;

  std::span<const uint8_t> buffer() const { return bytes.bytes(); }
  ReplaySource replay_source() const { return {playback, buffer()}; }
};

// Reads the whole file and checks it, then its header facts: the file header, the file info and
// the game rules at tick 1, whose playback prepares the signon state for every later pass. A stop
// asked through `interrupt` ends the reading of the file. What cannot be read, a folder and what
// is not a regular file among it, is an OS error naming the path.
SessionResult<std::unique_ptr<DemoSession>> open_demo_session(std::string path,
                                                              PassInterrupt* interrupt = nullptr);

// The length and magic of the session's bytes, as opening checked them.
Status<SessionError> verify_demo_bytes(const DemoSession& session);

// "Demo(path=\"CANONICAL PATH\", ticks=N)": the path resolved by the file system, or as given
// when it no longer resolves.
std::string session_text(const DemoSession& session);

}  // namespace quarn
