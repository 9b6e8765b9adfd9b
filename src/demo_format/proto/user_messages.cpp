/*
 * Field tables for the game's user messages, with one decode function per message. Each table maps
 * wire field numbers to struct members and to the name printed in decode errors. Each spec() wraps
 * its table in a compile-time static MessageSpec. Each decode_*_msg passes the body straight to
 * decode_message with that spec. Field numbers missing from a table are skipped, so unlisted
 * fields in a body never make a decode fail.
 */
#include "demo_format/proto/user_messages.h"

namespace quarn {

using proto::field;
using proto::FieldSpec;
using proto::MessageSpec;

namespace {

using Damage = CCitadelUserMessageDamage;
// Numbers run from 1 to 29 and then jump to 31, so the table is sorted but not dense.
// MessageSpec::find(31) sees that 30 is not below the 30 entries and binary-searches to the last
// entry. find(30) checks index 29, finds 31 there, binary-searches to the same entry, sees 31 ≠ 30
// and returns null, so field 30 is skipped.
constexpr FieldSpec kDamageFields[] = {
    field<&Damage::damage>(1, "damage"),
    field<&Damage::pre_damage_deprecated>(2, "pre_damage_deprecated"),
    field<&Damage::type>(3, "r#type"),
    field<&Damage::citadel_type>(4, "citadel_type"),
    field<&Damage::origin>(5, "origin"),
    field<&Damage::entindex_victim>(6, "entindex_victim"),
    field<&Damage::entindex_inflictor>(7, "entindex_inflictor"),
    field<&Damage::entindex_attacker>(8, "entindex_attacker"),
    field<&Damage::entindex_ability>(9, "entindex_ability"),
    field<&Damage::damage_absorbed_deprecated>(10, "damage_absorbed_deprecated"),
    field<&Damage::victim_health_max>(11, "victim_health_max"),
    field<&Damage::victim_health_new>(12, "victim_health_new"),
    field<&Damage::flags>(13, "flags"),
    field<&Damage::ability_id>(14, "ability_id"),
    field<&Damage::attacker_class>(15, "attacker_class"),
    field<&Damage::victim_class>(16, "victim_class"),
    field<&Damage::victim_shield_max>(17, "victim_shield_max"),
    field<&Damage::victim_shield_new>(18, "victim_shield_new"),
    field<&Damage::hits>(19, "hits"),
    field<&Damage::health_lost>(20, "health_lost"),
    field<&Damage::hitgroup_id>(21, "hitgroup_id"),
    field<&Damage::entindex_attacking_object>(22, "entindex_attacking_object"),
    field<&Damage::damage_direction>(23, "damage_direction"),
    field<&Damage::is_secondary_stat>(24, "is_secondary_stat"),
    field<&Damage::effectiveness>(25, "effectiveness"),
    field<&Damage::crit_damage>(26, "crit_damage"),
    field<&Damage::pre_damage>(27, "pre_damage"),
    field<&Damage::damage_absorbed>(28, "damage_absorbed"),
    field<&Damage::server_tick>(29, "server_tick"),
    field<&Damage::attacker_subclass>(31, "attacker_subclass"),
};

using Killed = CCitadelUserMsgHeroKilled;
// Dense from 1 to 9, so every lookup takes find's direct index path.
constexpr FieldSpec kHeroKilledFields[] = {
    field<&Killed::entindex_victim>(1, "entindex_victim"),
    field<&Killed::entindex_inflictor>(2, "entindex_inflictor"),
    field<&Killed::entindex_attacker>(3, "entindex_attacker"),
    field<&Killed::entindex_assisters>(4, "entindex_assisters"),
    field<&Killed::entindex_scorer>(5, "entindex_scorer"),
    field<&Killed::respawn_reason>(6, "respawn_reason"),
    field<&Killed::victim_team_number>(7, "victim_team_number"),
    field<&Killed::killfeed_gold>(8, "killfeed_gold"),
    field<&Killed::killer_ability_id>(9, "killer_ability_id"),
};

using Chat = CCitadelUserMsgChatMsg;
// Dense from 1 to 4, so every lookup takes find's direct index path.
constexpr FieldSpec kChatFields[] = {
    field<&Chat::player_slot>(1, "player_slot"),
    field<&Chat::text>(2, "text"),
    field<&Chat::all_chat>(3, "all_chat"),
    field<&Chat::lane_color>(4, "lane_color"),
};

using GameOver = CCitadelUserMessageGameOver;
// Field 2 is a bool here, while the street-brawl scoring table's field with the same name is an
// int32.
constexpr FieldSpec kGameOverFields[] = {
    field<&GameOver::winning_team>(1, "winning_team"),
    field<&GameOver::just_a_test>(2, "just_a_test"),
};

// A single repeated field. A body without it leaves the vector empty.
constexpr FieldSpec kBannedHeroesFields[] = {
    field<&CCitadelUserMsgBannedHeroes::banned_hero_ids>(1, "banned_hero_ids"),
};

using Abilities = CCitadelUserMsgAbilitiesChanged;
// Three scalar fields. A body carrying any other number simply has that field skipped.
constexpr FieldSpec kAbilitiesChangedFields[] = {
    field<&Abilities::purchaser_player_slot>(1, "purchaser_player_slot"),
    field<&Abilities::ability_id>(2, "ability_id"),
    field<&Abilities::change>(3, "change"),
};

using FlexSlot = CCitadelUserMsgFlexSlotUnlocked;
constexpr FieldSpec kFlexSlotFields[] = {
    field<&FlexSlot::team_number>(1, "team_number"),
    field<&FlexSlot::flexslot_unlocked>(2, "flexslot_unlocked"),
};

using Important = CCitadelUserMessageImportantAbilityUsed;
constexpr FieldSpec kImportantAbilityFields[] = {
    field<&Important::player>(1, "player"),
    field<&Important::caster>(2, "caster"),
    field<&Important::ability_name>(3, "ability_name"),
};

using Rejuv = CCitadelUserMsgRejuvStatus;
// Dense from 1 to 4, with integer members only, so every lookup takes find's direct index path.
constexpr FieldSpec kRejuvStatusFields[] = {
    field<&Rejuv::killing_team>(1, "killing_team"),
    field<&Rejuv::player_pawn>(2, "player_pawn"),
    field<&Rejuv::user_team>(3, "user_team"),
    field<&Rejuv::event_type>(4, "event_type"),
};

using BossKilled = CCitadelUserMsgBossKilled;
// Ten fields, dense from 1. Field 6 is a float and field 8 is a nested vector message.
constexpr FieldSpec kBossKilledFields[] = {
    field<&BossKilled::objective_team>(1, "objective_team"),
    field<&BossKilled::objective_mask_change>(2, "objective_mask_change"),
    field<&BossKilled::entity_killed>(3, "entity_killed"),
    field<&BossKilled::entity_killed_class>(4, "entity_killed_class"),
    field<&BossKilled::entity_killer>(5, "entity_killer"),
    field<&BossKilled::gametime>(6, "gametime"),
    field<&BossKilled::bosses_remaining>(7, "bosses_remaining"),
    field<&BossKilled::entity_position>(8, "entity_position"),
    field<&BossKilled::killfeed_gold>(9, "killfeed_gold"),
    field<&BossKilled::killer_ability_id>(10, "killer_ability_id"),
};

using Scoring = CCitadelUserMsgStreetBrawlScoring;
constexpr FieldSpec kStreetBrawlScoringFields[] = {
    field<&Scoring::scoring_team>(1, "scoring_team"),
    field<&Scoring::just_a_test>(2, "just_a_test"),
    field<&Scoring::sapphire_score>(3, "sapphire_score"),
    field<&Scoring::amber_score>(4, "amber_score"),
};

}  // namespace

// The spec() functions are defined in a different order from the tables. That order has no effect,
// because each function refers only to its own table.
const MessageSpec& CCitadelUserMsgRejuvStatus::spec() {
  // Built at compile time as a function-local static, so every call returns the same object and
  // references to it stay valid for the rest of the program.
  static constexpr MessageSpec s{"CCitadelUserMsgRejuvStatus", kRejuvStatusFields};
  return s;
}
const MessageSpec& CCitadelUserMsgBossKilled::spec() {
  static constexpr MessageSpec s{"CCitadelUserMsgBossKilled", kBossKilledFields};
  return s;
}
const MessageSpec& CCitadelUserMsgStreetBrawlScoring::spec() {
  static constexpr MessageSpec s{"CCitadelUserMsgStreetBrawlScoring", kStreetBrawlScoringFields};
  return s;
}

const MessageSpec& CCitadelUserMessageDamage::spec() {
  static constexpr MessageSpec s{"CCitadelUserMessageDamage", kDamageFields};
  return s;
}
const MessageSpec& CCitadelUserMsgHeroKilled::spec() {
  static constexpr MessageSpec s{"CCitadelUserMsgHeroKilled", kHeroKilledFields};
  return s;
}
const MessageSpec& CCitadelUserMsgChatMsg::spec() {
  static constexpr MessageSpec s{"CCitadelUserMsgChatMsg", kChatFields};
  return s;
}
const MessageSpec& CCitadelUserMessageGameOver::spec() {
  static constexpr MessageSpec s{"CCitadelUserMessageGameOver", kGameOverFields};
  return s;
}
const MessageSpec& CCitadelUserMsgBannedHeroes::spec() {
  static constexpr MessageSpec s{"CCitadelUserMsgBannedHeroes", kBannedHeroesFields};
  return s;
}
const MessageSpec& CCitadelUserMsgAbilitiesChanged::spec() {
  static constexpr MessageSpec s{"CCitadelUserMsgAbilitiesChanged", kAbilitiesChangedFields};
  return s;
}
const MessageSpec& CCitadelUserMsgFlexSlotUnlocked::spec() {
  static constexpr MessageSpec s{"CCitadelUserMsgFlexSlotUnlocked", kFlexSlotFields};
  return s;
}
const MessageSpec& CCitadelUserMessageImportantAbilityUsed::spec() {
  static constexpr MessageSpec s{"CCitadelUserMessageImportantAbilityUsed",
                                 kImportantAbilityFields};
  return s;
}

// Passes the body unchanged. On failure, the error carries the message.field path that
// decode_listed builds.
ProtoResult<CCitadelUserMessageDamage> decode_damage_msg(std::span<const uint8_t> body) {
  return decode_message<CCitadelUserMessageDamage>(body);
}
ProtoResult<CCitadelUserMsgAbilitiesChanged> decode_abilities_changed_msg(
    std::span<const uint8_t> body) {
  return decode_message<CCitadelUserMsgAbilitiesChanged>(body);
}
ProtoResult<CCitadelUserMsgChatMsg> decode_chat_msg(std::span<const uint8_t> body) {
  return decode_message<CCitadelUserMsgChatMsg>(body);
}
ProtoResult<CCitadelUserMsgHeroKilled> decode_hero_killed_msg(std::span<const uint8_t> body) {
  return decode_message<CCitadelUserMsgHeroKilled>(body);
}
ProtoResult<CCitadelUserMessageGameOver> decode_game_over_msg(std::span<const uint8_t> body) {
  return decode_message<CCitadelUserMessageGameOver>(body);
}
ProtoResult<CCitadelUserMsgFlexSlotUnlocked> decode_flex_slot_unlocked_msg(
    std::span<const uint8_t> body) {
  return decode_message<CCitadelUserMsgFlexSlotUnlocked>(body);
}
ProtoResult<CCitadelUserMessageImportantAbilityUsed> decode_important_ability_used_msg(
    std::span<const uint8_t> body) {
  return decode_message<CCitadelUserMessageImportantAbilityUsed>(body);
}
ProtoResult<CCitadelUserMsgBannedHeroes> decode_banned_heroes_msg(std::span<const uint8_t> body) {
  return decode_message<CCitadelUserMsgBannedHeroes>(body);
}
ProtoResult<CCitadelUserMsgRejuvStatus> decode_rejuv_status_msg(std::span<const uint8_t> body) {
  return decode_message<CCitadelUserMsgRejuvStatus>(body);
}
// Like the other decoders here, the only thing that ties it to its message is the spec chosen by
// the template argument.
ProtoResult<CCitadelUserMsgBossKilled> decode_boss_killed_msg(std::span<const uint8_t> body) {
  return decode_message<CCitadelUserMsgBossKilled>(body);
}
ProtoResult<CCitadelUserMsgStreetBrawlScoring> decode_street_brawl_scoring_msg(
    std::span<const uint8_t> body) {
  return decode_message<CCitadelUserMsgStreetBrawlScoring>(body);
}

}  // namespace quarn
