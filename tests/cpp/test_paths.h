// Where the tests find the shared replays: beside the project, in ../shared/demos.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quarn::testing {

inline std::string demo_path(const std::string& name) {
  return (std::filesystem::path(QUARN_SOURCE_DIR) / ".." / "shared" / "demos" / name).string();
}

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline const char* const kDemoNames[] = {"deadlock_hltv_10423.dem", "deadlock_hltv_10524.dem"};

// Names a test instance run over a replay after the replay's file stem ("deadlock_hltv_10423"):
// the parameter is the replay's file name or a record whose `name` is.
struct ReplayTestName {
  template <class Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    std::string_view file;
    if constexpr (std::is_convertible_v<Param, std::string_view>) {
      file = info.param;
    } else {
      file = info.param.name;
    }
    std::string name(file.substr(0, file.find('.')));
    for (char& c : name)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) c = '_';
    return name;
  }
};

}  // namespace quarn::testing
