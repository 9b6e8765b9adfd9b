/*
 * Builds a MatchOutcome from a recording's packet messages. The packet scanner collects only the
 * outcome message types, and each one is replayed through add_message in stream order.
 */
#include "core/match/match_outcome.h"

#include <iterator>

#include "core/demo/packet_scan.h"

namespace quarn {

void MatchOutcome::add_message(uint32_t msg_type, int32_t tick, std::span<const uint8_t> body) {
  if (msg_type == k_EUserMsg_GameOver) {
    auto decoded = decode_game_over_msg(body);
    // A later decoded game-over replaces an earlier one. A missing winning team is stored as 0.
    if (decoded) game_over = GameOverRecord{decoded->winning_team.value_or(0), tick};
  } else if (msg_type == k_EUserMsg_BannedHeroes) {
    auto decoded = decode_banned_heroes_msg(body);
    // An undecoded list appends nothing, and earlier lists stay as they were.
    if (!decoded) return;
    for (int32_t id : decoded->banned_hero_ids) banned_hero_ids.push_back(static_cast<uint32_t>(id));
  }
}

DemoParseResult<MatchOutcome> scan_match_outcome(std::span<const uint8_t> file) {
  const WantedMessageTypes wanted(std::begin(MatchOutcome::kMessageTypes),
                                  std::end(MatchOutcome::kMessageTypes));
  // A failed scan returns its error before any message is applied.
  const std::vector<CollectedMessage> messages = QUARN_TRY(scan_packet_messages(file, wanted));
  MatchOutcome outcome;
  for (const CollectedMessage& message : messages)
    outcome.add_message(message.msg_type, static_cast<int32_t>(message.tick), message.body);
  return outcome;
}

}  // namespace quarn
