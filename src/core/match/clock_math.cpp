/*
 * Arithmetic helpers for match clocks. They count paused ticks by binary search, turn ticks into
 * active seconds, format minutes and seconds, and clamp doubles into fixed-width integers.
 */
#include "core/match/clock_math.h"

#include <algorithm>
#include <cmath>

namespace quarn {

int32_t paused_before(std::span<const int32_t> paused, int32_t tick) {
  // lower_bound counts the entries below tick: paused {3, 5, 9} at tick 5 gives 1.
  return static_cast<int32_t>(std::lower_bound(paused.begin(), paused.end(), tick) - paused.begin());
}

double active_seconds(std::span<const int32_t> paused, int32_t tick, int32_t tick_rate) {
  // Clamped at zero, so a negative tick gives 0 seconds rather than negative time.
  const int64_t active = std::max<int64_t>(int64_t{tick} - paused_before(paused, tick), 0);
  return static_cast<double>(active) / static_cast<double>(tick_rate);
}

std::string clock_text(uint32_t seconds) {
  const uint32_t rest = seconds % 60;
  // 605 seconds gives "10:05".
  return std::to_string(seconds / 60) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
}

uint32_t whole_seconds(double seconds) {
  // The negated test also sends NaN to 0.
  if (!(seconds > 0.0)) return 0;
  if (seconds >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(seconds);
}

int32_t round_to_i32(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  // Saturating before the cast avoids an out-of-range conversion.
  if (rounded >= 2147483647.0) return INT32_MAX;
  if (rounded <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(rounded);
}

}  // namespace quarn
