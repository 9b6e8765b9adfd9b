// Where the tests find the shared replays: beside the project (../shared/demos), or, for a
// checkout that lives elsewhere, the workplace's shared folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quarn::testing {

inline std::string demo_path(const std::string& name) {
  const std::filesystem::path candidates[] = {
      std::filesystem::path(QUARN_SOURCE_DIR) / ".." / "shared" / "demos" / name,
      std::filesystem::path("/work/shared/demos") / name,
  };
  for (const auto& path : candidates)
    if (std::filesystem::exists(path)) return path.string();
  return candidates[0].string();
}

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline const char* const kDemoNames[] = {"deadlock_hltv_10423.dem", "deadlock_hltv_10524.dem"};

}  // namespace quarn::testing
