// Fixtures of the hero-stat code: a generator of hero-stat catalogs in the catalog file model
// (the four files, read by the loader's own parser), and a hand-built replay state with the
// player, pawn and ability classes whose fields the stat readers name.
#pragma once

#include <cassert>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_fixture.h"
#include "core/catalog/json_value.h"
#include "core/catalog/stat_catalog.h"
#include "core/catalog/stat_catalog_load.h"
#include "core/hero_stats/player_inputs.h"
#include "core/hero_stats/stat_context.h"
#include "core/playback/playback_session.h"
#include "player_fixtures.h"

namespace quarn::testing {

// Records are given as JSON member texts; the generator assembles the four files. Optional
// members are written only when given, so a record can lack any of them.
class HeroStatCatalogBuilder {
 public:
  // Builds the record from the shared layout and adds the numeric hero_id member. For example,
  // hero(6, "hero_six", "{}") gives
  // {"record_key":"hero_six","definition_path":"heroes/hero_six","definition":{},"stat_changes":[],"hero_id":6}.
  HeroStatCatalogBuilder& hero(int64_t id, const std::string& key, const std::string& definition,
                               const std::string& stat_changes = "[]") {
    heroes_.push_back(record(key, "heroes/" + key, definition, stat_changes,
                             R"(,"hero_id":)" + std::to_string(id)));
    return *this;
  }
  // Abilities, weapons and items alike live in the abilities file.
  HeroStatCatalogBuilder& ability(uint32_t id, const std::string& key, const std::string& definition,
                                  const std::string& stat_changes = "[]") {
    // Each ability record gets both ability_id and ability_name, and the name is always the record
    // key, so in generated catalogs an ability's name and key never differ.
    abilities_.push_back(record(key, "abilities/" + key, definition, stat_changes,
                                R"(,"ability_id":)" + std::to_string(id) + R"(,"ability_name":")" +
                                    key + '"'));
    return *this;
  }
  // `path` is the definition path; a modifier nested in an ability lies under the ability's.
  HeroStatCatalogBuilder& modifier(const std::string& key, const std::string& path,
                                   std::optional<uint32_t> modifier_id,
                                   std::optional<uint32_t> owner, const std::string& definition,
                                   const std::string& stat_changes = "[]",
                                   std::string extra = "") {
    // An absent id or owner leaves its member out entirely rather than writing null. The owner is
    // written under "ability_id", the same member that ability() uses for its own id.
    if (modifier_id) extra += R"(,"modifier_id":)" + std::to_string(*modifier_id);
    if (owner) extra += R"(,"ability_id":)" + std::to_string(*owner);
    // Members appended here follow any text the caller passed in `extra`, so a caller-supplied
    // member such as misc_id comes before modifier_id in the record.
    modifiers_.push_back(record(key, path, definition, stat_changes, extra));
    return *this;
  }
  HeroStatCatalogBuilder& misc(uint32_t id, const std::string& key, const std::string& definition) {
    // Misc records always get an empty stat_changes list; only the misc_id member is added.
    misc_.push_back(record(key, "misc/" + key, definition, "[]",
                           R"(,"misc_id":)" + std::to_string(id)));
    return *this;
  }
  HeroStatCatalogBuilder& engine_name(uint32_t id, const std::string& name) {
    // Engine names are bare id/name pairs with no record_key or path. files() places them inside
    // the modifiers file's engine_modifier_names object, not among its records.
    engine_names_.push_back(R"({"modifier_id":)" + std::to_string(id) + R"(,"modifier_name":")" +
                            name + R"("})");
    return *this;
  }
  HeroStatCatalogBuilder& value_type(uint32_t number, const std::string& name) {
    // Keyed by number: a repeated number replaces the earlier name. The ordered map makes table()
    // emit entries in ascending number order.
    value_types_[number] = name;
    return *this;
  }
  HeroStatCatalogBuilder& state(uint32_t bit, const std::string& name) {
    states_[bit] = name;
    return *this;
  }
  HeroStatCatalogBuilder& scaling_class_defaults(const std::string& json) {
    // The JSON text is spliced into the abilities file unchecked. It stays "{}" unless set here.
    scaling_defaults_ = json;
    return *this;
  }
  HeroStatCatalogBuilder& generic_data(const std::string& json) {
    // Spliced unchecked into the misc file; defaults to "{}".
    generic_data_ = json;
    return *this;
  }

  // Each of the four files carries its records plus side tables. Abilities carries
  // modifier_value_types and scaling_class_defaults, modifiers carries modifier_states and
  // engine_modifier_names, misc carries generic_data, and heroes carries nothing extra.
  std::map<std::string, std::string> files() const {
    return {
        {"heroes", file("heroes", heroes_, "")},
        {"abilities", file("abilities", abilities_,
                           R"(,"modifier_value_types":)" + table(value_types_) +
                               R"(,"scaling_class_defaults":)" + scaling_defaults_)},
        {"modifiers", file("modifiers", modifiers_,
                           R"(,"modifier_states":)" + table(states_) +
                               R"(,"engine_modifier_names":{"records":[)" + join(engine_names_) +
                               "]}")},
        {"misc", file("misc", misc_, R"(,"generic_data":)" + generic_data_)},
    };
  }

  // Through the loader's parser and index building, as a catalog directory would be read.
  StatCatalog build() const {
    // The texts are kept in a local map because the lambda parses each kind from it by name; at()
    // throws for a kind not in the map.
    auto texts = files();
    auto parse = [&](const char* kind) {
      auto parsed = parse_catalog_file(texts.at(kind));
      // This check runs only when NDEBUG is not defined.
      assert(parsed.ok() && "generated catalog file does not parse");
      return std::move(parsed).value();
    };
    // The four parsed files are passed in the fixed order heroes, abilities, modifiers, misc.
    auto catalog = build_stat_catalog(parse("heroes"), parse("abilities"), parse("modifiers"),
                                      parse("misc"));
    assert(catalog.ok() && "generated catalog does not build");
    return std::move(catalog).value();
  }

 private:
  // Key and path go between quotes without escaping, so they must not contain quotes or
  // backslashes. Definition, stat_changes and extra are raw JSON; extra must start with a comma
  // when it is not empty.
  static std::string record(const std::string& key, const std::string& path,
                            const std::string& definition, const std::string& stat_changes,
                            const std::string& extra) {
    return R"({"record_key":")" + key + R"(","definition_path":")" + path + R"(","definition":)" +
           definition + R"(,"stat_changes":)" + stat_changes + extra + "}";
  }
  // Puts commas only between items, so {"a","b"} gives "a,b" and an empty list gives "". The
  // empty-output test relies on no item being an empty string.
  static std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
  }
  // Object keys are the numbers as strings, so {1:"X",3:"Y"} gives {"1":"X","3":"Y"}. The size() >
  // 1 test skips the comma before the first entry, since out starts as "{".
  static std::string table(const std::map<uint32_t, std::string>& names) {
    std::string out = "{";
    for (const auto& [number, name] : names)
      out += (out.size() > 1 ? "," : "") + ('"' + std::to_string(number) + R"(":")" + name + '"');
    return out + "}";
  }
  // Each file opens with the catalog kind and fixed client_version and source_commit members, then
  // the records array, then the kind's extra members.
  static std::string file(const std::string& kind, const std::vector<std::string>& records,
                          const std::string& extra) {
    return R"({"catalog":")" + kind + R"(","client_version":"6123","source_commit":"abc123",)" +
           R"("records":[)" + join(records) + "]" + extra + "}";
  }

  // Record texts, in the order the builder calls were made.
  std::vector<std::string> heroes_, abilities_, modifiers_, misc_, engine_names_;
  std::map<uint32_t, std::string> value_types_, states_;
  // Both default to "{}" so that files() always splices a JSON object in these positions.
  std::string scaling_defaults_ = "{}";
  std::string generic_data_ = "{}";
};

