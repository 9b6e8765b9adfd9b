// Long replays made at test time from the short ones in tests/data by tools/stretch_replay.py:
// every repeat starts at a full packet, so they have as many keyframes as repeats (the short
// replays have one each). Made once per test process into a temporary folder that the process
// removes as it ends; never kept in git.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "test_paths.h"

namespace quarn::testing {

inline std::string stretch_tool() {
  return (std::filesystem::path(QUARN_SOURCE_DIR) / "tools" / "stretch_replay.py").string();
}

// The path of `name` stretched to `repeats` repeats; a replay that cannot be made fails the test
// with the command that failed.
inline std::string stretched_demo(const std::string& name, int repeats) {
  struct Folder {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("quarn_stretched_" + std::to_string(::getpid()));
    std::map<std::string, std::string> made;
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static Folder folder;
  const std::string key = name + "/" + std::to_string(repeats);
  if (auto it = folder.made.find(key); it != folder.made.end()) return it->second;
  const std::string source = demo_path(name);
  std::filesystem::create_directories(folder.path);
  const std::string out = (folder.path / (std::to_string(repeats) + "x_" + name)).string();
  const std::string command = "python3 '" + stretch_tool() + "' '" + source + "' '" + out +
                              "' --repeats " + std::to_string(repeats) + " > /dev/null";
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("could not make a long replay: " + command);
  folder.made[key] = out;
  return out;
}

}  // namespace quarn::testing
