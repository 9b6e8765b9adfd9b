// The arithmetic of a snapshot request's selectors: the stride of `seconds`, and the stride
// ticks chosen over the demo's recorded ticks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quarn {

// seconds × tick rate in single precision, rounded half away from zero, saturated to 32 bits
// (NaN gives 0), and at least 1.
int32_t seconds_stride(int32_t tick_rate, float seconds);

// The first recorded tick, then every recorded tick at least `stride` after the last one taken;
// across a gap in the recording the first tick after it is taken.
std::vector<int32_t> stride_ticks(std::span<const uint32_t> recorded, int32_t stride);

}  // namespace quarn