// The catalog most stat tests start from: the heroes of the two real replays (6 and 19) with
// their primary weapons, starting stats, spirit scaling, levels and purchase bonuses; items of
// both slot types with tiers and prices; abilities with intrinsic, conditional and counted
// changes; modifiers with state masks, stacks and powerup ranges.
inline HeroStatCatalogBuilder standard_hero_stat_catalog() {
  // Shared tail of both hero definitions: levels 1 to 3, with 2 and 3 taking the standard upgrade,
  // plus mod cost bonuses that step up at 800 gold. Each hero's own text ends with a comma before
  // this tail, and a closing "}" is added after it.
  const std::string hero_common =
      R"("m_mapLevelInfo":{"1":{},"2":{"m_bUseStandardUpgrade":true},"3":{"m_bUseStandardUpgrade":true}},
         "m_mapStandardLevelUpUpgrades":{"MODIFIER_VALUE_TECH_POWER":2,
           "MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE":1.5,"MODIFIER_VALUE_STAMINA":1},
         "m_MapModCostBonuses":{"EItemSlotType_WeaponMod":[{"nGoldThreshold":0,"flBonus":0},
             {"nGoldThreshold":800,"flBonus":6}],
           "EItemSlotType_Tech":[{"nGoldThreshold":0,"flBonus":0},{"nGoldThreshold":800,"flBonus":8}]})";
  // Numbers are written both as JSON numbers and as strings (hero 19's ETechPower "4",
  // weapon_nineteen's clip size "12"), so both forms go through the loader. Modifiers 800 and 801
  // name owner abilities 1901 and 700. Modifier 803 links to misc record 900 through its extra
  // misc_id member.
  return HeroStatCatalogBuilder()
      .hero(6, "hero_six",
            R"({"m_mapBoundAbilities":{"ESlot_Weapon_Primary":"weapon_six"},
                "m_mapStartingStats":{"ETechPower":0,"EStamina":3,"EFireRate":0},
                "m_mapScalingStats":{"EStamina":{"eScalingStat":"ETechPower","flScale":0.05}},)" +
                hero_common + "}")
      .hero(19, "hero_nineteen",
            R"({"m_mapBoundAbilities":{"ESlot_Weapon_Primary":"weapon_nineteen"},
                "m_mapStartingStats":{"ETechPower":"4","EStamina":2},
                "m_mapScalingStats":{"EFireRate":{"eScalingStat":"ETechPower","flScale":0.5}},)" +
                hero_common + "}")
      .ability(600, "weapon_six", R"({"m_mapWeaponInfos":{"primary":{"m_iClipSize":24}}})")
      .ability(1900, "weapon_nineteen", R"({"m_mapWeaponInfos":{"primary":{"m_iClipSize":"12"}}})")
      .ability(601, "ability_six_focus", "{}",
               R"([{"stat":"MODIFIER_VALUE_TECH_POWER","value":5,"usage_flags":"IntrinsicallyProvidedInAbility",
                    "definition_path":"abilities/ability_six_focus/m_mapAbilityProperties/Focus"}])")
      .ability(1901, "ability_nineteen_rush", "{}",
               R"([{"stat":"MODIFIER_VALUE_FIRE_RATE","value":12,"usage_flags":"ConditionallyApplied",
                    "property_name":"RushFireRate"}])")
      .ability(700, "upgrade_high_velocity",
               R"({"m_eItemSlotType":"EItemSlotType_WeaponMod","m_iItemTier":"EModTier_1"})",
               R"([{"stat":"MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE","value":10,
                    "modifier_keys":["modifier_high_velocity"]}])")
      .ability(701, "upgrade_extra_spirit",
               R"({"m_eItemSlotType":"EItemSlotType_Tech","m_iItemTier":"EModTier_1"})")
      .modifier("modifier_rush", "abilities/ability_nineteen_rush/m_Rush", 800, 1901,
                R"({"m_nEnabledStateMask":"MODIFIER_STATE_SPRINTING"})",
                R"([{"stat":"MODIFIER_VALUE_FIRE_RATE_SLOW","value":0}])")
      .modifier("modifier_high_velocity", "abilities/upgrade_high_velocity/m_Bonus", 801, 700, "{}",
                R"([{"stat":"MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE","value":10}])")
      .modifier("modifier_spirit_stacks", "modifiers/spirit_stacks", 802, std::nullopt, "{}",
                R"([{"stat":"MODIFIER_VALUE_TECH_POWER","value":3,"runtime_count":
                     {"source":"modifier","field":"stack_count"}}])")
      .modifier("modifier_powerup", "misc/powerup/m_Modifier", 803, std::nullopt,
                R"({"m_flTimeMin":0,"m_flTimeMax":20})",
                R"([{"stat":"MODIFIER_VALUE_TECH_POWER_PERCENT","value_min":10,"value_max":30}])",
                R"(,"misc_id":900)")
      .misc(900, "powerup", R"({"m_bIsPermanentPickup":false})")
      .engine_name(2693099904u, "modifier_citadel_engine_silent")
      .value_type(1, "MODIFIER_VALUE_TECH_POWER")
      .value_type(2, "MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE")
      .value_type(3, "MODIFIER_VALUE_FIRE_RATE")
      .state(12, "MODIFIER_STATE_SPRINTING")
      .scaling_class_defaults(R"({"CScaleFunctionVData":{"defaults":{"m_flStatScale":0,
                                    "m_bFunctionDisabled":false}}})")
      .generic_data(R"({"m_nItemPricePerTier":[0,800,1600,3200,6400]})");
}

