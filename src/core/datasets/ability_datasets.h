// The ability_upgrades dataset (a row each time a hero spends a point on an ability tier, read
// from the controllers' upgrade states) and the ability_ticks dataset (a row each time the
// cooldown or charge state of an ability entity changes).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/datasets/dataset_collector.h"
#include "core/frame/frame.h"
#include "demo_format/entity/parser_state.h"

namespace quarn {

inline constexpr size_t kUpgradeElements = 8;

struct UpgradeElementKeys {
  std::optional<FieldKey> item_id, upgrade_info;
};

struct AbilityUpgradeKeys {
  bool controller_found = false;
  std::optional<FieldKey> hero_id;
  std::array<UpgradeElementKeys, kUpgradeElements> elements;
};

AbilityUpgradeKeys resolve_ability_upgrade_keys(const ParserState& state);

struct AbilityFieldKeys {
  std::optional<FieldKey> subclass_id, slot, cooldown_start, cooldown_end, remaining_charges,
      charge_recharge_start, charge_recharge_end, owner;
};

struct AbilityUpgradeRows {
  std::vector<int32_t> tick;
  std::vector<int64_t> hero_id;
  std::vector<uint32_t> ability_id;
  std::vector<int32_t> tier;
};

struct AbilityTickRows {
  std::vector<int32_t> tick;
  std::vector<int64_t> hero_id;
  std::vector<uint32_t> ability_id;
  std::vector<int32_t> slot;
  std::vector<float> cooldown_start, cooldown_end;
  std::vector<int32_t> remaining_charges;
  std::vector<float> charge_recharge_start, charge_recharge_end;
};

struct AbilityUpgradeTracker {
  std::vector<std::array<int32_t, kUpgradeElements>> bits;  // position = controller index
  AbilityUpgradeRows rows;
};

struct AbilityTickTracker {
  struct Cooldown {
    float cooldown_start = 0, cooldown_end = 0;
    int32_t remaining_charges = 0;
    float charge_recharge_start = 0, charge_recharge_end = 0;
    bool seen = false;
  };
  std::map<std::string, AbilityFieldKeys, std::less<>> keys_by_class;
  // The same by class id, for the class name it was filled for (ids are the lookup's shortcut).
  std::vector<std::pair<SharedText, const AbilityFieldKeys*>> keys_by_class_id;
  std::vector<Cooldown> states;  // position = ability entity index
  AbilityTickRows rows;
};

// The names of the serializers whose name contains "Ability", in name order.
std::vector<std::string> ability_class_names(const SerializerRegistry& serializers);

void collect_ability_upgrade_rows(AbilityUpgradeTracker& tracker, const AbilityUpgradeKeys& keys,
                                  const ParserState& state);
void collect_ability_tick_rows(AbilityTickTracker& tracker, const ParserState& state,
                               const PawnHeroIds& pawns);

Result<frame::Frame, LoadFailure> build_ability_upgrades_frame(const AbilityUpgradeRows& rows);
Result<frame::Frame, LoadFailure> build_ability_ticks_frame(const AbilityTickRows& rows);

}  // namespace quarn
