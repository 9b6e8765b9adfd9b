/*
 * Reads the segment limit from the environment or the processor count, clamps a keyframe count to
 * it, and cuts the keyframes into contiguous tick ranges for a pass's workers.
 */
#include "core/snapshots/tick_segments.h"

#include <algorithm>
#include <cstdlib>

#include "core/platform.h"

namespace quarn {

std::optional<uint64_t> parse_tick_segments(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Any digit that pushes the value past 64 bits rejects the whole text.
    if (__builtin_mul_overflow(value, 10, &value) ||
        __builtin_add_overflow(value, static_cast<uint64_t>(c - '0'), &value))
      return std::nullopt;
  }
  return std::max<uint64_t>(value, 1);
}

uint64_t tick_segment_count() {
  if (const char* text = std::getenv("QUARN_TICK_SEGMENTS"))
    if (auto value = parse_tick_segments(text)) return *value;
  // An unparsable variable falls back silently to the processor count.
  return std::max(processor_count(), 1u);
}

size_t segment_worker_threads(size_t segments) {
  return std::min<size_t>(segments, processor_count());
}

uint64_t segments_for(size_t keyframes, uint64_t limit) {
  return std::min<uint64_t>(std::max<uint64_t>(keyframes, 1), limit);
}

std::vector<TickSegment> plan_tick_segments(std::span<const Keyframe> keyframes, uint64_t count) {
  const uint64_t k = keyframes.size();
  const auto tick_of = [&](uint64_t i) { return static_cast<int32_t>(keyframes[i].tick); };
  std::vector<TickSegment> plan;
  plan.reserve(count);
  plan.push_back({std::nullopt, tick_of(k / count)});
  for (uint64_t i = 1; i < count; ++i) {
    // With 10 keyframes and count 3: segment 0 runs from signon to keyframe 3's tick, segment 1
    // from keyframe 3 to keyframe 6's tick, segment 2 from keyframe 6 to the end.
    const uint64_t start = i * k / count;
    const int32_t end = i + 1 < count ? tick_of((i + 1) * k / count) : kEndOfDemoTick;
    plan.push_back({keyframes[start].offset, end});
  }
  return plan;
}

}  // namespace quarn
