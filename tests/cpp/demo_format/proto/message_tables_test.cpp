// Every message table of the game's protocol: the field lookup finds each listed row, so no
// listed field can be skipped as unknown because its table is out of order or holds a number
// twice.
#include <gtest/gtest.h>

#include "demo_format/proto/class_info_message.h"
#include "demo_format/proto/collected_messages.h"
#include "demo_format/proto/demo_messages.h"
#include "demo_format/proto/file_info_messages.h"
#include "demo_format/proto/game_event_messages.h"
#include "demo_format/proto/match_info_messages.h"
#include "demo_format/proto/modifier_messages.h"
#include "demo_format/proto/net_messages.h"
#include "demo_format/proto/serializer_messages.h"
#include "demo_format/proto/user_messages.h"

namespace quarn {
namespace {

using namespace match_metadata;

template <class... M>
std::vector<const proto::MessageSpec*> specs() {
  return {&M::spec()...};
}

TEST(MessageTables, EveryListedFieldIsFoundByItsNumber) {
  const auto all = specs<
      // packets, send tables, class info, file header and info, user-message wrapper
      CDemoPacket, ItemsT, TableT, CDemoStringTables, CDemoFullPacket, CDemoSendTables,
      ProtoFlattenedSerializerT, PolymorphicFieldT, ProtoEnumInfoT, ProtoFlattenedSerializerFieldT,
      ProtoCoordSizeParamsT, CsvcMsgFlattenedSerializer, ClassT, CDemoClassInfo, CDemoFileHeader,
      CPlayerInfo, CHeroSelectEvent, CDotaGameInfo, CcsGameInfo, CGameInfo, CDemoFileInfo,
      CsvcMsgUserMessage,
      // engine messages inside packets
      QuantizedFloatEncoderAliasT, CsvcMsgGameSessionConfiguration, CsvcMsgServerInfo,
      CsvcMsgCreateStringTable, CsvcMsgUpdateStringTable, AlternateBaselineT,
      NonTransmittedEntitiesT, OutofpvsEntityUpdatesT, CsvcMsgPacketEntities,
      // game events, user messages, modifiers
      CMsgSource1LegacyGameEventList, GameEventDescriptorT, GameEventListKeyT,
      CMsgSource1LegacyGameEvent, GameEventKeyT, CCitadelUserMessageDamage,
      CCitadelUserMsgHeroKilled, CCitadelUserMsgChatMsg, CCitadelUserMessageGameOver,
      CCitadelUserMsgBannedHeroes, CCitadelUserMsgAbilitiesChanged,
      CCitadelUserMsgFlexSlotUnlocked, CCitadelUserMessageImportantAbilityUsed, CMsgVector,
      CModifierTableEntry,
      // match metadata
      Objective, Path, CMsgMatchPlayerPathsData, DamageToPlayer, DamageSource, DamageDealer,
      SourceDetails, CMsgMatchPlayerDamageMatrix, Pause, WatchedDeathReplay, MidBoss,
      StreetBrawlRound, CustomUserStatInfo, Teams, CExtraMsgBlock, MatchInfo,
      CMsgMatchMetaDataContents, Position, Deaths, Items, Ping, AbilityStat, BookReward,
      PlayerAccolade, CMsgHeroXpGrant, CMsgTrackedStat, HeroXpReward, CMsgEquippedItemList,
      CMsgPlayerHeroData, PowerUpBuff, CMsgMatchPlayerRankData, Players, GoldSource,
      CustomUserStat, PlayerStats, CsoEconItemAttribute, CsoEconItemEquipped, CsoEconItem>();
  for (const proto::MessageSpec* spec : all) {
    ASSERT_FALSE(spec->fields.empty()) << spec->name;
    for (size_t i = 0; i < spec->fields.size(); ++i) {
      const proto::FieldSpec& row = spec->fields[i];
      EXPECT_GT(row.number, 0u) << spec->name << "." << row.name;
      if (i > 0) {
        EXPECT_LT(spec->fields[i - 1].number, row.number) << spec->name << "." << row.name;
      }
      EXPECT_EQ(spec->find(row.number), &row) << spec->name << "." << row.name;
    }
  }
}

}  // namespace
}  // namespace quarn
