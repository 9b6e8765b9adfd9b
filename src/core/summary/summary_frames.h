// The post-match summary's frames and the tables they are laid out with: six frames from the
// match metadata that the game records in its post-match details message. Recorded values pass
// through unchanged (match-clock seconds, cumulative counters); only the damage frame derives
// interval amounts.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/frame/frame.h"
#include "demo_format/proto/match_info_messages.h"

namespace quarn::summary {

// A map from a 32-bit key, built once from pairs in order (a later pair replaces an earlier one
// with the same key) and then only read.
template <class V>
class KeyedTable {
 public:
  KeyedTable() = default;
  explicit KeyedTable(std::vector<std::pair<uint32_t, V>> pairs) : entries_(std::move(pairs)) {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Of equal keys the last in input order survives.
    size_t kept = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (i + 1 < entries_.size() && entries_[i + 1].first == entries_[i].first) continue;
      entries_[kept++] = std::move(entries_[i]);
    }
    entries_.resize(kept);
  }

  bool empty() const { return entries_.empty(); }
  std::optional<V> find(uint32_t key) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const auto& entry, uint32_t k) { return entry.first < k; });
    if (it == entries_.end() || it->first != key) return std::nullopt;
    return it->second;
  }
  std::optional<V> find(std::optional<int32_t> key) const {
    if (!key || entries_.empty()) return std::nullopt;
    return find(static_cast<uint32_t>(*key));
  }

 private:
  std::vector<std::pair<uint32_t, V>> entries_;
};

// Account id (the low 32 bits of a Steam ID) to Steam ID, from the replay's roster.
using AccountSteamIds = KeyedTable<uint64_t>;
// Player slot to hero id and to Steam ID, from the recorded players.
using SlotHeroIds = KeyedTable<uint32_t>;
using SlotSteamIds = KeyedTable<uint64_t>;

inline constexpr std::array<std::string_view, 6> kSummaryFrameNames = {
    "snapshots", "last_hits", "objectives", "damage", "healing", "gold_sources"};

// The six frames in the order of kSummaryFrameNames.
struct SummaryFrames {
  std::array<frame::Frame, 6> frames;
};

}  // namespace quarn::summary
