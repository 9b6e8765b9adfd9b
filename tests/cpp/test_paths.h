// Where the tests find their data: the real replays in tests/data. A test whose data is missing
// fails with one line naming the file (the exception's text), not later on an empty replay.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quarn::testing {

inline std::filesystem::path test_data_dir() {
  return std::filesystem::path(QUARN_SOURCE_DIR) / "tests" / "data";
}

inline std::string demo_path(const std::string& name) {
  const std::filesystem::path path = test_data_dir() / name;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
    throw std::runtime_error("missing test data: " + path.string());
  return path.string();
}

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read test data: " + path);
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
