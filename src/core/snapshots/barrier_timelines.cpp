/*
 * Builds a barrier timeline for each parent handle from modifier table changes, tick by tick, and
 * keeps the finished result in a once-only cell. record_barrier_updates tracks which barrier
 * modifier serial sits on which parent, so that a removal or a move writes 0 to the old parent.
 * push compresses each timeline, and value_at reads it back by binary search.
 */
#include "core/snapshots/barrier_timelines.h"

#include <algorithm>
#include <cmath>

namespace quarn {

void BarrierTimelines::push(int32_t tick, int32_t handle, float value) {
  std::vector<BarrierPoint>& points = by_handle_[handle];
  if (!points.empty()) {
    BarrierPoint& last = points.back();
    // A second push at the same tick overwrites, and an unchanged value adds no point. Example:
    // (10,5), (10,7), (12,7), (15,0) leave (10,7), (15,0).
    if (last.tick == tick) {
      last.value = value;
      return;
    }
    if (last.value == value) return;
  }
  points.push_back({tick, value});
}

float BarrierTimelines::value_at(int32_t handle, int32_t tick) const {
  const auto found = by_handle_.find(handle);
  if (found == by_handle_.end()) return 0.0f;
  const std::vector<BarrierPoint>& points = found->second;
  // This finds the first point after `tick`; with points (10,7) and (15,0), tick 12 reads 7 and
  // tick 9 reads 0.
  const auto after = std::partition_point(points.begin(), points.end(),
                                          [&](const BarrierPoint& p) { return p.tick <= tick; });
  return after == points.begin() ? 0.0f : std::prev(after)->value;
}

void record_barrier_updates(BarrierScan& scan, const std::vector<StringTable>& tables,
                            int32_t tick) {
  for (const ModifierChange& change : collect_modifier_updates(scan.entries, tables)) {
    const CModifierTableEntry& entry = change.entry;
    const bool barrier = change.kind != ModifierChangeKind::Removed && entry.modifier_subclass &&
                         static_cast<uint32_t>(*entry.modifier_subclass) == kBarrierModifier &&
                         entry.parent && static_cast<uint32_t>(*entry.parent) != 0xFFFFFFu;
    // A change that is not a live barrier on a parent ends a barrier only if its serial was
    // tracked, and then drops that parent to 0.
    if (!barrier) {
      const auto owned = scan.owners.find(change.serial);
      if (owned != scan.owners.end()) {
        const int32_t parent = owned->second;
        scan.owners.erase(owned);
        scan.timelines.push(tick, parent, 0.0f);
      }
      continue;
    }
    const int32_t parent = *entry.parent;
    const auto [it, inserted] = scan.owners.try_emplace(change.serial, parent);
    if (!inserted && it->second != parent) {
      scan.timelines.push(tick, it->second, 0.0f);  // the modifier moved to another pawn
      it->second = parent;
    }
    // A pawn carries one barrier modifier: a newer one displaces the older serial silently.
    std::erase_if(scan.owners, [&](const auto& owner) {
      return owner.second == parent && owner.first != change.serial;
    });
    const std::optional<float> raw = entry.float2;
    // An absent or non-finite amount reads as 0, and a negative amount is clamped to 0.
    const float value = raw && std::isfinite(*raw) ? std::max(*raw, 0.0f) : 0.0f;
    scan.timelines.push(tick, parent, value);
  }
}

const BarrierTimelines& BarrierTimelineCell::store(BarrierTimelines&& timelines) {
  std::lock_guard lock(mutex_);
  // The mutex orders the stores. The release store pairs with the acquire load in get, so a reader
  // that sees ready also sees value_.
  if (!ready_.load(std::memory_order_relaxed)) {
    value_ = std::make_unique<const BarrierTimelines>(std::move(timelines));
    ready_.store(true, std::memory_order_release);
  }
  return *value_;
}

}  // namespace quarn
