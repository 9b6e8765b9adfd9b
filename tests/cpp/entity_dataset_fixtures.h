// A hand-built world for the entity datasets: serializers of every class they read, entities
// placed in their slots with chosen values, and the per-tick change lists a tick leaves behind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "modifier_table_fixtures.h"
#include "player_fixtures.h"

namespace quarn::testing {

// A growable vector whose elements hold `members`, as the send tables build it.
inline std::shared_ptr<const SerializerField> vector_of(
    std::string name, std::vector<std::shared_ptr<const SerializerField>> members) {
  auto f = std::make_shared<SerializerField>();
  f->var_name = std::move(name);
  f->special = FieldSpecial::dynamic_serializer_array();
  f->child = make_serializer("", {node("element", std::move(members))});
  return f;
}

inline std::shared_ptr<const SerializerField> origin_node() {
  return node("CBodyComponent",
              {node("m_skeletonInstance",
                    {node("m_vecOrigin", {node("m_cellX"), node("m_cellY"), node("m_cellZ"),
                                          node("m_vecX"), node("m_vecY"), node("m_vecZ")})})});
}

// A class with an origin and the named plain fields after it.
inline std::shared_ptr<const Serializer> class_with(std::string name,
                                                    std::vector<std::string> fields) {
  std::vector<std::shared_ptr<const SerializerField>> nodes = {origin_node()};
  for (auto& f : fields) nodes.push_back(node(std::move(f)));
  return make_serializer(std::move(name), std::move(nodes));
}

inline std::shared_ptr<const Serializer> dataset_controller_serializer() {
  return make_serializer(
      "CCitadelPlayerController",
      {node("m_nTickBase"), node("m_hHeroPawn"), node("m_hPawn"), node("m_steamID"),
       node("m_PlayerDataGlobal",
            {node("m_nHeroID"),
             vector_of("m_vecAbilityUpgradeState", {node("m_ItemID"), node("m_nUpgradeInfo")}),
             vector_of("m_vecStatViewerModifierValues",
                       {node("m_eValType"), node("m_flValue")})})});
}

inline std::shared_ptr<const Serializer> dataset_rules_serializer() {
  return make_serializer(
      "CCitadelGameRulesProxy",
      {node("m_pGameRules",
            {node("m_nTotalPausedTicks"), node("m_timeKothCashInStarted"),
             node("m_nKothScoringTeam"), node("m_vKothCashInCurrentLocation"),
             node("m_tStreetBrawl",
                  {node("m_iRound"), node("m_eStreetBrawlState"), node("m_iTeamAmberScore"),
                   node("m_iTeamSapphireScore"), node("m_iLastBuyCountDown"),
                   node("m_flNextStateTime"), node("m_flStreetBrawlStateStartTime"),
                   node("m_flStreetBrawlTotalNonCombatTime")})})});
}

struct DatasetWorld : PlayerWorld {
  ModifierTables modifiers;

  DatasetWorld() {
    install(dataset_controller_serializer());
    install(dataset_rules_serializer());
    const std::vector<std::string> boss = {"m_iHealth", "m_iMaxHealth", "m_iTeamNum", "m_iLane"};
    for (const char* name : {"CNPC_Boss_Tier2", "CNPC_BarrackBoss", "CNPC_MidBoss"})
      install(class_with(name, boss));
    install(class_with("CNPC_Boss_Tier3", {"m_iHealth", "m_iMaxHealth", "m_iTeamNum", "m_iLane",
                                           "m_ePhase"}));
    install(class_with("CCitadel_Destroyable_Building", {"m_iHealth", "m_iMaxHealth", "m_iTeamNum"}));
    install(class_with("CNPC_TrooperNeutral",
                       {"m_iHealth", "m_iMaxHealth", "m_iTeamNum", "m_lifeState"}));
    install(class_with("CCitadel_BreakableProp", {"m_nSubclassID", "m_iTeamNum"}));
    install(class_with("CNPC_Neutral_SinnersSacrifice", {"m_iHealth", "m_iMaxHealth", "m_iTeamNum"}));
    install(class_with("CCitadelIdolReturnTrigger", {"m_bDisabled", "m_iTeamNum"}));
    install(class_with("CCitadelItemKothSpawner", {}));
    install(class_with("CCitadel_Ability_Dash",
                       {"m_nSubclassID", "m_eAbilitySlot", "m_flCooldownStart", "m_flCooldownEnd",
                        "m_iRemainingCharges", "m_flChargeRechargeStart", "m_flChargeRechargeEnd",
                        "m_hOwnerEntity"}));
    state.string_tables = modifiers.tables;
  }

  // Starts tick `t`: the previous tick's change lists are emptied.
  void begin_tick(int32_t t) {
    clear_tick_changes(state);
    state.tick = static_cast<uint32_t>(t);
  }

  // Records a create or update of the entity in the tick's lists.
  void changed(const Entity& e, EntityEventKind kind = EntityEventKind::Updated) {
    state.entities.changed_entities.push_back(e.index);
    event(e, kind);
  }
  void event(const Entity& e, EntityEventKind kind) {
    state.entities.events.push_back({e.class_name, e.index, e.serial, e.class_id, kind});
  }

