// The whole summary: the six frames from the replay's post-match details message.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "core/summary/summary_frames.h"
#include "demo_format/demo_parse_error.h"

namespace quarn::summary {

inline constexpr uint32_t kPostMatchDetailsMessage = 316;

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
