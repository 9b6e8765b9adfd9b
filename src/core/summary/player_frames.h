// The frames read off the recorded players and objectives: "last_hits", "objectives" and
// "gold_sources", and the roster table their Steam IDs come from.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/frame/frame.h"
#include "core/summary/summary_frames.h"
#include "demo_format/proto/match_info_messages.h"

namespace quarn::summary {

// Roster Steam IDs in row order; a null or a value whose low 32 bits are 0 adds nothing.
AccountSteamIds account_steam_ids(std::span<const std::optional<uint64_t>> steam_ids);

Result<frame::Frame, frame::FrameError> build_last_hits_frame(
    std::span<const match_metadata::Players> players, const AccountSteamIds& account_steam_ids);

Result<frame::Frame, frame::FrameError> build_objectives_frame(
    std::span<const match_metadata::Objective> objectives);

// Sorted (stably) by snapshot time, Steam ID, hero id and source id, nulls first.
Result<frame::Frame, frame::FrameError> build_gold_sources_frame(
    std::span<const match_metadata::Players> players, const AccountSteamIds& account_steam_ids);

// "k_ePlayers", ... for the gold-source enum; "unknown_<value>" otherwise.
std::string gold_source_name(int32_t value);

}  // namespace quarn::summary
