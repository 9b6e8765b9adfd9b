// Every decoder of the game's protobuf messages, each reached the way the library reaches it:
// a demo command's body, an inner packet message, or a user message's body. A message that
// decodes goes on to what the library does next with it (a serializer list, a game event's
// record, a post-match summary); one that does not has its error rendered.
#include <string>

#include "core/summary/summary_builder.h"
#include "demo_format/proto/class_info_message.h"
#include "demo_format/proto/collected_messages.h"
#include "demo_format/proto/demo_messages.h"
#include "demo_format/proto/file_info_messages.h"
#include "demo_format/proto/game_event_messages.h"
#include "demo_format/proto/modifier_messages.h"
#include "demo_format/proto/net_messages.h"
#include "demo_format/proto/serializer_messages.h"
#include "demo_format/proto/user_messages.h"
#include "fuzz_targets.h"
#include "message_decoders.h"

namespace quarn::fuzz {

namespace {

// Renders an error's display text so that error formatting runs under the fuzzer too; the text
// itself is discarded.
template <class R>
void render(const R& result) {
  if (!result.ok()) (void)result.error().display();
}

// A decoder with no follow-on step: decode, and render the error if any.
template <class M>
void decode(std::span<const uint8_t> body) {
  render(decode_message<M>(body));
}

// Mirrors the library's two steps: the command decodes first, then its data is moved into the
// flattened-serializer decoder, reached only when the outer decode succeeds.
void send_tables(std::span<const uint8_t> body) {
  auto tables = decode_demo_send_tables(body);
  render(tables);
  if (tables.ok()) render(decode_flattened_serializer(std::move(tables->data)));
}

// The same bytes go through both the view decoder and decode_demo_packet, so each input exercises
// both paths.
void packet(std::span<const uint8_t> body) {
  decode<CDemoPacketView>(body);
  render(decode_demo_packet(body));
}

void full_packet(std::span<const uint8_t> body) {
  decode<CDemoFullPacketView>(body);
  render(decode_demo_full_packet(body));
}

// Both the view form and the owned form of the entities message are decoded from each input.
void packet_entities(std::span<const uint8_t> body) {
  decode<CsvcMsgPacketEntitiesView>(body);
  decode<CsvcMsgPacketEntities>(body);
}

// The list is stored into a fresh, empty descriptor table, which exercises the store path; the
// table is then dropped.
void game_event_list(std::span<const uint8_t> body) {
  auto list = decode_game_event_list(body);
  render(list);
  GameEventDescriptors descriptors;
  if (list.ok()) store_game_event_list(*list, descriptors);
}

void legacy_game_event(std::span<const uint8_t> body) {
  auto event = decode_legacy_game_event(body);
  render(event);
  // The record is built against an empty descriptor table, so the builder always sees an event
  // with no known descriptor.
  if (event.ok()) (void)legacy_game_event_record(*event, body, GameEventDescriptors{}, 1);
}

// Runs the post-match summary with no account mapping; on failure only the error's message member
// is touched.
void post_match_details(std::span<const uint8_t> body) {
  auto frames = summary::summary_from_post_match_details(body, summary::AccountSteamIds{});
  if (!frames.ok()) (void)frames.error().message;
}

// The position in this table is the fuzz input's first byte, as used by both run_message_input and
// the seed maker. Reordering or inserting entries changes which decoder every saved seed and
// regression case reaches.
constexpr MessageDecoder kDecoders[] = {
    {MessageSource::Command, 1, &decode<CDemoFileHeader>},
    {MessageSource::Command, 2, &decode<CDemoFileInfo>},
    {MessageSource::Command, 4, &send_tables},
    {MessageSource::Command, 5, &decode<CDemoClassInfo>},
    {MessageSource::Command, 6, &decode<CDemoStringTables>},
    {MessageSource::Command, 7, &packet},
    {MessageSource::Command, 13, &full_packet},
    {MessageSource::Inner, 40, &decode<CsvcMsgServerInfo>},
    {MessageSource::Inner, 44, &decode<CsvcMsgCreateStringTable>},
    {MessageSource::Inner, 45, &decode<CsvcMsgUpdateStringTable>},
    {MessageSource::Inner, 55, &packet_entities},
    {MessageSource::Inner, kSvcUserMessage, &decode<CsvcMsgUserMessage>},
    {MessageSource::Inner, kGameEventList, &game_event_list},
    {MessageSource::Inner, kLegacyGameEvent, &legacy_game_event},
    {MessageSource::User, k_EUserMsg_Damage, &decode<CCitadelUserMessageDamage>},
    {MessageSource::User, k_EUserMsg_AbilitiesChanged, &decode<CCitadelUserMsgAbilitiesChanged>},
    {MessageSource::User, k_EUserMsg_ChatMsg, &decode<CCitadelUserMsgChatMsg>},
    {MessageSource::User, k_EUserMsg_HeroKilled, &decode<CCitadelUserMsgHeroKilled>},
    {MessageSource::User, k_EUserMsg_GameOver, &decode<CCitadelUserMessageGameOver>},
    {MessageSource::User, k_EUserMsg_BossKilled, &decode<CCitadelUserMsgBossKilled>},
    {MessageSource::User, k_EUserMsg_RejuvStatus, &decode<CCitadelUserMsgRejuvStatus>},
    {MessageSource::User, k_EUserMsg_FlexSlotUnlocked, &decode<CCitadelUserMsgFlexSlotUnlocked>},
    {MessageSource::User, k_EUserMsg_StreetBrawlScoring,
     &decode<CCitadelUserMsgStreetBrawlScoring>},
    {MessageSource::User, k_EUserMsg_ImportantAbilityUsed,
     &decode<CCitadelUserMessageImportantAbilityUsed>},
    {MessageSource::User, k_EUserMsg_BannedHeroes, &decode<CCitadelUserMsgBannedHeroes>},
    {MessageSource::User, summary::kPostMatchDetailsMessage, &post_match_details},
    // A string table entry of the active modifiers.
    {MessageSource::TableEntry, 0, [](std::span<const uint8_t> body) {
       // Table entries have no message type, so the seed maker files them with type 0.
       render(decode_modifier_table_entry(body));
     }},
};

}  // namespace

// Returns a view of the constant table, which lives for the whole program.
std::span<const MessageDecoder> message_decoders() { return kDecoders; }

void run_message_input(std::span<const uint8_t> data) {
  if (data.empty()) return;
  // An empty input is ignored, while a one-byte input decodes an empty body. With the 27 entries
  // here, byte 30 picks 30 % 27 = 3, the class-info decoder.
  kDecoders[data[0] % std::size(kDecoders)].decode(data.subspan(1));
}

}  // namespace quarn::fuzz
