/*
 * Checks how resolve_runtime_count turns a catalog runtime-count descriptor into a number and how
 * find_counter_ability_entity finds the ability entity behind a counter. Each test builds a
 * HeroStatWorld, calls the function on its state, and turns the result into a string with shown,
 * so successes and errors are checked the same way. The first test runs a table of descriptors and
 * then changes one modifier entry step by step. The second edits the pawn's ability vector between
 * calls, so its assertions only hold in the order written.
 */
#include "core/hero_stats/runtime_counts.h"

#include <gtest/gtest.h>

#include "core/hero_stats/hero_stat_error.h"
#include "hero_stat_fixtures.h"

namespace quarn {
namespace {

using testing::HeroStatWorld;

// Parses a descriptor literal. A parse failure is recorded without stopping the test, and a
// default JsonValue is returned so the case still runs and fails on its expected text.
JsonValue json(std::string_view text) {
  JsonReader in(text);
  auto value = read_json_value(in);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? std::move(value).value() : JsonValue();
}

// Errors go through core_error_to_string, pointer results become "entity N" from the entity index,
// and numbers go through std::to_string, which prints six decimals, hence "3.000000".
template <class T>
std::string shown(const CoreResult<T>& r) {
  if (!r.ok()) return core_error_to_string(r.error());
  if constexpr (std::is_pointer_v<T>) return "entity " + std::to_string(r.value()->index);
  else return std::to_string(r.value());
}

// A bare string descriptor reads that ability field; an object picks a source and may divide. For
// example, charges 3 with divisor "4" gives 0.75, and stack_count 5 with divisor 2 gives 2.5. A
// zero, negative or non-numeric divisor is rejected.
TEST(RuntimeCounts, DescriptorsSourcesAndDivisors) {
  HeroStatWorld world;
  Entity& ability = world.ability(9, 40);
  world.set(ability, "m_nCharges", uint32_t{3});
  world.set(ability, "m_flKills", 2.5f);
  world.ability(10, 41);
  CModifierTableEntry modifier;
  // Builds a handle whose low fourteen bits are 9, the ability slot created above. The owner
  // checks in the table therefore compare against that entity's owner, 40 rather than 41.
  modifier.ability = (2u << 14) | 9;
  modifier.stack_count = 5;
  const struct {
    const char* descriptor;
    std::optional<uint32_t> owner;
    const char* expected;
  } cases[] = {
      {R"("m_nCharges")", 40, "3.000000"},
      {R"({"source":"ability","field":"m_nCharges","divisor":"4"})", 40, "0.750000"},
      {R"({"source":"modifier","field":"stack_count","divisor":2})", 40, "2.500000"},
      {R"({"source":"modifier","field":"stack_count","divisor":0})", 40,
       "invalid catalog runtime count divisor"},
      {R"({"source":"modifier","field":"stack_count","divisor":-1})", 40,
       "invalid catalog runtime count divisor"},
      {R"({"source":"modifier","field":"stack_count","divisor":"x"})", 40,
       "invalid catalog runtime count divisor"},
      {R"({"source":"modifier","field":"max_stack_count"})", 40, "unsupported modifier counter field"},
      {R"({"source":"aura","field":"x"})", 40, "unsupported catalog runtime count source"},
      {R"({"field":"x"})", 40, "unsupported catalog runtime count source"},
      {R"({"source":"ability"})", 40, "invalid catalog runtime count field"},
      {R"({"source":"ability","field":""})", 40, "invalid catalog runtime count field"},
      {R"("")", 40, "invalid catalog runtime count field"},
      {"7", 40, "invalid catalog runtime count field"},
      {R"("m_nCharges")", std::nullopt, "counter has no owning ability"},
      {R"("m_nCharges")", 41, "counter ability does not match the catalog owner"},
      {R"("m_flKills")", 40, "invalid runtime count m_flKills"},
      {R"("m_flMissing")", 40, "missing replay field m_flMissing"},
  };
  // Streaming the descriptor names the failing case, since the table rows are otherwise
  // indistinguishable in the output.
  for (const auto& c : cases)
    EXPECT_EQ(shown(resolve_runtime_count(world.state, c.owner, modifier, json(c.descriptor))),
              c.expected)
        << c.descriptor;

  // A negative stack count is rejected instead of divided or counted.
  modifier.stack_count = -1;
  EXPECT_EQ(shown(resolve_runtime_count(world.state, 40u, modifier,
                                        json(R"({"source":"modifier","field":"stack_count"})"))),
            "invalid runtime count stack_count");
  // With stack_count absent, the modifier source reports a missing counter rather than zero.
  modifier.stack_count.reset();
  EXPECT_EQ(shown(resolve_runtime_count(world.state, 40u, modifier,
                                        json(R"({"source":"modifier","field":"stack_count"})"))),
            "modifier counter is missing");
  modifier.ability = 30;  // an empty slot
  EXPECT_EQ(shown(resolve_runtime_count(world.state, 40u, modifier, json(R"("m_nCharges")"))),
            "counter has no owning ability entity");
  // A reset handle fails the same way as a handle to an empty slot.
  modifier.ability.reset();
  EXPECT_EQ(shown(resolve_runtime_count(world.state, 40u, modifier, json(R"("m_nCharges")"))),
            "counter has no owning ability entity");
}

// Player 1 owns pawn 2. Slots 9 and 10 hold abilities 40 and 41, and slot 11 is left empty so the
// vector can point at it.
TEST(RuntimeCounts, CounterAbilityOfThePawn) {
  HeroStatWorld world;
  Entity& c = world.player(1, 2);
  Entity& pawn = world.at(2);
  world.ability(9, 40);
  world.ability(10, 41);
  world.empty(11);
  const auto find = [&](std::optional<uint32_t> owner) {
    return shown(find_counter_ability_entity(world.state, c, owner));
  };
  // Before the pawn has the vector field at all, the lookup fails on the missing field rather than
  // on ownership.
  EXPECT_EQ(find(40), "missing replay field m_CCitadelAbilityComponent.m_vecAbilities");
  world.set(pawn, "m_CCitadelAbilityComponent.m_vecAbilities", uint64_t{0});
  // A zero-length vector reads fine but contains no match.
  EXPECT_EQ(find(40), "counter has no owned ability entity");
  world.set_vector(pawn, "m_CCitadelAbilityComponent.m_vecAbilities",
                   {uint32_t{11}, 1.5f, uint32_t{10}, uint32_t{9}});
  EXPECT_EQ(find(40), "entity 9");
  EXPECT_EQ(find(41), "entity 10");
  EXPECT_EQ(find(42), "counter has no owned ability entity");
  EXPECT_EQ(find(std::nullopt), "counter has no owning ability");
  // A bad ID on slot 10, which comes before slot 9 in the vector, stops the search for 40 with
  // that error. Entries are read in order and a bad one fails the lookup instead of being skipped.
  world.set(world.at(10), "m_nSubclassID", 2.5f);
  EXPECT_EQ(find(40), "invalid ID in m_nSubclassID");
  // A length of 65537 is rejected before any entry is read.
  world.set(pawn, "m_CCitadelAbilityComponent.m_vecAbilities", uint64_t{65537});
  EXPECT_EQ(find(40), "invalid vector length for m_CCitadelAbilityComponent.m_vecAbilities");
  // Emptying the pawn's slot makes the controller's pawn unresolvable, which is checked before the
  // ability vector.
  world.empty(2);
  EXPECT_EQ(find(40), "counter has no owning pawn");
}

}  // namespace
}  // namespace quarn
