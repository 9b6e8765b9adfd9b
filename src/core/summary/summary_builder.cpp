// From the demo file to the six summary frames: one message scan for the post-match details, the
// match metadata inside its first occurrence, and the frame builders in a fixed order.
#include "core/summary/summary_builder.h"

#include "core/demo/packet_scan.h"
#include "core/summary/damage_frames.h"
#include "core/summary/player_frames.h"
#include "core/summary/snapshot_frame.h"

namespace quarn::summary {

using match_metadata::MatchInfo;

namespace {

// The user message that carries the match metadata; only its bytes field is read.
struct CCitadelUserMsgPostMatchDetails {
  std::optional<ByteView> match_details;
  static const proto::MessageSpec& spec();
};

constexpr proto::FieldSpec kPostMatchDetailsFields[] = {
    proto::field<&CCitadelUserMsgPostMatchDetails::match_details>(1, "match_details"),
};

const proto::MessageSpec& CCitadelUserMsgPostMatchDetails::spec() {
  static constexpr proto::MessageSpec s{"CCitadelUserMsgPostMatchDetails", kPostMatchDetailsFields};
  return s;
}

Err<SummaryMessageError> message_error(std::string text) {
  return make_err(SummaryMessageError{std::move(text)});
}

Err<SummaryMessageError> build_error(const frame::FrameError& error) {
  return message_error("failed to build summary: " + error.message);
}

// Player slot to hero id (0 when absent) and to Steam ID (only for known accounts); entries
// without a slot add nothing, and a later entry replaces an earlier one of the same slot.
std::pair<SlotHeroIds, SlotSteamIds> slot_tables(std::span<const match_metadata::Players> players,
                                                 const AccountSteamIds& account_steam_ids) {
  std::vector<std::pair<uint32_t, uint32_t>> heroes;
  std::vector<std::pair<uint32_t, uint64_t>> steam_ids;
  for (const auto& player : players) {
    if (!player.player_slot) continue;
    const auto slot = static_cast<uint32_t>(*player.player_slot);
    heroes.emplace_back(slot, static_cast<uint32_t>(player.hero_id.value_or(0)));
    if (auto steam_id = account_steam_ids.find(player.account_id)) steam_ids.emplace_back(slot, *steam_id);
  }
  return {SlotHeroIds(std::move(heroes)), SlotSteamIds(std::move(steam_ids))};
}

Result<SummaryFrames, SummaryMessageError> frames_from_match_info(
    const MatchInfo& info, const AccountSteamIds& account_steam_ids) {
  const auto [slot_hero_ids, slot_steam_ids] = slot_tables(info.players, account_steam_ids);
  // The matrix checks come first: a broken matrix fails before any other frame is built.
  auto damage = build_damage_and_healing_frames(
      info.damage_matrix ? &*info.damage_matrix : nullptr, slot_hero_ids, slot_steam_ids);
  if (!damage) return build_error(damage.error());
  auto snapshots = build_summary_snapshots_frame(info.players, account_steam_ids);
  if (!snapshots) return build_error(snapshots.error());
  auto last_hits = build_last_hits_frame(info.players, account_steam_ids);
  if (!last_hits) return build_error(last_hits.error());
  auto objectives = build_objectives_frame(info.objectives);
  if (!objectives) return build_error(objectives.error());
  auto gold_sources = build_gold_sources_frame(info.players, account_steam_ids);
  if (!gold_sources) return build_error(gold_sources.error());
  return SummaryFrames{{std::move(snapshots).value(), std::move(last_hits).value(),
                        std::move(objectives).value(), std::move(damage->damage),
                        std::move(damage->healing), std::move(gold_sources).value()}};
}

}  // namespace

Result<SummaryFrames, SummaryMessageError> summary_from_post_match_details(
    std::span<const uint8_t> body, const AccountSteamIds& account_steam_ids) {
  constexpr const char* kNoDetails = "PostMatchDetails has no match_details bytes";
  if (body.empty()) return message_error(kNoDetails);
  auto details = decode_message<CCitadelUserMsgPostMatchDetails>(body);
  if (!details) return message_error("failed to decode PostMatchDetails: " + details.error().display());
  if (!details->match_details) return message_error(kNoDetails);
  auto contents = match_metadata::decode_match_metadata_contents(*details->match_details);
  if (!contents) return message_error("failed to decode match metadata: " + contents.error().display());
  if (!contents->match_info) return message_error("match metadata has no match_info");
  return frames_from_match_info(*contents->match_info, account_steam_ids);
}

Result<SummaryFrames, SummaryError> build_summary_frames(std::span<const uint8_t> file,
                                                         const AccountSteamIds& account_steam_ids) {
  const WantedMessageTypes wanted = {kPostMatchDetailsMessage};
  auto messages = scan_packet_messages(file, wanted);
  if (!messages) return make_err(SummaryError(std::move(messages).error()));
  // Only the first recorded message counts, even when a later one would decode.
  for (const CollectedMessage& message : *messages) {
    if (message.msg_type != kPostMatchDetailsMessage) continue;
    auto frames = summary_from_post_match_details(message.body, account_steam_ids);
    if (!frames) return make_err(SummaryError(std::move(frames).error()));
    return std::move(frames).value();
  }
  return make_err(SummaryError(SummaryMessageError{"no PostMatchDetails event found in demo"}));
}

}  // namespace quarn::summary
