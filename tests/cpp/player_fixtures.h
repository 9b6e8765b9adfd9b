// A hand-built parser state with the player classes: serializers with the fields the player
// tracking reads, and entities placed directly in their slots with chosen field values.
#pragma once

#include <cassert>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "demo_format/entity/parser_state.h"
#include "demo_format/entity/serializer.h"

namespace quarn::testing {

inline std::shared_ptr<const Serializer> make_serializer(
    std::string name, std::vector<std::shared_ptr<const SerializerField>> fields) {
  auto s = std::make_shared<Serializer>();
  s->name = std::move(name);
  s->fields = std::move(fields);
  return s;
}

// A plain field, or a pointer-like field whose child serializer holds `children`.
inline std::shared_ptr<const SerializerField> node(
    std::string name, std::vector<std::shared_ptr<const SerializerField>> children = {}) {
  auto f = std::make_shared<SerializerField>();
  f->var_name = std::move(name);
  if (!children.empty()) f->child = make_serializer("", std::move(children));
  return f;
}

// A fixed array of `count` elements, each element a copy of the field, as the send tables
// build it.
inline std::shared_ptr<const SerializerField> fixed_array(std::string name, uint64_t count) {
  auto f = std::make_shared<SerializerField>();
  f->var_name = std::move(name);
  f->special = FieldSpecial::fixed_array(count);
  auto element = std::make_shared<const SerializerField>(*f);
  f->child = make_serializer("", std::vector<std::shared_ptr<const SerializerField>>(count, element));
  return f;
}

inline std::shared_ptr<const Serializer> controller_serializer() {
  return make_serializer("CCitadelPlayerController",
                         {node("m_nTickBase"), node("m_hHeroPawn"), node("m_hPawn"),
                          node("m_steamID"), node("m_PlayerDataGlobal", {node("m_nHeroID")})});
}

inline std::shared_ptr<const Serializer> pawn_serializer(uint64_t mask_words = 2) {
  auto origin = node("m_vecOrigin", {node("m_cellX"), node("m_cellY"), node("m_cellZ"),
                                     node("m_vecX"), node("m_vecY"), node("m_vecZ")});
  return make_serializer(
      "CCitadelPlayerPawn",
      {node("m_pModifierProp", {fixed_array("m_bvEnabledPredictedStateMask", mask_words),
                                fixed_array("m_bvEnabledStateMask", mask_words),
                                fixed_array("m_bvDisabledStateMask", mask_words)}),
       node("m_CCitadelHeroComponent", {node("m_spawnedHero", {node("m_nHeroID")})}),
       node("CBodyComponent", {node("m_skeletonInstance", {origin})}), node("m_steamID")});
}

inline std::shared_ptr<const Serializer> game_rules_serializer() {
  return make_serializer("CCitadelGameRulesProxy",
                         {node("m_pGameRules", {node("m_nTotalPausedTicks")})});
}

// Places serializers, entities and field values straight into `World::state`, a ParserState
// whose slot list was reserved for kMaxSlots (so references to placed entities stay valid).
template <class World>
struct EntityPlacing {
  static constexpr uint32_t kMaxSlots = 64;

  void install(std::shared_ptr<const Serializer> s) {
    state().serializers[s->name] = std::move(s);
  }

  // A live entity of that class in the slot (the slot list grows as needed).
  Entity& put(uint32_t index, std::string_view class_name) {
    assert(index < kMaxSlots);
    auto& slots = state().entities.slots;
    if (slots.size() <= index) slots.resize(index + 1);
    Entity& e = slots[index];
    e = Entity{};
    e.class_name = std::make_shared<const std::string>(class_name);
    e.index = index;
    e.state = EntitySlotState::Active;
    return e;
  }
  void empty(uint32_t index) {
    auto& slots = state().entities.slots;
    if (slots.size() <= index) slots.resize(index + 1);
    slots[index] = Entity{};
  }
  Entity& at(uint32_t index) { return state().entities.slots.at(index); }

  // Sets a field by name, resolved in the serializer of the entity's class.
  void set(Entity& e, std::string_view name, FieldValue value) const {
    const auto key = resolve_field_key(*state().serializers.at(*e.class_name), name);
    assert(key && "unknown field name");
    e.fields[*key] = std::move(value);
  }

 private:
  ParserState& state() { return static_cast<World&>(*this).state; }
  const ParserState& state() const { return static_cast<const World&>(*this).state; }
};

struct PlayerWorld : EntityPlacing<PlayerWorld> {
  ParserState state;

  PlayerWorld() {
    install(controller_serializer());
    install(pawn_serializer());
    install(game_rules_serializer());
    state.tick_interval = 1.0f / 64.0f;
    state.entities.slots.reserve(kMaxSlots);
  }

  Entity& controller(uint32_t index) { return put(index, "CCitadelPlayerController"); }
  Entity& pawn(uint32_t index) { return put(index, "CCitadelPlayerPawn"); }
  Entity& rules(uint32_t index) { return put(index, "CCitadelGameRulesProxy"); }
};

}  // namespace quarn::testing
