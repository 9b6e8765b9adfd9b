// Each player pawn's barrier (the shield that the barrier modifier grants) as a timeline of
// (tick, value) changes, followed through the "ActiveModifiers" string table by one sequential
// pre-scan of the whole demo, made at most once per Demo and then only read. A player's barrier
// at a tick is the value of the last change at or before it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/players/active_modifiers.h"

namespace quarn {

struct BarrierPoint {
  int32_t tick = 0;
  float value = 0.0f;
};

// Entity handle (as a modifier's parent and a controller's m_hPawn hold it) to its timeline in
// ascending tick order, one point per tick, no two consecutive points of equal value.
class BarrierTimelines {
 public:
  void push(int32_t tick, int32_t handle, float value);
  // The value at `tick`, 0.0 before the first point or for a handle without a timeline.
  float value_at(int32_t handle, int32_t tick) const;
  const std::map<int32_t, std::vector<BarrierPoint>>& timelines() const { return by_handle_; }

 private:
  std::map<int32_t, std::vector<BarrierPoint>> by_handle_;
};

// The modifier subclass of the barrier.
inline constexpr uint32_t kBarrierModifier = 0xFE62258E;

// The state of one pre-scan: the timelines being built, the barrier modifier serials with their
// parents, and the merged entries of the modifier table.
struct BarrierScan {
  BarrierTimelines timelines;
  std::map<uint32_t, int32_t> owners;  // serial number to parent handle
  ModifierEntryMap entries;
};

// Takes in the "ActiveModifiers" changes of the finished tick `tick`.
void record_barrier_updates(BarrierScan& scan, const std::vector<StringTable>& tables,
                            int32_t tick);

// The Demo's once-only cell: the first store wins, later ones are dropped.
class BarrierTimelineCell {
 public:
  const BarrierTimelines* get() const {
    return ready_.load(std::memory_order_acquire) ? value_.get() : nullptr;
  }
  const BarrierTimelines& store(BarrierTimelines&& timelines);

 private:
  std::mutex mutex_;
  std::atomic<bool> ready_{false};
  std::unique_ptr<const BarrierTimelines> value_;
};

}  // namespace quarn
