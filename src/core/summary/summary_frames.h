// The post-match summary: six frames laid out from the match metadata that the game records in
// its post-match details message. Recorded values pass through unchanged (match-clock seconds,
// cumulative counters); only the damage frame derives interval amounts.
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

#include "demo_format/demo_parse_error.h"
#include "core/frame/frame.h"
#include "demo_format/proto/match_info_messages.h"

namespace quarn::summary {

inline constexpr uint32_t kPostMatchDetailsMessage = 316;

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

// Roster Steam IDs in row order; a null or a value whose low 32 bits are 0 adds nothing.
AccountSteamIds account_steam_ids(std::span<const std::optional<uint64_t>> steam_ids);

inline constexpr std::array<std::string_view, 6> kSummaryFrameNames = {
    "snapshots", "last_hits", "objectives", "damage", "healing", "gold_sources"};

// The six frames in the order of kSummaryFrameNames.
struct SummaryFrames {
  std::array<frame::Frame, 6> frames;
};

struct DamageAndHealing {
  frame::Frame damage;
  frame::Frame healing;
};

// "damage" and "healing" from the optional damage matrix. Fails on sample times that do not
// rise strictly and on a series longer than the sample times.
Result<DamageAndHealing, frame::FrameError> build_damage_and_healing_frames(
    const match_metadata::CMsgMatchPlayerDamageMatrix* matrix, const SlotHeroIds& slot_hero_ids,
    const SlotSteamIds& slot_steam_ids);

// The "healing" frame: the healing and regeneration rows of a damage frame, categories left out,
// dealers renamed to healers, sorted (stably) by end time, healer, target, source and statistic.
Result<frame::Frame, frame::FrameError> healing_frame_from_damage(const frame::Frame& damage);

Result<frame::Frame, frame::FrameError> build_summary_snapshots_frame(
    std::span<const match_metadata::Players> players, const AccountSteamIds& account_steam_ids);

Result<frame::Frame, frame::FrameError> build_last_hits_frame(
    std::span<const match_metadata::Players> players, const AccountSteamIds& account_steam_ids);

Result<frame::Frame, frame::FrameError> build_objectives_frame(
    std::span<const match_metadata::Objective> objectives);

// Sorted (stably) by snapshot time, Steam ID, hero id and source id, nulls first.
Result<frame::Frame, frame::FrameError> build_gold_sources_frame(
    std::span<const match_metadata::Players> players, const AccountSteamIds& account_steam_ids);

// Whether a source name reads as a category: it starts with an uppercase letter and holds no
// underscore.
bool is_category_name(std::string_view name);
// "damage", "healing", ... for the statistic enum; "unknown_<value>" otherwise.
std::string damage_stat_type_name(int32_t value);
// "k_ePlayers", ... for the gold-source enum; "unknown_<value>" otherwise.
std::string gold_source_name(int32_t value);

// A failure of the summary: the scan could not read the demo, or the recorded message is absent
// or broken (the text is the whole message).
struct SummaryMessageError {
  std::string message;
};
using SummaryError = std::variant<DemoParseError, SummaryMessageError>;

// The frames from one recorded post-match details body.
Result<SummaryFrames, SummaryMessageError> summary_from_post_match_details(
    std::span<const uint8_t> body, const AccountSteamIds& account_steam_ids);

// The frames from the first post-match details message of the demo file.
Result<SummaryFrames, SummaryError> build_summary_frames(std::span<const uint8_t> file,
                                                         const AccountSteamIds& account_steam_ids);

}  // namespace quarn::summary
