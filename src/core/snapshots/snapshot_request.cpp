/*
 * Turns a seconds selector into a tick stride and picks the stride ticks from the recorded ticks.
 */
#include "core/snapshots/snapshot_request.h"

#include <cmath>

namespace quarn {

int32_t seconds_stride(int32_t tick_rate, float seconds) {
  const float ticks = std::round(static_cast<float>(tick_rate) * seconds);
  int32_t stride;
  if (std::isnan(ticks))
    stride = 0;
  else if (ticks > 2147483520.0f)
    stride = INT32_MAX;
  else if (ticks <= -2147483648.0f)
    stride = INT32_MIN;
  else
    stride = static_cast<int32_t>(ticks);
  return stride < 2 ? 1 : stride;
}

std::vector<int32_t> stride_ticks(std::span<const uint32_t> recorded, int32_t stride) {
  std::vector<int32_t> taken;
  for (const uint32_t raw : recorded) {
    const auto tick = static_cast<int32_t>(raw);
    // The difference is taken in 64 bits so it cannot overflow. For example, recorded ticks 0, 3,
    // 5 and 9 with stride 4 take 0, 5 and 9.
    if (taken.empty() || int64_t{tick} - taken.back() >= stride) taken.push_back(tick);
  }
  return taken;
}

}  // namespace quarn
