// The summary's "snapshots" frame: each recorded player's periodic stat snapshots.
#pragma once

#include <span>

#include "core/frame/frame.h"
#include "core/summary/summary_frames.h"
#include "demo_format/proto/match_info_messages.h"

namespace quarn::summary {

Result<frame::Frame, frame::FrameError> build_summary_snapshots_frame(
    std::span<const match_metadata::Players> players, const AccountSteamIds& account_steam_ids);

}  // namespace quarn::summary
