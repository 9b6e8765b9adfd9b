/*
 * Supplies the replay driver's two helpers: a bounds check for the post-signon command offset, and
 * the bookkeeping of which requested ticks have already been visited.
 */
#include "core/stat_replay/stat_replay.h"

#include <algorithm>
#include <string>

namespace quarn {

// Both ends are inclusive: with a 100-byte buffer, offset 100 is accepted and 101 is rejected, as
// is anything below kDemoHeaderBytes.
std::optional<DemoParseError> check_start_offset(uint64_t position, uint64_t buffer_length) {
  if (position >= kDemoHeaderBytes && position <= buffer_length) return std::nullopt;
  return DemoParseError::parse("command offset " + std::to_string(position) +
                               " outside valid range " + std::to_string(kDemoHeaderBytes) +
                               "..=" + std::to_string(buffer_length));
}

// The binary search relies on the requested list being ascending. A second take of the same tick
// returns false, so count_ counts distinct ticks only.
bool DoneTicks::take(int32_t tick) {
  const auto it = std::lower_bound(requested_.begin(), requested_.end(), tick);
  if (it == requested_.end() || *it != tick) return false;
  const size_t position = static_cast<size_t>(it - requested_.begin());
  if (done_[position]) return false;
  done_[position] = true;
  ++count_;
  return true;
}

}  // namespace quarn
