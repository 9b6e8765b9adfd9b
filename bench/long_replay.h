// The long replay a benchmark plays is its first argument. The replays in tests/data last a few
// seconds, so a whole match is made from one of them; a benchmark started without it says how.
#pragma once

#include <cstdio>

namespace quarn::bench {

inline constexpr const char* kMakeLongReplay =
    "python3 tools/stretch_replay.py tests/data/deadlock_hltv_10524.dem build/match35.dem "
    "--minutes 35";

// argv[1], or null after printing the usage and how to make the replay (`extra_steps`, when not
// empty, follows that command).
inline const char* long_replay_argument(int argc, char** argv, const char* usage,
                                        const char* extra_steps = "") {
  if (argc > 1) return argv[1];
  std::fprintf(stderr, "usage: %s\nMake a long replay first:\n  %s\n%s", usage, kMakeLongReplay,
               extra_steps);
  return nullptr;
}

}  // namespace quarn::bench
