/*
 * Collects the abilities, chat, flex-slot and item-purchase datasets, one row per decoded message
 * of a wanted type. Controller field keys are resolved once per pass. Chat and item rows read hero
 * and steam ids from the controller live at the message's tick, while ability rows go through the
 * pass's pawn-to-hero map. Item change codes are named here, and code 4 depends on the game build,
 * taken from the game directory or else the demo header. A message that fails to decode adds no
 * row and raises no error.
 */
#include "core/datasets/message_events.h"

#include "core/players/player_lookups.h"
#include "demo_format/entity/serializer.h"

namespace quarn {

namespace {

// An unsigned 32-bit decimal: an optional '+', then one digit or more, no overflow.
std::optional<uint32_t> parse_build_number(std::string_view text) {
  // Example: "+123" gives 123; "+" and "" give none; "4294967296" gives none because it passes
  // UINT32_MAX.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // The check runs after every digit, so value stays below ten times UINT32_MAX plus ten and
    // uint64_t cannot overflow.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

// Walks the path's components from last to first, split on '/' or '\\', and returns the build of
// the last component that is citadel_v followed by a number. Example: "a/citadel_v5412/game" tries
// "game", then "citadel_v5412", and gives 5412.
std::optional<uint32_t> game_build_of_directory(std::string_view directory) {
  constexpr std::string_view kPrefix = "citadel_v";
  size_t end = directory.size();
  for (;;) {
    // When end reaches 0 there is nothing left to search, so the piece is empty, cut is npos and
    // the loop ends. A trailing separator gives one empty piece first.
    const size_t cut = end == 0 ? std::string_view::npos : directory.find_last_of("/\\", end - 1);
    const size_t begin = cut == std::string_view::npos ? 0 : cut + 1;
    const std::string_view piece = directory.substr(begin, end - begin);
    // A bare "citadel_v" fails the size test. A tail that is not a number moves on to the next
    // component to the left.
    if (piece.size() > kPrefix.size() && piece.starts_with(kPrefix))
      if (auto build = parse_build_number(piece.substr(kPrefix.size()))) return build;
    if (cut == std::string_view::npos) return std::nullopt;
    end = cut;
  }
}

std::string_view item_change_name(std::optional<int32_t> change,
                                  const std::optional<std::string>& game_directory,
                                  std::optional<int32_t> header_build) {
  if (!change) return "unknown";
  switch (*change) {
    case 0: return "purchased";
    case 1: return "upgraded";
    case 2: return "sold";
    case 3: return "swapped";
    case 4: {
      std::optional<uint32_t> build =
          game_directory ? game_build_of_directory(*game_directory) : std::nullopt;
      // The header build is used only when the directory gives none, and a negative header value
      // counts as no build.
      if (!build && header_build && *header_build >= 0) build = static_cast<uint32_t>(*header_build);
      if (!build) return "unknown";
      // Code 4 reads as leveled_up from LEVELED_UP_MIN_BUILD on and as failure on older builds;
      // with no build known, it is unknown.
      return *build >= LEVELED_UP_MIN_BUILD ? "leveled_up" : "failure";
    }
    case 5: return "failure";
    default: return "unknown";
  }
}

std::optional<uint64_t> controller_steam_id(std::optional<int32_t> player_slot,
                                            const EntityTable& entities,
                                            std::optional<FieldKey> steam_key) {
  // A negative or INT32_MAX slot gives none. Slot s maps to entity index s + 1, so slot 0 reads
  // index 1.
  if (!player_slot || *player_slot < 0 || *player_slot == INT32_MAX) return std::nullopt;
  const Entity* controller =
      entity_of_class(entities, static_cast<uint64_t>(*player_slot) + 1, kPlayerControllerClass);
  if (!controller) return std::nullopt;
  const FieldValue* value = field_value(controller->fields, steam_key);
  const uint64_t* steam_id = value ? std::get_if<uint64_t>(value) : nullptr;
  // A steam id of 0 counts as none, and so does a field holding any alternative other than
  // uint64_t.
  if (!steam_id || *steam_id == 0) return std::nullopt;
  return *steam_id;
}

namespace {

class MessageEventCollector final : public DatasetCollector {
 public:
  explicit MessageEventCollector(const WantedDatasets& wanted) : wanted_(wanted) {}

  void resolve_keys(const ParserState& state) override {
    // Only item purchases and chat read controller keys. Without a controller serializer, both
    // keys stay empty.
    if (!wanted_.any_of({DatasetId::ItemPurchases, DatasetId::Chat})) return;
    const auto* controller = find_serializer(state.serializers, kPlayerControllerClass);
    if (!controller || !*controller) return;
    hero_key_ = resolve_field_key(**controller, "m_PlayerDataGlobal.m_nHeroID");
    steam_key_ = resolve_field_key(**controller, "m_steamID");
  }

  void on_message(const CollectedMessage& message, const TickView& view) override {
    const int32_t tick = static_cast<int32_t>(message.tick);
    const EntityTable& entities = view.state.entities;
    switch (message.msg_type) {
      case k_EUserMsg_ImportantAbilityUsed: {
        if (!wanted_.has(DatasetId::Abilities)) return;
        auto m = decode_important_ability_used_msg(message.body);
        if (!m) return;
        int64_t hero_id = 0;
        // The handle's index bits pick the slot in the shared map, which this tick's visit has
        // already refreshed. An invalid handle or an unmapped slot gives hero id 0.
        if (m->player && static_cast<uint32_t>(*m->player) != INVALID_ENTITY_HANDLE)
          hero_id = view.shared.pawn_hero_ids.find(*m->player & ENTITY_INDEX_MASK).value_or(0);
        abilities_.tick.append(tick);
        abilities_.hero_id.append(hero_id);
        // An absent ability name becomes an empty string, not null; chat text below does the same.
        abilities_.ability.append(m->ability_name ? std::string_view(*m->ability_name) : "");
        return;
      }
      case k_EUserMsg_ChatMsg: {
        if (!wanted_.has(DatasetId::Chat)) return;
        auto m = decode_chat_msg(message.body);
        if (!m) return;
        chat_.tick.append(tick);
        chat_.hero_id.append(controller_field_int(entities, m->player_slot, hero_key_));
        chat_.text.append(m->text ? std::string_view(*m->text) : "");
        // An absent all_chat flag counts as team chat.
        chat_.chat_type.append(m->all_chat.value_or(false) ? "all" : "team");
        return;
      }
      case k_EUserMsg_FlexSlotUnlocked: {
        if (!wanted_.has(DatasetId::FlexSlots)) return;
        auto m = decode_flex_slot_unlocked_msg(message.body);
        if (!m) return;
        flex_.tick.append(tick);
        flex_.team_num.append(m->team_number.value_or(0));
        return;
      }
      case k_EUserMsg_AbilitiesChanged: {
        if (!wanted_.has(DatasetId::ItemPurchases)) return;
        auto m = decode_abilities_changed_msg(message.body);
        if (!m) return;
        items_.tick.append(tick);
        // steam_id is appended as the optional from controller_steam_id, so this column can hold
        // nulls.
        items_.steam_id.append(controller_steam_id(m->purchaser_player_slot, entities, steam_key_));
        items_.hero_id.append(controller_field_int(entities, m->purchaser_player_slot, hero_key_));
        items_.ability_id.append(static_cast<uint32_t>(m->ability_id.value_or(0)));
        items_.change.append(item_change_name(m->change, view.shared.inputs.game_directory,
                                              view.shared.inputs.header_build));
        return;
      }
      default: return;
    }
  }

  // Each call finishes one group's builders. Any id other than the first three builds item
  // purchases.
  Result<frame::Frame, LoadFailure> build_frame(DatasetId id, const PassShared&) override {
    switch (id) {
      case DatasetId::Abilities:
        return make_dataset_frame({{"tick", abilities_.tick.finish()},
                                   {"hero_id", abilities_.hero_id.finish()},
                                   {"ability", abilities_.ability.finish()}});
      case DatasetId::Chat:
        return make_dataset_frame({{"tick", chat_.tick.finish()},
                                   {"hero_id", chat_.hero_id.finish()},
                                   {"text", chat_.text.finish()},
                                   {"chat_type", chat_.chat_type.finish()}});
      case DatasetId::FlexSlots:
        return make_dataset_frame(
            {{"tick", flex_.tick.finish()}, {"team_num", flex_.team_num.finish()}});
      default:
        return make_dataset_frame({{"tick", items_.tick.finish()},
                                   {"steam_id", items_.steam_id.finish()},
                                   {"hero_id", items_.hero_id.finish()},
                                   {"ability_id", items_.ability_id.finish()},
                                   {"change", items_.change.finish()}});
    }
  }

 private:
  // Checked for each message, so unwanted types are dropped before they are decoded.
  WantedDatasets wanted_;
  std::optional<FieldKey> hero_key_;   // m_PlayerDataGlobal.m_nHeroID of the controller
  std::optional<FieldKey> steam_key_;  // m_steamID of the controller
  // Within each group, every builder gets one append per row, which keeps the group's columns the
  // same length.
  struct {
    frame::Int32Builder tick;
    frame::Int64Builder hero_id;
    frame::StringViewBuilder ability;
  } abilities_;
  struct {
    frame::Int32Builder tick;
    frame::Int64Builder hero_id;
    frame::StringViewBuilder text, chat_type;
  } chat_;
  struct {
    frame::Int32Builder tick, team_num;
  } flex_;
  struct {
    frame::Int32Builder tick;
    frame::UInt64Builder steam_id;
    frame::Int64Builder hero_id;
    frame::UInt32Builder ability_id;
    frame::StringViewBuilder change;
  } items_;
};

}  // namespace

std::unique_ptr<DatasetCollector> make_message_event_collector(const WantedDatasets& wanted) {
  return std::make_unique<MessageEventCollector>(wanted);
}

}  // namespace quarn
