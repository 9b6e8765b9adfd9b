// The arithmetic of the match clocks: paused ticks, active seconds and clock texts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quarn {

// Entries of the ascending `paused` strictly below `tick`.
int32_t paused_before(std::span<const int32_t> paused, int32_t tick);

// Seconds of active (unpaused) time at `tick`; `tick_rate` is nonzero.
double active_seconds(std::span<const int32_t> paused, int32_t tick, int32_t tick_rate);

// "M:SS": minutes without leading zeros, seconds as two digits.
std::string clock_text(uint32_t seconds);

// Truncated toward zero and saturated to 0..4294967295; NaN gives 0.
uint32_t whole_seconds(double seconds);

// Rounded half away from zero and saturated to 32 bits; NaN gives 0.
int32_t round_to_i32(double value);

}  // namespace quarn
