/*
 * Maps numeric message and event type ids to enum-style names for display. User message names live
 * in two dense tables indexed by id minus a first id, with nullptr marking ids that have no name;
 * the few game events sit in a small list that is searched linearly. slot_in does the bounds and
 * gap check for both tables, the name functions turn a slot back into a string, and
 * packet_message_name tries the three sources in a fixed order. user_message_name consults only
 * the game's own table and otherwise builds a name, so it never returns nullptr.
 */
#include "demo_format/proto/message_names.h"

namespace quarn {

namespace {

// The entry comments number the ids. If kCitadelUserMessageFirst matches the first comment, id 316
// sits at slot 16. The declared size of 74 sets N for slot_in: extra initializers fail to compile,
// and fewer would leave trailing nullptr gaps.
constexpr const char* kCitadelUserMessageNames[74] = {
    "k_EUserMsg_Damage",  // 300
    nullptr,  // 301
    nullptr,  // 302
    "k_EUserMsg_MapPing",  // 303
    "k_EUserMsg_TeamRewards",  // 304
    nullptr,  // 305
    "k_EUserMsg_AbilityFailed",  // 306
    nullptr,  // 307
    "k_EUserMsg_TriggerDamageFlash",  // 308
    "k_EUserMsg_AbilitiesChanged",  // 309
    "k_EUserMsg_RecentDamageSummary",  // 310
    "k_EUserMsg_SpectatorTeamChanged",  // 311
    "k_EUserMsg_ChatWheel",  // 312
    "k_EUserMsg_GoldHistory",  // 313
    "k_EUserMsg_ChatMsg",  // 314
    "k_EUserMsg_QuickResponse",  // 315
    "k_EUserMsg_PostMatchDetails",  // 316
    "k_EUserMsg_ChatEvent",  // 317
    "k_EUserMsg_AbilityInterrupted",  // 318
    "k_EUserMsg_HeroKilled",  // 319
    "k_EUserMsg_ReturnIdol",  // 320
    "k_EUserMsg_SetClientCameraAngles",  // 321
    "k_EUserMsg_MapLine",  // 322
    "k_EUserMsg_BulletHit",  // 323
    "k_EUserMsg_ObjectiveMask",  // 324
    "k_EUserMsg_ModifierApplied",  // 325
    "k_EUserMsg_CameraController",  // 326
    "k_EUserMsg_AuraModifierApplied",  // 327
    nullptr,  // 328
    "k_EUserMsg_ObstructedShotFired",  // 329
    "k_EUserMsg_AbilityLateFailure",  // 330
    "k_EUserMsg_AbilityPing",  // 331
    "k_EUserMsg_PostProcessingAnim",  // 332
    "k_EUserMsg_DeathReplayData",  // 333
    "k_EUserMsg_PlayerLifetimeStatInfo",  // 334
    nullptr,  // 335
    "k_EUserMsg_ForceShopClosed",  // 336
    "k_EUserMsg_StaminaConsumed",  // 337
    "k_EUserMsg_AbilityNotify",  // 338
    "k_EUserMsg_GetDamageStatsResponse",  // 339
    "k_EUserMsg_ParticipantStartSoundEvent",  // 340
    "k_EUserMsg_ParticipantStopSoundEvent",  // 341
    "k_EUserMsg_ParticipantStopSoundEventHash",  // 342
    "k_EUserMsg_ParticipantSetSoundEventParams",  // 343
    "k_EUserMsg_ParticipantSetLibraryStackFields",  // 344
    "k_EUserMsg_CurrencyChanged",  // 345
    "k_EUserMsg_GameOver",  // 346
    "k_EUserMsg_BossKilled",  // 347
    "k_EUserMsg_BossDamaged",  // 348
    "k_EUserMsg_MidBossSpawned",  // 349
    "k_EUserMsg_RejuvStatus",  // 350
    "k_EUserMsg_KillStreak",  // 351
    "k_EUserMsg_TeamMsg",  // 352
    "k_EUserMsg_PlayerRespawned",  // 353
    "k_EUserMsg_CallCheaterVote",  // 354
    "k_EUserMsg_MeleeHit",  // 355
    "k_EUserMsg_FlexSlotUnlocked",  // 356
    "k_EUserMsg_SeasonalKill",  // 357
    "k_EUserMsg_MusicQueue",  // 358
    nullptr,  // 359
    "k_EUserMsg_ItemPurchaseNotification",  // 360
    "k_EUserMsg_EntityPortalled",  // 361
    "k_EUserMsg_StreetBrawlScoring",  // 362
    "k_EUserMsg_HudGameAnnouncement",  // 363
    "k_EUserMsg_ItemDraftReaction",  // 364
    "k_EUserMsg_ImportantAbilityUsed",  // 365
    "k_EUserMsg_BannedHeroes",  // 366
    "k_EUserMsg_CombatLogEntry",  // 367
    "k_EUserMsg_CombatLogBulkData",  // 368
    "k_EUserMsg_PlayerTyping",  // 369
    "k_EUserMsg_ChangeHeroStatus",  // 370
    "k_EUserMsg_LocalLobby",  // 371
    "k_EUserMsg_SoulBagPickup",  // 372
    "k_EUserMsg_HeroReleaseVote",  // 373
};

// Ids 171 to 199 are all gaps, so only "UM_MAX_BASE" fills the last slot, and those gap ids yield
// no slot.
constexpr const char* kBaseUserMessageNames[100] = {
    "UM_AchievementEvent",  // 101
    nullptr,  // 102
    nullptr,  // 103
    "UM_CurrentTimescale",  // 104
    "UM_DesiredTimescale",  // 105
    "UM_Fade",  // 106
    "UM_GameTitle",  // 107
    nullptr,  // 108
    nullptr,  // 109
    "UM_HudMsg",  // 110
    "UM_HudText",  // 111
    nullptr,  // 112
    "UM_ColoredText",  // 113
    "UM_RequestState",  // 114
    "UM_ResetHUD",  // 115
    "UM_Rumble",  // 116
    "UM_SayText",  // 117
    "UM_SayText2",  // 118
    "UM_SayTextChannel",  // 119
    "UM_Shake",  // 120
    "UM_ShakeDir",  // 121
    "UM_WaterShake",  // 122
    nullptr,  // 123
    "UM_TextMsg",  // 124
    "UM_ScreenTilt",  // 125
    nullptr,  // 126
    nullptr,  // 127
    "UM_VoiceMask",  // 128
    nullptr,  // 129
    "UM_SendAudio",  // 130
    "UM_ItemPickup",  // 131
    "UM_AmmoDenied",  // 132
    nullptr,  // 133
    "UM_ShowMenu",  // 134
    "UM_CreditsMsg",  // 135
    nullptr,  // 136
    nullptr,  // 137
    nullptr,  // 138
    nullptr,  // 139
    nullptr,  // 140
    nullptr,  // 141
    "UM_CloseCaptionPlaceholder",  // 142
    "UM_CameraTransition",  // 143
    "UM_AudioParameter",  // 144
    "UM_ParticleManager",  // 145
    "UM_HudError",  // 146
    nullptr,  // 147
    "UM_CustomGameEvent",  // 148
    "UM_AnimGraphUpdate",  // 149
    "UM_HapticsManagerPulse",  // 150
    "UM_HapticsManagerEffect",  // 151
    nullptr,  // 152
    "UM_UpdateCssClasses",  // 153
    "UM_ServerFrameTime",  // 154
    "UM_LagCompensationError",  // 155
    "UM_RequestDllStatus",  // 156
    "UM_RequestUtilAction",  // 157
    "UM_UtilActionResponse",  // 158
    "UM_DllStatusResponse",  // 159
    "UM_RequestInventory",  // 160
    "UM_InventoryResponse",  // 161
    "UM_RequestDiagnostic",  // 162
    "UM_DiagnosticResponse",  // 163
    "UM_ExtraUserData",  // 164
    "UM_NotifyResponseFound",  // 165
    "UM_PlayResponseConditional",  // 166
    "UM_UserSentBugBug",  // 167
    "UM_UsageReport",  // 168
    "UM_RemoteServerCommand",  // 169
    "UM_RemoteServerResponse",  // 170
    nullptr,  // 171
    nullptr,  // 172
    nullptr,  // 173
    nullptr,  // 174
    nullptr,  // 175
    nullptr,  // 176
    nullptr,  // 177
    nullptr,  // 178
    nullptr,  // 179
    nullptr,  // 180
    nullptr,  // 181
    nullptr,  // 182
    nullptr,  // 183
    nullptr,  // 184
    nullptr,  // 185
    nullptr,  // 186
    nullptr,  // 187
    nullptr,  // 188
    nullptr,  // 189
    nullptr,  // 190
    nullptr,  // 191
    nullptr,  // 192
    nullptr,  // 193
    nullptr,  // 194
    nullptr,  // 195
    nullptr,  // 196
    nullptr,  // 197
    nullptr,  // 198
    nullptr,  // 199
    "UM_MAX_BASE",  // 200
};

// type is unsigned. base_game_event_name compares it with an int64_t id, which converts type to
// int64_t, so a negative id never matches.
struct GameEventName {
  uint32_t type;
  const char* name;
};

// Listed in ascending type but searched linearly, so the order does not matter. Ids 452 to 457 and
// 460 have no name.
constexpr GameEventName kBaseGameEventNames[] = {
    {450, "GE_FireBullets"},          {451, "GE_PlayerAnimEvent"},
    {458, "GE_ParticleSystemManager"}, {459, "GE_ScreenTextPretty"},
    {461, "GE_BulletImpact"},         {462, "GE_EnableSatVolumesEvent"},
    {463, "GE_PlaceSatVolumeEvent"},  {464, "GE_DisableSatVolumesEvent"},
    {465, "GE_RemoveSatVolumeEvent"}, {466, "GE_RemoveBullet"},
};

// N comes from the array reference, so the range check always matches the table size. For example,
// with first 300 and N 74, ids 299 and 374 fall outside, 301 lands on a nullptr gap and gives
// nullopt, and 303 gives slot 3.
template <size_t N>
std::optional<size_t> slot_in(const char* const (&names)[N], int64_t first, int64_t number) {
  if (number < first || number >= first + static_cast<int64_t>(N)) return std::nullopt;
  // The check above guarantees that number - first lies in [0, N), so the cast and the index stay
  // within the array.
  const size_t slot = static_cast<size_t>(number - first);
  if (!names[slot]) return std::nullopt;
  return slot;
}

}  // namespace

std::optional<size_t> citadel_user_message_slot(int64_t number) {
  return slot_in(kCitadelUserMessageNames, kCitadelUserMessageFirst, number);
}

// Returns nullptr both for ids outside the table and for gaps.
const char* citadel_user_message_name(int64_t number) {
  const auto slot = citadel_user_message_slot(number);
  return slot ? kCitadelUserMessageNames[*slot] : nullptr;
}

std::optional<size_t> base_user_message_slot(int64_t number) {
  return slot_in(kBaseUserMessageNames, kBaseUserMessageFirst, number);
}

const char* base_user_message_name(int64_t number) {
  const auto slot = base_user_message_slot(number);
  return slot ? kBaseUserMessageNames[*slot] : nullptr;
}

// Returns the first matching entry's name, or nullptr when no entry matches.
const char* base_game_event_name(int64_t number) {
  for (const GameEventName& entry : kBaseGameEventNames)
    if (entry.type == number) return entry.name;
  return nullptr;
}

// The unsigned type widens to int64_t for each lookup. Citadel user messages are tried first, then
// game events, then base user messages. With the ranges the tables' comments give, they do not
// overlap, and nullptr comes back when none matches.
const char* packet_message_name(uint32_t type) {
  if (const char* name = citadel_user_message_name(type)) return name;
  if (const char* name = base_game_event_name(type)) return name;
  return base_user_message_name(type);
}

// Unlike packet_message_name, base user messages and game events are not looked up here. For
// example, 110 returns "UserMessage_110" even if the base table names it, and -5 gives
// "UserMessage_-5".
std::string user_message_name(int32_t type) {
  if (const char* name = citadel_user_message_name(type)) return name;
  return "UserMessage_" + std::to_string(type);
}

}  // namespace quarn
