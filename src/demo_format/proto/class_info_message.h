// The body of the class-info demo command: the network classes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "demo_format/proto/wire.h"

namespace quarn {

struct ClassT {
  std::optional<int32_t> class_id;
  std::optional<std::string> network_name;
  std::optional<std::string> table_name;
  static const proto::MessageSpec& spec();
};

// Command 5.
struct CDemoClassInfo {
  std::vector<ClassT> classes;
  static const proto::MessageSpec& spec();
};

}  // namespace quarn
