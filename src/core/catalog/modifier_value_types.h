// Which recorded modifier value types feed the stat_modifier_events dataset: abilities.json's
// `modifier_value_types` numbering, narrowed to the ten names the dataset reports, each with
// its stat type and the sign of its change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/catalog/data_error.h"
#include "demo_format/flat_map.h"

namespace quarn {

enum class StatType : uint8_t {
  Health = 0,
  SpiritPower = 1,
  FireRate = 2,
  WeaponDamage = 3,
  CooldownReduction = 4,
  Ammo = 5,
  BulletResist = 6,
  SpiritResist = 7,
};

// "health", "spirit_power", ... as the dataset's `stat_type` column shows them.
std::string_view stat_type_text(StatType type);

struct ModifierValueType {
  StatType stat_type;
  float sign;  // 1.0 or -1.0
};

using ModifierValueTypeMap = FlatMap<uint32_t, ModifierValueType>;

// A stop asked through `interrupt` ends the reading and parsing of the file.
DataResult<ModifierValueTypeMap> load_modifier_value_types(const std::filesystem::path& directory,
                                                           PassInterrupt* interrupt = nullptr);

// The same from abilities.json's text already in memory; its errors name `file` when given.
DataResult<ModifierValueTypeMap> parse_modifier_value_types(std::string_view text,
                                                            PassInterrupt* interrupt = nullptr,
                                                            const std::filesystem::path& file = {});

}  // namespace quarn