  // The entity of a slot put there in the same tick, with a serial.
  Entity& spawn(uint32_t index, std::string_view class_name, uint32_t serial = 1) {
    Entity& e = put(index, class_name);
    e.serial = serial;
    return e;
  }

  // Places its origin cell at 32 (offset 0), so its world position is the offset itself.
  void place(Entity& e, float x, float y, float z) const {
    for (const char* cell : {"m_cellX", "m_cellY", "m_cellZ"})
      set(e, std::string("CBodyComponent.m_skeletonInstance.m_vecOrigin.") + cell, uint32_t{32});
    set(e, "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecX", x);
    set(e, "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecY", y);
    set(e, "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecZ", z);
  }

  // Writes an "ActiveModifiers" entry in the session's tables and lists it as changed.
  void modifier(uint64_t index, const std::vector<uint8_t>& data) {
    StringTable& table = state.string_tables[1];
    if (table.entries.size() <= index) table.entries.resize(index + 1);
    table.entries[index].user_data = data;
    table.changed_entries.push_back(index);
  }

  // A pawn with a hero, and the handle that names it.
  uint32_t hero_pawn(uint32_t index, int64_t hero) {
    Entity& p = pawn(index);
    set(p, "m_CCitadelHeroComponent.m_spawnedHero.m_nHeroID", hero);
    return index | (1u << 14);
  }
};

}  // namespace quarn::testing

#include <cstdio>

#include "core/datasets/ability_datasets.h"
#include "core/datasets/loader_pass.h"

namespace quarn::testing {

// A catalog's value types: three of the reported names and one that is not.
inline ModifierValueTypeMap stat_value_types() {
  return parse_modifier_value_types(
             R"({"modifier_value_types":{"7":"MODIFIER_VALUE_TECH_POWER",)"
             R"("9":"MODIFIER_VALUE_TECH_RESIST_REDUCTION","11":"MODIFIER_VALUE_HEALTH_MAX",)"
             R"("12":"MODIFIER_VALUE_SOMETHING_ELSE"}})")
      .value();
}

inline WantedDatasets only(std::initializer_list<DatasetId> ids) {
  WantedDatasets wanted;
  for (DatasetId id : ids) wanted.set(id);
  return wanted;
}

inline LoaderInputs stat_inputs() {
  LoaderInputs inputs;
  inputs.modifier_value_types = stat_value_types();
  return inputs;
}

// The loader's pass over hand-made ticks: `visit` at each tick, Damage messages given as bodies.
class TestPass {
 public:
  explicit TestPass(WantedDatasets wanted, LoaderInputs inputs = {})
      : pass_(wanted, std::move(inputs), false) {}

  void visit(const ParserState& state, const std::vector<std::vector<uint8_t>>& damage = {}) {
    std::vector<CollectedMessage> messages;
    for (const auto& body : damage) {
      CollectedMessage& m = messages.emplace_back();
      m.msg_type = k_EUserMsg_Damage;
      m.tick = state.tick;
      m.body = body;
    }
    pass_.visit(state, messages);
  }
  std::optional<LoadFailure> finish() { return pass_.finish(); }
  Result<frame::Frame, LoadFailure> build_frame(DatasetId id) { return pass_.build_frame(id); }
  LoaderPass& loader() { return pass_; }

 private:
  LoaderPass pass_;
};

// One row of a frame as its values separated by blanks; null as "null", floats by %g.
inline std::string frame_row(const frame::Frame& f, int64_t row) {
  std::string out;
  for (const frame::NamedColumn& named : f.columns()) {
    const frame::Column& c = *named.column;
    if (!out.empty()) out += ' ';
    if (!c.is_valid(row)) {
      out += "null";
      continue;
    }
    char text[64];
    switch (c.type) {
      case frame::DataType::Int32: out += std::to_string(c.value<int32_t>(row)); break;
      case frame::DataType::Int64: out += std::to_string(c.value<int64_t>(row)); break;
      case frame::DataType::UInt32: out += std::to_string(c.value<uint32_t>(row)); break;
      case frame::DataType::UInt64: out += std::to_string(c.value<uint64_t>(row)); break;
      case frame::DataType::Float32:
        std::snprintf(text, sizeof text, "%g", static_cast<double>(c.value<float>(row)));
        out += text;
        break;
      case frame::DataType::StringView: out += c.string_value(row); break;
      default: out += "?"; break;
    }
  }
  return out;
}

inline std::vector<std::string> frame_rows(const frame::Frame& f) {
  std::vector<std::string> rows;
  for (int64_t r = 0; r < f.height(); ++r) rows.push_back(frame_row(f, r));
  return rows;
}

inline std::vector<std::string> dataset_rows(TestPass& pass, DatasetId id) {
  auto built = pass.build_frame(id);
  if (!built.ok()) return {"frame error: " + built.error().message};
  return frame_rows(*built);
}

}  // namespace quarn::testing
