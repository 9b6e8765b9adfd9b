// Every message table: numbers strictly increasing (the engine's lookup relies on it) and
// unique field names within a message.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "demo_format/proto/demo_messages.h"
#include "demo_format/proto/game_event_messages.h"
#include "demo_format/proto/match_info_messages.h"
#include "demo_format/proto/modifier_messages.h"
#include "demo_format/proto/serializer_messages.h"
#include "demo_format/proto/user_messages.h"

namespace quarn {
namespace {

// Each field is checked three ways: its number must exceed the previous field's number, its name
// must not already be in the set, and find on its number must return the address of that exact
// entry.
TEST(FieldTables, SortedByNumberWithUniqueNames) {
  // Tables from the demo, string-table, serializer, game-event, modifier and user-message headers.
  // A message type missing from this array or the one below gets no check.
  const proto::MessageSpec* specs[] = {
      &CDemoPacket::spec(), &CDemoFullPacket::spec(), &CDemoStringTables::spec(),
      &TableT::spec(), &ItemsT::spec(), &CDemoSendTables::spec(),
      &CsvcMsgFlattenedSerializer::spec(), &ProtoFlattenedSerializerT::spec(),
      &ProtoFlattenedSerializerFieldT::spec(), &PolymorphicFieldT::spec(),
      &ProtoEnumInfoT::spec(), &ProtoCoordSizeParamsT::spec(),
      &CMsgSource1LegacyGameEventList::spec(), &GameEventDescriptorT::spec(),
      &GameEventListKeyT::spec(), &CMsgSource1LegacyGameEvent::spec(), &GameEventKeyT::spec(),
      &CMsgVector::spec(), &CModifierTableEntry::spec(), &CCitadelUserMessageDamage::spec(),
      &CCitadelUserMsgHeroKilled::spec(), &CCitadelUserMsgChatMsg::spec(),
      &CCitadelUserMessageGameOver::spec(), &CCitadelUserMsgBannedHeroes::spec(),
      &CCitadelUserMsgAbilitiesChanged::spec(), &CCitadelUserMsgFlexSlotUnlocked::spec(),
      &CCitadelUserMessageImportantAbilityUsed::spec(),
  };
  using namespace match_metadata;
  // The match-metadata tables live in namespace match_metadata, which the using-directive above
  // brings in; they are kept in their own array and joined to the first below.
  const proto::MessageSpec* metadata_specs[] = {
      &CMsgMatchMetaDataContents::spec(), &MatchInfo::spec(), &Objective::spec(), &Path::spec(),
      &CMsgMatchPlayerPathsData::spec(), &DamageToPlayer::spec(), &DamageSource::spec(),
      &DamageDealer::spec(), &SourceDetails::spec(), &CMsgMatchPlayerDamageMatrix::spec(),
      &Pause::spec(), &WatchedDeathReplay::spec(), &MidBoss::spec(), &StreetBrawlRound::spec(),
      &CustomUserStatInfo::spec(), &Teams::spec(), &CExtraMsgBlock::spec(), &Players::spec(),
      &Position::spec(), &Deaths::spec(), &Items::spec(), &Ping::spec(), &AbilityStat::spec(),
      &BookReward::spec(), &PlayerAccolade::spec(), &CMsgHeroXpGrant::spec(),
      &CMsgTrackedStat::spec(), &HeroXpReward::spec(), &CMsgEquippedItemList::spec(),
      &CMsgPlayerHeroData::spec(), &PowerUpBuff::spec(), &CMsgMatchPlayerRankData::spec(),
      &PlayerStats::spec(), &GoldSource::spec(), &CustomUserStat::spec(), &CsoEconItem::spec(),
      &CsoEconItemAttribute::spec(), &CsoEconItemEquipped::spec(),
  };
  // Both arrays are copied into one vector so a single loop covers every table.
  std::vector<const proto::MessageSpec*> all(std::begin(specs), std::end(specs));
  all.insert(all.end(), std::begin(metadata_specs), std::end(metadata_specs));
  // The set of names is rebuilt for each message, so the same name in two different messages is
  // allowed.
  for (const proto::MessageSpec* spec : all) {
    std::set<std::string> names;
    for (size_t i = 0; i < spec->fields.size(); ++i) {
      if (i > 0) {
        // Strict less-than rejects a repeated number as well as a descending one. The message name
        // is streamed so a failure says which table broke.
        EXPECT_LT(spec->fields[i - 1].number, spec->fields[i].number) << spec->name;
      }
      // set::insert reports false in .second when the name was already there, which flags a
      // repeated field name.
      EXPECT_TRUE(names.insert(spec->fields[i].name).second) << spec->name;
      // Addresses are compared, not values, so a lookup that lands on a different entry with the
      // same number still fails.
      EXPECT_EQ(spec->find(spec->fields[i].number), &spec->fields[i]) << spec->name;
    }
    // Numbers the table does not hold must give nullptr rather than a neighbouring entry; 0 and
    // 100000 probe well below and well above the listed numbers.
    EXPECT_EQ(spec->find(0), nullptr);
    EXPECT_EQ(spec->find(100000), nullptr);
  }
}

}  // namespace
}  // namespace quarn
