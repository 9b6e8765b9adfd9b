// The result of `_imbues`: every recorded imbuement (a source item bound to an ability) of the
// selected players at the requested ticks with the catalog names of both sides, and each stat
// change of the item that applies only while it imbues, with its scaled value. The report holds
// those of the tick being computed; the calculator hands them on to its answer after each tick.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// `status` is "recorded" or "unresolved".
struct ImbueBinding {
  int32_t tick = 0;
  std::optional<uint64_t> steam_id;
  int64_t hero_id = 0;
  uint32_t item_id = 0;
  uint32_t ability_id = 0;
  std::optional<std::string> item_name;
  std::optional<std::string> ability_name;
  std::string_view status;
  std::optional<std::string> diagnostic;
};

// Its binding's fields (status and diagnostic may differ), then the stat change's.
struct ImbueEffect {
  ImbueBinding binding;
  std::optional<std::string> stat;
  std::optional<std::string> property_name;
  std::optional<double> value;
  std::optional<std::string_view> unit;  // "%" for the ability-stat percentages
  std::string source;
  std::string definition_path;
};

struct ImbueReport {
  std::vector<ImbueBinding> bindings;
  std::vector<ImbueEffect> effects;
  std::string data_version;
  std::string snapshot_version;
  std::string source_commit;
};

}  // namespace quarn
