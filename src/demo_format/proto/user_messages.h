// The game's user messages that the datasets, the snapshot engine and the match outcome read,
// each selected by its user-message type (table below) and decoded from the wrapper's body.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "demo_format/proto/modifier_messages.h"
#include "demo_format/proto/wire.h"

namespace quarn {

// User-message types, as the game numbers them.
inline constexpr uint32_t k_EUserMsg_Damage = 300;
// The values are sparse and not in the order of the structs below. Because they are matched
// against the wrapper's type, each must equal the game's number exactly.
inline constexpr uint32_t k_EUserMsg_AbilitiesChanged = 309;
inline constexpr uint32_t k_EUserMsg_ChatMsg = 314;
inline constexpr uint32_t k_EUserMsg_HeroKilled = 319;
inline constexpr uint32_t k_EUserMsg_GameOver = 346;
inline constexpr uint32_t k_EUserMsg_BossKilled = 347;
inline constexpr uint32_t k_EUserMsg_MidBossSpawned = 349;
inline constexpr uint32_t k_EUserMsg_RejuvStatus = 350;
inline constexpr uint32_t k_EUserMsg_FlexSlotUnlocked = 356;
inline constexpr uint32_t k_EUserMsg_StreetBrawlScoring = 362;
inline constexpr uint32_t k_EUserMsg_ImportantAbilityUsed = 365;
inline constexpr uint32_t k_EUserMsg_BannedHeroes = 366;

// Every member is optional, so a field absent from the body stays distinguishable from a zero
// value. Member order follows the field numbers (1 to 29, then 31) in the table in
// user_messages.cpp.
struct CCitadelUserMessageDamage {
  std::optional<int32_t> damage;
  std::optional<int32_t> pre_damage_deprecated;
  std::optional<int32_t> type;
  std::optional<int32_t> citadel_type;
  // A nested CMsgVector message, declared in modifier_messages.h.
  std::optional<CMsgVector> origin;
  std::optional<int32_t> entindex_victim;
  std::optional<int32_t> entindex_inflictor;
  std::optional<int32_t> entindex_attacker;
  std::optional<int32_t> entindex_ability;
  std::optional<int32_t> damage_absorbed_deprecated;
  std::optional<int32_t> victim_health_max;
  std::optional<int32_t> victim_health_new;
  // The only 64-bit member here, so its varint may use all ten bytes that read_varint_slow allows.
  std::optional<uint64_t> flags;
  std::optional<int32_t> ability_id;
  std::optional<int32_t> attacker_class;
  std::optional<int32_t> victim_class;
  std::optional<int32_t> victim_shield_max;
  std::optional<int32_t> victim_shield_new;
  std::optional<int32_t> hits;
  std::optional<int32_t> health_lost;
  std::optional<int32_t> hitgroup_id;
  std::optional<int32_t> entindex_attacking_object;
  std::optional<CMsgVector> damage_direction;
  std::optional<bool> is_secondary_stat;
  // Float members take a 32-bit fixed field on the wire, whose bits float_from_bits reinterprets.
  // A varint sent for this number fails with an invalid wire type.
  std::optional<float> effectiveness;
  std::optional<float> crit_damage;
  std::optional<float> pre_damage;
  std::optional<float> damage_absorbed;
  std::optional<int32_t> server_tick;
  std::optional<int32_t> attacker_subclass;
  // Field numbers and error names live in the table behind this function in user_messages.cpp. A
  // member added here without a matching table entry is never filled.
  static const proto::MessageSpec& spec();
};

struct CCitadelUserMsgHeroKilled {
  std::optional<int32_t> entindex_victim;
  std::optional<int32_t> entindex_inflictor;
  std::optional<int32_t> entindex_attacker;
  // Filled from repeated field 4, and stays empty when the body has none.
  std::vector<int32_t> entindex_assisters;
  std::optional<int32_t> entindex_scorer;
  std::optional<int32_t> respawn_reason;
  std::optional<int32_t> victim_team_number;
  std::optional<int32_t> killfeed_gold;
  std::optional<int32_t> killer_ability_id;
  static const proto::MessageSpec& spec();
};

struct CCitadelUserMsgChatMsg {
  std::optional<int32_t> player_slot;
  std::optional<std::string> text;
  std::optional<bool> all_chat;
  std::optional<int32_t> lane_color;
  static const proto::MessageSpec& spec();
};

struct CCitadelUserMessageGameOver {
  std::optional<int32_t> winning_team;
  // A bool here, but an int32 in the street-brawl scoring message.
  std::optional<bool> just_a_test;
  static const proto::MessageSpec& spec();
};

struct CCitadelUserMsgBannedHeroes {
  // Repeated field 1, which stays empty when no id is present.
  std::vector<int32_t> banned_hero_ids;
  static const proto::MessageSpec& spec();
};

struct CCitadelUserMsgAbilitiesChanged {
  std::optional<int32_t> purchaser_player_slot;
  std::optional<int32_t> ability_id;
  std::optional<int32_t> change;
  static const proto::MessageSpec& spec();
};

struct CCitadelUserMsgFlexSlotUnlocked {
  std::optional<int32_t> team_number;
  std::optional<int32_t> flexslot_unlocked;
  static const proto::MessageSpec& spec();
};

struct CCitadelUserMessageImportantAbilityUsed {
  std::optional<int32_t> player;
  std::optional<int32_t> caster;
  std::optional<std::string> ability_name;
  static const proto::MessageSpec& spec();
};

struct CCitadelUserMsgRejuvStatus {
  std::optional<int32_t> killing_team;
  std::optional<int32_t> player_pawn;
  std::optional<int32_t> user_team;
  std::optional<int32_t> event_type;
  static const proto::MessageSpec& spec();
};

// Ten members in field-number order from 1 to 10, mixing integers, one float and one nested
// vector.
struct CCitadelUserMsgBossKilled {
  std::optional<int32_t> objective_team;
  std::optional<int32_t> objective_mask_change;
  std::optional<int32_t> entity_killed;
  std::optional<int32_t> entity_killed_class;
  std::optional<int32_t> entity_killer;
  std::optional<float> gametime;
  std::optional<int32_t> bosses_remaining;
  // Nested vector message, field 8.
  std::optional<CMsgVector> entity_position;
  std::optional<int32_t> killfeed_gold;
  std::optional<int32_t> killer_ability_id;
  static const proto::MessageSpec& spec();
};

struct CCitadelUserMsgStreetBrawlScoring {
  std::optional<int32_t> scoring_team;
  std::optional<int32_t> just_a_test;
  std::optional<int32_t> sapphire_score;
  std::optional<int32_t> amber_score;
  static const proto::MessageSpec& spec();
};

// Each decoder takes only the user message's body. It returns either the struct or a
// ProtoDecodeError whose display names the message.field path to the failure.
ProtoResult<CCitadelUserMessageDamage> decode_damage_msg(std::span<const uint8_t> body);
ProtoResult<CCitadelUserMsgAbilitiesChanged> decode_abilities_changed_msg(
    std::span<const uint8_t> body);
ProtoResult<CCitadelUserMsgChatMsg> decode_chat_msg(std::span<const uint8_t> body);
ProtoResult<CCitadelUserMsgHeroKilled> decode_hero_killed_msg(std::span<const uint8_t> body);
ProtoResult<CCitadelUserMessageGameOver> decode_game_over_msg(std::span<const uint8_t> body);
ProtoResult<CCitadelUserMsgFlexSlotUnlocked> decode_flex_slot_unlocked_msg(
    std::span<const uint8_t> body);
ProtoResult<CCitadelUserMessageImportantAbilityUsed> decode_important_ability_used_msg(
    std::span<const uint8_t> body);
ProtoResult<CCitadelUserMsgBannedHeroes> decode_banned_heroes_msg(std::span<const uint8_t> body);
ProtoResult<CCitadelUserMsgRejuvStatus> decode_rejuv_status_msg(std::span<const uint8_t> body);
ProtoResult<CCitadelUserMsgBossKilled> decode_boss_killed_msg(std::span<const uint8_t> body);
ProtoResult<CCitadelUserMsgStreetBrawlScoring> decode_street_brawl_scoring_msg(
    std::span<const uint8_t> body);

}  // namespace quarn
