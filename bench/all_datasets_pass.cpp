// "All datasets in one pass": the loader pass with every event and entity dataset wanted, against
// the "full entity replay" of the same file (every class decoded, nothing collected) and the
// preload pass (kills, damage, abilities). Reports each time and the ratios, and checks that the
// pass produced rows so a broken run cannot look fast.
//
//   all_datasets_pass [REPLAY.dem]     (default /tmp/match35.dem, made by stretch_demo.py)

#include <cstdio>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "core/datasets/ability_datasets.h"
#include "core/datasets/loader_pass.h"
#include "core/platform.h"
#include "core/playback/playback_session.h"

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
  PlaybackWalk walk(session,
                    stream_at_offset(replay.reader, *replay.prepared->stream_index.post_signon_offset)
                        .value());
  const auto count = [&](const PlaybackSession&) { ++ticks; };
  for (;;) {
    auto more = walk.next(count);
    if (!more.ok() || !*more) break;
  }
  walk.finish(count);
  return seconds_since(start);
}

// One loader pass for the wanted datasets; the answer is the total of their rows.
double loader_pass(const Replay& replay, const WantedDatasets& wanted, int64_t& rows) {
  LoaderInputs inputs;
  inputs.modifier_value_types =
      parse_modifier_value_types(R"({"modifier_value_types":{"7":"MODIFIER_VALUE_TECH_POWER"}})")
          .value();
  const std::vector<std::string> abilities =
      wanted.has(DatasetId::AbilityTicks)
          ? ability_class_names(replay.prepared->parser_state.serializers)
          : std::vector<std::string>{};
  const auto start = cpu_now();
  PlaybackSession session = session_from_prepared(replay.prepared, replay.reader).value();
  LoaderPass pass(wanted, std::move(inputs), true);
  const auto status = run_loader_pass(session, pass, tracked_class_names(wanted, abilities),
                                      user_message_filter(wanted, false));
  if (!status.ok()) {
    std::fprintf(stderr, "%s\n", status.error().display().c_str());
    return -1;
  }
  if (pass.finish()) return -1;
  for (DatasetId id : frame_order())
    if (wanted.has(id)) {
      auto frame = pass.build_frame(id);
      if (!frame.ok()) return -1;
      rows += frame->height();
    }
  return seconds_since(start);
}

int run(const char* path) {
  auto file = FileMapping::open(path);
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

  WantedDatasets everything;
  for (DatasetId id : frame_order())
    if (id != DatasetId::StreetBrawlTicks && id != DatasetId::StreetBrawlRounds) everything.set(id);
  WantedDatasets preload;
  for (DatasetId id : PRELOAD_DATASETS) preload.set(id);

  uint64_t ticks = 0;
  int64_t all_rows = 0, preload_rows = 0;
  const double entity = full_entity_replay(replay, ticks);
  const double preload_pass = loader_pass(replay, preload, preload_rows);
  const double all = loader_pass(replay, everything, all_rows);
  if (all < 0 || preload_pass < 0 || ticks == 0 || all_rows == 0) {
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

int main(int argc, char** argv) { return quarn::run(argc > 1 ? argv[1] : "/tmp/match35.dem"); }
