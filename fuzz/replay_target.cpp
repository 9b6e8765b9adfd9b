// A replay as a Demo reads it: the file checks, the header and file info, the prepared playback,
// then every dataset collector in one loader pass, every snapshot dataset in one snapshot pass
// on the calling thread, and the post-match summary. Errors are expected and dropped; only a crash, a sanitizer report, a
// hang or an unbounded allocation is a finding.
#include "fuzz_targets.h"

#include <string>
#include <vector>

#include "core/catalog/modifier_value_types.h"
#include "core/datasets/ability_datasets.h"
#include "core/datasets/dataset_table.h"
#include "core/datasets/loader_pass.h"
#include "core/demo/file_info.h"
#include "core/playback/playback_session.h"
#include "core/snapshots/snapshot_pass.h"
#include "core/summary/summary_builder.h"

namespace quarn::fuzz {

namespace {

void load_every_dataset(std::span<const uint8_t> data, PreparedPlaybackCache& cache) {
  auto prepared = cache.get(data);
  if (!prepared.ok()) return;
  auto reader = open_demo(data);
  if (!reader.ok()) return;
  auto session = session_from_prepared(*prepared, *reader);
  if (!session.ok()) return;

  WantedDatasets wanted;
  for (DatasetId id : frame_order()) wanted.set(id);
  LoaderInputs inputs;
  inputs.total_ticks = 1000;
  inputs.modifier_value_types =
      parse_modifier_value_types(R"({"modifier_value_types":{"7":"MODIFIER_VALUE_TECH_POWER"}})")
          .value();
  inputs.breakable_names = {{1, "crate"}};
  if (auto header = read_file_header(data); header.ok()) {
    inputs.game_directory = header->game_directory;
    inputs.header_build = header->build_num;
  }
  const std::vector<std::string> tracked =
      tracked_class_names(wanted, ability_class_names((*prepared)->parser_state.serializers));
  LoaderPass pass(wanted, std::move(inputs), true);
  if (!run_loader_pass(*session, pass, tracked, user_message_filter(wanted, false)).ok()) return;
  if (pass.finish()) return;
  for (DatasetId id : frame_order())
    if (wanted.has(id)) (void)pass.build_frame(id);
}

}  // namespace

void run_replay_input(std::span<const uint8_t> data) {
  if (!check_demo_file(data).ok()) return;
  (void)read_file_header(data);
  (void)read_file_info(data);
  PreparedPlaybackCache cache;
  load_every_dataset(data, cache);
  BarrierTimelineCell barriers;
  SnapshotSource source{data, cache, barriers};
  (void)run_snapshot_pass(source, SnapshotDatasets{true, true, true}, ALL_TICKS, 1, nullptr);
  (void)summary::build_summary_frames(data, summary::AccountSteamIds{});
}

}  // namespace quarn::fuzz
