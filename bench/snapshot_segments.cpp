// "Player ticks on segments": player_ticks of a long replay, every tick and a sparse stride,
// with 1, 2, 4 and 8 keyframe segments. Each configuration runs in a child process of its own
// so that its peak memory is its own. Reports wall time, speed-up over one segment, each
// segment's time and bytes of stream, the cost of cloning a session, and peak memory beyond the
// mapped file; checks that every configuration gives the one-segment rows, so a fast wrong
// result cannot look like progress. First, "first player_ticks": the whole pass as a fresh Demo
// runs it (the barrier pre-scan included) on 8 segments, beside one full entity replay of the
// same file on one thread, both wall time in one process, and their ratio.
//
//   snapshot_segments REPLAY.dem [EVERY]   (a long replay, made as bench/long_replay.h says; 64)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "bench_clock.h"
#include "core/playback/playback_session.h"
#include "core/snapshots/snapshot_pass.h"
#include "core/snapshots/snapshot_request.h"
#include "long_replay.h"

namespace quarn {
namespace {

using Clock = bench::WallClock;
using bench::wall_seconds_since;

uint64_t status_bytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, n, field) == 0) return std::stoull(line.substr(n)) * 1024;
  return 0;
}

// A digest of every value and null of every column (not of the padding bits of the bitmaps).
uint64_t digest(const frame::Frame& frame) {
  uint64_t h = 1469598103934665603ull;
  const auto mix = [&](const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  };
  for (const auto& named : frame.columns()) {
    const frame::Column& c = *named.column;
    const size_t width = c.type == frame::DataType::Int64 || c.type == frame::DataType::UInt64 ? 8
                         : c.type == frame::DataType::Boolean                                  ? 0
                                                                                                : 4;
    for (int64_t row = 0; row < c.length; ++row) {
      const uint8_t valid = c.is_valid(row);
      mix(&valid, 1);
      if (!valid) continue;
      if (width) {
        mix(c.values.data() + row * width, width);
      } else {
        const uint8_t bit = c.bool_value(row);
        mix(&bit, 1);
      }
    }
  }
  return h ^ static_cast<uint64_t>(frame.height());
}

struct Mapped {
  std::span<const uint8_t> bytes;
};

Mapped map_file(const char* path) {
  int fd = ::open(path, O_RDONLY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0) return {};
  void* map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return {};
  return {{static_cast<const uint8_t*>(map), static_cast<size_t>(st.st_size)}};
}

// One configuration, in a child process: prints one result line, and the per-segment lines.
struct Outcome {
  double wall = 0.0;
  uint64_t digest = 0;
};