// A vector field as the send tables build it: the count at the field, elements below it (plain
// values, or structs with `element_fields`).
inline std::shared_ptr<const SerializerField> vector_field(
    std::string name, std::vector<std::shared_ptr<const SerializerField>> element_fields = {}) {
  // No element fields means a vector of plain U64 values; any element fields make it a vector of
  // structs.
  auto f = std::make_shared<SerializerField>();
  f->var_name = std::move(name);
  f->special = element_fields.empty() ? FieldSpecial::dynamic_array(FieldDecoder(FieldDecoderKind::U64))
                                      : FieldSpecial::dynamic_serializer_array();
  // One unnamed element field stands for every element. For struct vectors, its child serializer
  // holds the element's member fields.
  auto element = std::make_shared<SerializerField>();
  if (!element_fields.empty()) element->child = make_serializer("", std::move(element_fields));
  // The vector's child serializer holds just that one element field, whichever kind it is.
  f->child = make_serializer("", {element});
  return f;
}

// Used both as the serializer name and as the class placed by ability(), so the two always match.
inline constexpr std::string_view kAbilityClass = "CCitadel_Ability_Generic";

// The replay state at one tick, held in a playback session as the stat driver holds it.
struct HeroStatWorld : EntityPlacing<HeroStatWorld> {
  // Declared before `state`, which binds to the session's parser state. Members are initialised in
  // declaration order, so the reference is set after the session exists.
  PlaybackSession session;
  ParserState& state = session.parser_state;

