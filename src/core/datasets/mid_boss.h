// The mid_boss dataset: spawned (349), killed (347 of class MID_BOSS_KILLED_CLASS) and the
// rejuvenator's status events (350).
#pragma once

#include <cstdint>
#include <memory>

#include "core/datasets/dataset_collector.h"

namespace quarn {

inline constexpr int32_t MID_BOSS_KILLED_CLASS = 8;
std::unique_ptr<DatasetCollector> make_mid_boss_collector(const WantedDatasets& wanted);

}  // namespace quarn