int run_config(std::span<const uint8_t> buffer, const char* label, const TickSelection& selection,
               uint64_t segments, int report_fd) {
  PreparedPlaybackCache playback;
  BarrierTimelineCell barriers;
  SnapshotSource source{buffer, playback, barriers};
  const SnapshotDatasets wanted{true, false, false};
  const auto prepared = playback.get(buffer);
  if (!prepared.ok()) return 1;
  auto start = Clock::now();
  if (!prescan_demo(source, wanted).ok()) return 1;
  const double prescan = wall_seconds_since(start);

  const SnapshotKeys keys = resolve_snapshot_keys((*prepared)->parser_state, wanted);
  const ClassFilter tracked = snapshot_class_filter(wanted, keys.abilities);
  const SnapshotPassInputs inputs{source, tracked, selection, keys, barriers.get(), wanted, nullptr};
  const std::vector<Keyframe>& keyframes = (*prepared)->stream_index.keyframes;
  const uint64_t count = segments_for(keyframes.size(), segments);
  std::vector<TickSegment> plan =
      count < 2 ? std::vector<TickSegment>{TickSegment{}} : plan_tick_segments(keyframes, count);
  std::vector<double> segment_seconds(plan.size());
  std::vector<uint64_t> segment_bytes(plan.size());
  for (size_t i = 0; i < plan.size(); ++i) {
    const uint64_t from =
        plan[i].start_offset.value_or(*(*prepared)->stream_index.post_signon_offset);
    const uint64_t to = i + 1 < plan.size() ? *plan[i + 1].start_offset : buffer.size();
    segment_bytes[i] = to - from;
  }

  const uint64_t rss_before = status_bytes("VmRSS:");
  start = Clock::now();
  auto segments_done = run_segment_workers<SegmentFrames>(
      plan.size(),
      [&](size_t i) {
        const auto began = Clock::now();
        auto frames = snapshot_segment_worker(inputs, plan[i]);
        segment_seconds[i] = wall_seconds_since(began);
        return frames;
      },
      "snapshot segment");
  if (!segments_done.ok()) {
    std::fprintf(stderr, "%s\n", segments_done.error().display().c_str());
    return 1;
  }
  const auto combine_start = Clock::now();
  auto combined = combine_snapshot_frames(std::move(*segments_done));
  const double combine = wall_seconds_since(combine_start);
  const double wall = wall_seconds_since(start);
  if (!combined.ok()) return 1;
  const frame::Frame& players = *combined->player_ticks;
  const uint64_t peak = status_bytes("VmHWM:");
  std::printf("%s segments=%zu wall=%.3f (combine %.3f) prescan=%.3f rows=%lld digest=%016llx "
              "peak_mib=%.1f pass_growth_mib=%.1f\n",
              label, plan.size(), wall, combine, prescan, static_cast<long long>(players.height()),
              static_cast<unsigned long long>(digest(players)),
              static_cast<double>(peak > buffer.size() ? peak - buffer.size() : 0) / 1048576.0,
              static_cast<double>(peak > rss_before ? peak - rss_before : 0) / 1048576.0);
  const Outcome outcome{wall, digest(players)};
  if (::write(report_fd, &outcome, sizeof outcome) != sizeof outcome) return 1;
  for (size_t i = 0; i < plan.size(); ++i)
    std::printf("  segment %zu: %.3f s, %.1f MB\n", i, segment_seconds[i],
                static_cast<double>(segment_bytes[i]) / 1e6);
  return 0;
}

// Every command applied with every class decoded, through the tick loop of the passes; wall time.
double full_entity_replay(std::span<const uint8_t> buffer, const std::shared_ptr<const PreparedPlayback>& prepared) {
  const DemoReader reader = open_demo(buffer).value();
  PlaybackSession session = session_from_prepared(prepared, reader).value();
  const auto start = Clock::now();
  CommandStream stream = stream_at_offset(reader, *prepared->stream_index.post_signon_offset).value();
  uint64_t ticks = 0;
  const auto replayed = visit_finished_ticks<DemoParseError>(
      session, stream, INT32_MAX, [&]() -> Status<DemoParseError> {
        ++ticks;
        return {};
      });
  const double seconds = wall_seconds_since(start);
  return replayed.ok() && ticks > 0 && session.parser_state.entities.live_count > 0 ? seconds : -1;
}