  HeroStatWorld() {
    // Controller: pawn handles, steam id, and the player data block whose vectors the stat readers
    // walk. Struct vectors list their element members.
    install(make_serializer(
        "CCitadelPlayerController",
        {node("m_hHeroPawn"), node("m_hPawn"), node("m_steamID"),
         node("m_PlayerDataGlobal",
              {node("m_nHeroID"), node("m_iLevel"), vector_field("m_vecUpgrades"),
               vector_field("m_vecStatViewerModifierValues",
                            {node("m_eValType"), node("m_flValue"), node("m_SourceModifierID")}),
               vector_field("m_vecAbilityUpgradeState", {node("m_ItemID"), node("m_nUpgradeInfo")}),
               vector_field("m_vecImbuements",
                            {node("m_SourceItemID"), vector_field("m_vecImbuedAbilities")}),
               vector_field("m_vecDynamicAbilityValues",
                            {node("m_SourceAbilityID"), node("m_eValType"), node("m_flValue"),
                             vector_field("m_vecImbuedAbilities")})})}));
    // Pawn: three state masks, each a fixed array of two elements under m_pModifierProp, plus the
    // ability component's vector of abilities.
    install(make_serializer(
        "CCitadelPlayerPawn",
        {node("m_pModifierProp", {fixed_array("m_bvEnabledPredictedStateMask", 2),
                                  fixed_array("m_bvEnabledStateMask", 2),
                                  fixed_array("m_bvDisabledStateMask", 2)}),
         node("m_flGravityScale"), node("m_bAlive"),
         node("m_CCitadelAbilityComponent", {vector_field("m_vecAbilities")})}));
    install(make_serializer(std::string(kAbilityClass),
                            {node("m_nSubclassID"), node("m_hOwnerEntity"), node("m_nCharges"),
                             node("m_flKills"), node("m_iMaxAbilityCharges")}));
    // Game rules proxy, with paused ticks and game start time under m_pGameRules.
    install(make_serializer("CCitadelGameRulesProxy",
                            {node("m_pGameRules", {node("m_nTotalPausedTicks"),
                                                   node("m_flGameStartTime")})}));
    // Every world starts at tick 5000.
    state.tick = 5000;
    // Reserving full capacity up front keeps the slot vector from reallocating as entities are
    // placed. Entity references returned by put(), player() and ability() then stay pointed at
    // live slots.
    state.entities.slots.reserve(kMaxSlots);
  }

