// "Full entity replay": prepares the signon state, clones sessions from it and plays a whole
// replay with every entity decoded, through the tick loop every pass runs. Reports the calling
// thread's CPU time, MB/s, ticks/s and peak memory beyond the file's bytes, and checks that the
// replay ended with live entities so a broken run cannot look fast.
//
//   full_entity_replay REPLAY.dem     (a long replay: build/match35.dem, made as bench/long_replay.h says)

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "bench_clock.h"
#include "core/platform.h"
#include "core/playback/playback_session.h"
#include "long_replay.h"

namespace quarn {
namespace {

using bench::cpu_now;
using bench::cpu_seconds_since;

// Peak resident set in bytes (VmHWM).
uint64_t peak_resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

int run(const char* path) {
  auto file = FileBytes::read(path);
  if (!file.ok()) {
    std::fprintf(stderr, "cannot open %s\n", path);
    return 1;
  }
  const size_t size = file->bytes().size();
  const std::span<const uint8_t> buffer = file->bytes();

  auto start = cpu_now();
  PreparedPlaybackCache cache;
  auto prepared = cache.get(buffer);
  if (!prepared.ok()) {
    std::fprintf(stderr, "%s\n", prepared.error().display().c_str());
    return 1;
  }
  const double prepare_seconds = cpu_seconds_since(start);
  auto reader = open_demo(buffer);
  if (!reader.ok()) return 1;

  constexpr int kClones = 20;
  start = cpu_now();
  for (int i = 0; i < kClones; ++i) {
    auto session = session_from_prepared(*prepared, *reader);
    if (!session.ok()) return 1;
  }
  const double clone_seconds = cpu_seconds_since(start) / kClones;

  auto session = session_from_prepared(*prepared, *reader);
  if (!session.ok()) return 1;
  const auto& index = (*prepared)->stream_index;
  if (!index.post_signon_offset) {
    std::fprintf(stderr, "no post-signon commands\n");
    return 1;
  }
  auto stream = stream_at_offset(*reader, *index.post_signon_offset);
  if (!stream.ok()) return 1;

  uint64_t ticks = 0;
  uint64_t events = 0;
  start = cpu_now();
  {
    ParserState& state = session->parser_state;
    auto replayed = visit_finished_ticks<DemoParseError>(
        *session, *stream, INT32_MAX, [&]() -> Status<DemoParseError> {
          ++ticks;
          events += state.entities.events.size();
          return {};
        });
    if (!replayed.ok()) {
      std::fprintf(stderr, "%s\n", replayed.error().display().c_str());
      return 1;
    }
  }
  const double replay_seconds = cpu_seconds_since(start);
  const int64_t live = session->parser_state.entities.live_count;
  const double mb = static_cast<double>(size) / 1e6;
  const uint64_t peak = peak_resident_bytes();
  std::printf("file: %s (%.1f MB), load average %s\n", path, mb, bench::load_average().c_str());
  std::printf("prepare: %.3f s, session clone: %.3f ms\n", prepare_seconds, clone_seconds * 1e3);
  std::printf("replay: %.3f s of CPU, %.1f MB/s, %llu ticks, %.0f ticks/s\n", replay_seconds,
              mb / replay_seconds, static_cast<unsigned long long>(ticks),
              static_cast<double>(ticks) / replay_seconds);
  std::printf("peak memory beyond the file's bytes: %.1f MiB\n",
              static_cast<double>(peak > size ? peak - size : 0) / (1024.0 * 1024.0));
  std::printf("answer: %lld live entities, %llu entity events\n", static_cast<long long>(live),
              static_cast<unsigned long long>(events));
  if (live <= 0 || ticks == 0) {
    std::fprintf(stderr, "replay ended without entities\n");
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace quarn

int main(int argc, char** argv) {
  const char* replay = quarn::bench::long_replay_argument(argc, argv, "full_entity_replay REPLAY.dem");
  return replay ? quarn::run(replay) : 2;
}