// player_ticks of every tick in a fresh Demo (its playback prepared, no barrier timelines yet) on
// 8 segments, then one full entity replay; the best of three of each.
int first_player_ticks(std::span<const uint8_t> buffer) {
  constexpr uint64_t kSegments = 8;
  double pass = 0, prescan = 0, replay = 0;
  int64_t rows = 0;
  for (int round = 0; round < 3; ++round) {
    PreparedPlaybackCache playback;
    const auto prepared = playback.get(buffer);
    if (!prepared.ok()) return 1;
    {
      BarrierTimelineCell barriers;
      SnapshotSource source{buffer, playback, barriers};
      const auto start = Clock::now();
      auto frames = run_snapshot_pass(source, {true, false, false}, ALL_TICKS, kSegments);
      const double seconds = wall_seconds_since(start);
      if (!frames.ok() || !frames->player_ticks) return 1;
      rows = frames->player_ticks->height();
      pass = round == 0 ? seconds : std::min(pass, seconds);
    }
    {
      BarrierTimelineCell barriers;
      SnapshotSource source{buffer, playback, barriers};
      const auto start = Clock::now();
      if (!prescan_demo(source, {true, false, false}).ok()) return 1;
      const double seconds = wall_seconds_since(start);
      prescan = round == 0 ? seconds : std::min(prescan, seconds);
    }
    const double seconds = full_entity_replay(buffer, *prepared);
    if (seconds < 0) return 1;
    replay = round == 0 ? seconds : std::min(replay, seconds);
  }
  std::printf("first player_ticks, fresh Demo, %llu segments: %.3f s (the pre-scan alone %.3f s), "
              "%lld rows; full entity replay %.3f s; first player_ticks / replay: %.2f\n",
              static_cast<unsigned long long>(kSegments), pass, prescan,
              static_cast<long long>(rows), replay, pass / replay);
  return 0;
}

int run(const char* path, int32_t every) {
  const Mapped file = map_file(path);
  if (file.bytes.empty()) {
    std::fprintf(stderr, "cannot open %s\n", path);
    return 1;
  }
  {
    PreparedPlaybackCache playback;
    auto prepared = playback.get(file.bytes);
    if (!prepared.ok()) return 1;
    auto reader = open_demo(file.bytes);
    constexpr int kClones = 20;
    const auto start = Clock::now();
    for (int i = 0; i < kClones; ++i)
      if (!session_from_prepared(*prepared, *reader).ok()) return 1;
    std::printf("file: %s (%.1f MB), %zu keyframes, %u cores, session clone %.3f ms\n", path,
                static_cast<double>(file.bytes.size()) / 1e6,
                (*prepared)->stream_index.keyframes.size(), std::thread::hardware_concurrency(),
                wall_seconds_since(start) / kClones * 1e3);
    std::printf("load average at start: %s\n", bench::load_average().c_str());
  }
  std::fflush(stdout);
  if (first_player_ticks(file.bytes) != 0) return 1;
  PreparedPlaybackCache playback;
  const auto ticks = playback_ticks(playback, file.bytes);
  if (!ticks.ok()) return 1;
  TickSelection sparse{SelectionKind::Set, INT32_MIN, INT32_MAX, stride_ticks(*ticks, every)};
  const struct {
    const char* label;
    const TickSelection* selection;
  } workloads[] = {{"every tick", &ALL_TICKS}, {"sparse", &sparse}};
  for (const auto& workload : workloads) {
    Outcome single;
    for (uint64_t segments : {1, 2, 4, 8}) {
      std::fflush(stdout);
      int fds[2];
      if (::pipe(fds) != 0) return 1;
      const pid_t child = fork();
      if (child == 0) {
        ::close(fds[0]);
        const int code = run_config(file.bytes, workload.label, *workload.selection, segments, fds[1]);
        std::fflush(stdout);
        _exit(code);
      }
      ::close(fds[1]);
      Outcome outcome;
      const bool reported = ::read(fds[0], &outcome, sizeof outcome) == sizeof outcome;
      ::close(fds[0]);
      int status = 0;
      waitpid(child, &status, 0);
      if (!reported || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
      if (segments == 1) single = outcome;
      std::printf("  speed-up over one segment: %.2fx\n", single.wall / outcome.wall);
      if (outcome.digest != single.digest) {
        std::fprintf(stderr, "%s with %llu segments differs from one segment\n", workload.label,
                     static_cast<unsigned long long>(segments));
        return 1;
      }
    }
  }
  return 0;
}

}  // namespace
}  // namespace quarn

int main(int argc, char** argv) {
  const char* replay = quarn::bench::long_replay_argument(argc, argv, "snapshot_segments REPLAY.dem [EVERY]");
  return replay ? quarn::run(replay, argc > 2 ? std::atoi(argv[2]) : 64) : 2;
}
