// "Preload pass": kills, damage and abilities loaded together, as a new Demo preloads them, in
// one filtered pass over a long replay with user messages spread through it, then their frames
// exported through the Arrow C data interface (what the hand-over to Polars costs on this side).
// Reports the load and the export separately, and checks the row counts against those the
// splicer printed.
//
//   python3 tools/stretch_replay.py tests/data/deadlock_hltv_10524.dem build/match35.dem --minutes 35
//   python3 bench/splice_events.py build/match35.dem build/match35_events.dem      (prints D K A)
//   preload_pass build/match35_events.dem D K A

#include <cstdio>
#include <ctime>
#include <cstdlib>

#include "core/frame/arrow_export.h"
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

int run(const char* path, int64_t damage_rows, int64_t kill_rows, int64_t ability_rows) {
  auto opened = open_demo_session(path);  // prepares the playback, before preloading
  if (!opened.ok()) {
    std::fprintf(stderr, "cannot open %s\n", path);
    return 1;
  }
  DemoSession& session = **opened;
  const size_t size = session.buffer().size();

  const auto start = cpu_now();
  auto loaded = ensure_datasets_loaded(session, PRELOAD_DATASETS);
  if (!loaded.ok()) return 1;
  const double load_seconds = seconds_since(start);

  const auto frames_start = cpu_now();
  int64_t rows[3] = {};
  int i = 0;
  for (DatasetId id : {DatasetId::Kills, DatasetId::Damage, DatasetId::Abilities}) {
    const frame::Frame& frame = *session.datasets[dataset_index(id)];
    for (const frame::NamedColumn& column : frame.columns()) {
      ArrowSchema schema;
      ArrowArray array;
      frame::export_column(column.column, column.name, &schema, &array);
      array.release(&array);
      schema.release(&schema);
    }
    rows[i++] = frame.height();
  }
  const double frame_seconds = seconds_since(frames_start);
  const double total = load_seconds + frame_seconds;

  std::printf("file: %s (%.1f MB)\n", path, static_cast<double>(size) / 1e6);
  std::printf("load: %.3f s, frames exported: %.4f s (%.1f%% of %.3f s)\n", load_seconds,
              frame_seconds, 100.0 * frame_seconds / total, total);
  std::printf("answer: %lld kills, %lld damage, %lld abilities\n", static_cast<long long>(rows[0]),
              static_cast<long long>(rows[1]), static_cast<long long>(rows[2]));
  if ((damage_rows >= 0 && rows[1] < damage_rows) || (kill_rows >= 0 && rows[0] != kill_rows) ||
      (ability_rows >= 0 && rows[2] != ability_rows)) {
    std::fprintf(stderr, "row counts differ from the spliced messages\n");
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace quarn

int main(int argc, char** argv) {
  const auto count = [&](int i) { return argc > i ? std::atoll(argv[i]) : -1; };
  const char* replay = quarn::bench::long_replay_argument(
      argc, argv, "preload_pass REPLAY.dem [DAMAGE KILLS ABILITIES]",
      "then spread user messages through it (prints the three counts):\n"
      "  python3 bench/splice_events.py build/match35.dem build/match35_events.dem\n");
  return replay ? quarn::run(replay, count(2), count(3), count(4)) : 2;
}
