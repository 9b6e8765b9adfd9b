// The fuzz targets outside the fuzzer: every saved case of fuzz/regressions (each an input that
// once crashed, hung or leaked) and the real replays go through the same entry points that
// libFuzzer drives, in the normal and the sanitizer builds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "fuzz_targets.h"
#include "test_paths.h"

namespace quarn {
namespace {

using Target = void (*)(std::span<const uint8_t>);

void run_saved_cases(const char* target, Target run) {
  const auto folder = std::filesystem::path(QUARN_SOURCE_DIR) / "fuzz" / "regressions" / target;
  if (!std::filesystem::exists(folder)) return;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().string());
    const std::vector<uint8_t> input = testing::read_file(entry.path().string());
    run(input);
  }
}

TEST(FuzzTargets, SavedCasesRunToTheirEnd) {
  run_saved_cases("replay", &fuzz::run_replay_input);
  run_saved_cases("message", &fuzz::run_message_input);
  run_saved_cases("catalog", &fuzz::run_catalog_input);
}

TEST(FuzzTargets, RealInputsRunThroughEveryTarget) {
  for (const char* name : {"deadlock_hltv_10423.dem", "deadlock_hltv_10524.dem"})
    fuzz::run_replay_input(testing::read_file(testing::demo_path(name)));
  for (const auto& [kind, text] : testing::minimal_catalog_files())
    for (uint8_t reader = 0; reader < 10; ++reader) {
      std::vector<uint8_t> input{reader};
      input.insert(input.end(), text.begin(), text.end());
      fuzz::run_catalog_input(input);
    }
  for (uint8_t decoder = 0; decoder < 64; ++decoder) {
    const std::vector<uint8_t> input{decoder, 0x08, 0x96, 0x01, 0x12, 0x02, 0x61, 0x62};
    fuzz::run_message_input(input);
  }
}

}  // namespace
}  // namespace quarn