  // A vector's count and elements (`suffix` names the element member, if any).
  void set_vector(Entity& e, std::string_view name, const std::vector<FieldValue>& values,
                  std::string_view suffix = "") const {
    set(e, name, static_cast<uint64_t>(values.size()));
    // Element paths are the name, a dot, the index, then the suffix. For example, name "m_vecX",
    // two values and suffix ".m_ItemID" set a count of 2, then "m_vecX.0.m_ItemID" and
    // "m_vecX.1.m_ItemID".
    for (size_t i = 0; i < values.size(); ++i)
      set(e, std::string(name) + "." + std::to_string(i) + std::string(suffix), values[i]);
  }

  // A controller in `index` whose m_hPawn names a pawn in `pawn_index` (handle with serial bits).
  Entity& player(uint32_t index, uint32_t pawn_index) {
    // The pawn is placed before the controller, so the handle set below names an entity that
    // already exists.
    put(pawn_index, "CCitadelPlayerPawn");
    Entity& c = put(index, "CCitadelPlayerController");
    set(c, "m_hPawn", uint32_t{(7u << 14) | pawn_index});
    return c;
  }
  // Only the subclass id is set; the owner handle and charges stay unset unless a test sets them.
  Entity& ability(uint32_t index, uint32_t subclass_id) {
    Entity& a = put(index, kAbilityClass);
    set(a, "m_nSubclassID", subclass_id);
    return a;
  }
};

// Hand-built inputs: records by pointer, modifiers copied in and pointed to.
struct InputsHolder {
  // Holds pointers: the hero record lives in the catalog, and the state modifiers live in
  // `modifiers` below.
  PlayerStatInputs inputs;
  std::vector<CModifierTableEntry> modifiers;

  // at() throws std::out_of_range for an id the catalog lacks. The catalog must outlive the
  // holder, because only a pointer to its record is kept.
  InputsHolder(const StatCatalog& catalog, int64_t hero_id) {
    inputs.hero = &catalog.heroes_by_id.at(hero_id);
  }
  // The pointer list is cleared and rebuilt after the move, so every entry points into the new
  // vector and none into the replaced one.
  void set_modifiers(std::vector<CModifierTableEntry> entries) {
    modifiers = std::move(entries);
    inputs.state_modifiers.clear();
    for (const auto& e : modifiers) inputs.state_modifiers.push_back(&e);
  }
};

// Only serial, modifier and ability subclass are set; every other member keeps its default.
inline CModifierTableEntry active_modifier(int32_t serial, int32_t modifier_id,
                                           std::optional<int32_t> ability_id = std::nullopt) {
  CModifierTableEntry e;
  e.serial_number = serial;
  e.modifier_subclass = modifier_id;
  e.ability_subclass = ability_id;
  return e;
}

// A context over the world's controller with explanations on.
struct ContextHolder {
  // Declared before `context` because the context is initialised with a reference to this vector.
  std::vector<StatContribution> contributions;
  PlayerStatContext context;

  // Fixed values: a steam id, clock time 300 with match start 100, and hero_id 1. Explanations are
  // always on; only the baseline flag is chosen by the caller.
  ContextHolder(HeroStatWorld& world, const StatCatalog& catalog, const Entity& controller,
                bool baseline = false)
      : context{.steam_id = 76561198000000001ull,
                .clock_time = 300.0,
                .match_start_time = 100.0,
                .session = world.session,
                .catalog = catalog,
                .controller = controller,
                .contributions = contributions,
                .hero_id = 1,
                .ignored_modifiers = {},
                .inferred_activations = {},
                .unmapped_inputs = {},
                .baseline = baseline,
                .explain = true} {}
};

// A JSON document read into a value tree; a text that does not read fails the calling test.
inline JsonValue json(std::string_view text) {
  JsonReader in(text);
  auto value = read_json_value(in);
  // EXPECT rather than ASSERT, so the test records the failure and goes on with the default
  // JsonValue returned below.
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? std::move(value).value() : JsonValue();
}

}  // namespace quarn::testing
