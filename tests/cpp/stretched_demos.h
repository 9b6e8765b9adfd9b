// Long replays made at test time from the short shared ones by the shared stretch tool: every
// repeat starts at a full packet, so they have as many keyframes as repeats (the shared replays
// have one each). Made once per test process into a temporary folder; never kept in git.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "test_paths.h"

namespace quarn::testing {

inline std::string stretch_tool() {
  const auto path = std::filesystem::path(QUARN_SOURCE_DIR) / ".." / "shared" / "tools" / "stretch_demo.py";
  return std::filesystem::exists(path) ? path.string() : std::string();
}

// The path of `name` stretched to `repeats` repeats, or empty when it could not be made.
inline std::string stretched_demo(const std::string& name, int repeats) {
  static std::map<std::string, std::string> made;
  const std::string key = name + "/" + std::to_string(repeats);
  if (auto it = made.find(key); it != made.end()) return it->second;
  const std::string tool = stretch_tool();
  if (tool.empty()) return {};
  const auto folder = std::filesystem::temp_directory_path() /
                      ("quarn_stretched_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string out = (folder / (std::to_string(repeats) + "x_" + name)).string();
  const std::string command = "python3 '" + tool + "' '" + demo_path(name) + "' '" + out +
                              "' --repeats " + std::to_string(repeats) + " > /dev/null";
  if (std::system(command.c_str()) != 0) return {};
  made[key] = out;
  return out;
}

}  // namespace quarn::testing
