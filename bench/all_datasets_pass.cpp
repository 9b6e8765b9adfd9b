// "All datasets in one pass": a Demo's load of every event and entity dataset, against the "full
// entity replay" of the same file (every class decoded, nothing collected) and the preload
// (kills, damage, abilities). Each load runs in a freshly opened session, as a new Demo would.
// Reports each time and the ratios, and checks that the load produced rows so a broken run
// cannot look fast.
//
//   all_datasets_pass REPLAY.dem     (a long replay: build/match35.dem, made as bench/long_replay.h says)

#include <cstdio>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "core/platform.h"
#include "core/playback/playback_session.h"
#include "core/session/dataset_loader.h"
#include "long_replay.h"

namespace quarn {
namespace {

// The thread's CPU time: the passes run on one thread, and a busy machine must not inflate them.
double cpu_now() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double seconds_since(double start) { return cpu_now() - start; }

struct Replay {
  std::span<const uint8_t> buffer;
  std::shared_ptr<const PreparedPlayback> prepared;
  DemoReader reader;
};

// Every command applied with every class decoded; the answer is the number of visited ticks.
double full_entity_replay(const Replay& replay, uint64_t& ticks) {
  PlaybackSession session = session_from_prepared(replay.prepared, replay.reader).value();
  const auto start = cpu_now();
  CommandStream stream =
      stream_at_offset(replay.reader, *replay.prepared->stream_index.post_signon_offset).value();
  const auto replayed = visit_finished_ticks<DemoParseError>(
      session, stream, INT32_MAX, [&]() -> Status<DemoParseError> {
        ++ticks;
        return {};
      });
  return replayed.ok() ? seconds_since(start) : -1;
}

// One load of the datasets into a fresh session; the answer is the total of their rows.
double session_load(const char* path, std::span<const DatasetId> ids, int64_t& rows) {
  auto session = open_demo_session(path);
  if (!session.ok()) return -1;
  HostInputs inputs;
  inputs.modifier_value_types =
      parse_modifier_value_types(R"({"modifier_value_types":{"7":"MODIFIER_VALUE_TECH_POWER"}})")
          .value();
  const auto start = cpu_now();
  if (!ensure_datasets_loaded(**session, ids, std::move(inputs)).ok()) return -1;
  const double seconds = seconds_since(start);
  for (DatasetId id : ids) rows += (*session)->datasets[dataset_index(id)]->height();
  return seconds;
}

int run(const char* path) {
  auto file = FileBytes::read(path);
  if (!file.ok()) {
    std::fprintf(stderr, "cannot open %s\n", path);
    return 1;
  }
  const size_t size = file->bytes().size();
  Replay replay;
  replay.buffer = file->bytes();
  PreparedPlaybackCache cache;
  auto prepared = cache.get(replay.buffer);
  if (!prepared.ok() || !(*prepared)->stream_index.post_signon_offset) return 1;
  replay.prepared = *prepared;
  replay.reader = open_demo(replay.buffer).value();

  std::vector<DatasetId> everything;
  for (DatasetId id : frame_order())
    if (!is_street_brawl_dataset(id)) everything.push_back(id);

  uint64_t ticks = 0;
  int64_t all_rows = 0, preload_rows = 0;
  const double entity = full_entity_replay(replay, ticks);
  const double preload_pass = session_load(path, PRELOAD_DATASETS, preload_rows);
  const double all = session_load(path, everything, all_rows);
  if (entity < 0 || all < 0 || preload_pass < 0 || ticks == 0 || all_rows == 0) {
    std::fprintf(stderr, "a pass failed or produced nothing\n");
    return 1;
  }
  std::printf("file: %s (%.1f MB), %llu ticks\n", path, static_cast<double>(size) / 1e6,
              static_cast<unsigned long long>(ticks));
  std::printf("full entity replay: %.3f s\n", entity);
  std::printf("preload pass (kills, damage, abilities): %.3f s, %lld rows\n", preload_pass,
              static_cast<long long>(preload_rows));
  std::printf("all event and entity datasets in one pass: %.3f s, %lld rows\n", all,
              static_cast<long long>(all_rows));
  std::printf("all / full entity replay: %.2f, all / preload: %.2f\n", all / entity,
              all / preload_pass);
  return 0;
}

}  // namespace
}  // namespace quarn

int main(int argc, char** argv) {
  const char* replay = quarn::bench::long_replay_argument(argc, argv, "all_datasets_pass REPLAY.dem");
  return replay ? quarn::run(replay) : 2;
}
