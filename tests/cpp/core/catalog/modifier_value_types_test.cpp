/*
 * Checks parse_modifier_value_types. It reads the modifier_value_types table of an abilities
 * catalog and maps each recognised MODIFIER_VALUE_ name to a stat type and a sign. Names it does
 * not recognise are dropped. outcome turns a result into "ok" or its data_error_display text.
 * Every parse failure is wrapped between the "lacks modifier enum definitions" prefix and the
 * install hint. An empty table gets its own message.
 */
#include "core/catalog/modifier_value_types.h"

#include <gtest/gtest.h>

#include <string>

#include "core/catalog/catalog_placement.h"
namespace quarn {
namespace {

std::string outcome(const std::string& text) {
  auto map = parse_modifier_value_types(text);
  return map.ok() ? "ok" : data_error_display(map.error());
}

// The records entry is deliberately not a record, so the tests show records are never checked
// here. The prefix ends at column 77 with `"modifier_value_types":`, so a `null` table ends at
// column 81, as the null case expects.
std::string with_types(const std::string& types) {
  return R"({"catalog":"abilities","records":[{"not":"a record"}],"modifier_value_types":)" + types + "}";
}

// Names match case-sensitively: the lowercase entry 11 is dropped, and so is the unknown entry 13.
// Each REDUCTION name keeps its base stat type but takes sign -1. For example, 8 gives
// bullet_resist with -1 and 10 gives spirit_resist with -1. Two ids may carry one name (2 and 12),
// which modifier state names reject.
TEST(ModifierValueTypes, KnownNamesMapToStatTypeAndSign) {
  auto map = parse_modifier_value_types(with_types(
      R"({"1":"MODIFIER_VALUE_HEALTH_MAX","2":"MODIFIER_VALUE_TECH_POWER","3":"MODIFIER_VALUE_FIRE_RATE",)"
      R"("4":"MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE","5":"MODIFIER_VALUE_COOLDOWN_REDUCTION_PERCENTAGE",)"
      R"("6":"MODIFIER_VALUE_AMMO_CLIP_SIZE","7":"MODIFIER_VALUE_BULLET_ARMOR_DAMAGE_RESIST",)"
      R"("8":"MODIFIER_VALUE_BULLET_AND_MELEE_RESIST_REDUCTION","9":"MODIFIER_VALUE_TECH_RESIST",)"
      R"("10":"MODIFIER_VALUE_TECH_RESIST_REDUCTION","11":"modifier_value_tech_power",)"
      R"("12":"MODIFIER_VALUE_TECH_POWER","13":"MODIFIER_VALUE_SOMETHING_ELSE"})"));
  ASSERT_TRUE(map.ok()) << data_error_display(map.error());
  const struct {
    uint32_t id;
    const char* text;
    float sign;
  } expected[] = {
      {1, "health", 1}, {2, "spirit_power", 1}, {3, "fire_rate", 1}, {4, "weapon_damage", 1},
      {5, "cooldown_reduction", 1}, {6, "ammo", 1}, {7, "bullet_resist", 1},
      {8, "bullet_resist", -1}, {9, "spirit_resist", 1}, {10, "spirit_resist", -1},
      {12, "spirit_power", 1},
  };
  // Comparing sizes makes any entry kept for id 11 or 13 fail, which the per-id loop alone would
  // miss.
  EXPECT_EQ(map->size(), std::size(expected));
  for (const auto& e : expected) {
    ASSERT_TRUE(map->contains(e.id)) << e.id;
    EXPECT_EQ(stat_type_text(map->at(e.id).stat_type), e.text) << e.id;
    EXPECT_EQ(map->at(e.id).sign, e.sign) << e.id;
  }
}

// A table holding only an unknown name is accepted even though nothing maps, so the "no modifier
// enum definitions" check sees the table as written. The one-element array form and trailing
// whitespace are accepted. Keys with a leading space, a leading zero, letters or a fraction are
// rejected.
TEST(ModifierValueTypes, FileFaults) {
  const std::string unreadable = "abilities.json lacks modifier enum definitions: ";
  const std::string hint =
      "; install a catalog with modifier_value_types: " + std::string(kCatalogPlacement);
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {with_types(R"({"1":"UNKNOWN"})"), "ok"},
      {with_types(R"({"7":"MODIFIER_VALUE_TECH_POWER"})") + " ", "ok"},
      {R"([{"7":"MODIFIER_VALUE_TECH_POWER"}])", "ok"},
      {with_types("{}"), "abilities.json has no modifier enum definitions" + hint},
      {R"({"catalog":"abilities"})",
       unreadable + "missing field `modifier_value_types` at line 1 column 23" + hint},
      {"[]", unreadable + "invalid length 0, expected struct Catalog with 1 element at line 1 column 2" + hint},
      {with_types("null"), unreadable + "invalid type: null, expected a map at line 1 column 81" + hint},
      {with_types(R"({"-1":"X"})"), unreadable + "invalid value: integer `-1`, expected u32 at line 1 column 83" + hint},
      {with_types(R"({"1.5":"X"})"), unreadable + "invalid value: expected key to be a number in quotes at line 1 column 84" + hint},
      {with_types(R"({"1a":"X"})"), unreadable + "invalid value: expected key to be a number in quotes at line 1 column 83" + hint},
      {with_types(R"({" 1":"X"})"), unreadable + "invalid value: expected key to be a number in quotes at line 1 column 83" + hint},
      {with_types(R"({"01":"X"})"), unreadable + "invalid value: expected key to be a number in quotes at line 1 column 83" + hint},
      {with_types(R"({"4294967296":"X"})"), unreadable + "invalid value: integer `4294967296`, expected u32 at line 1 column 91" + hint},
      {with_types(R"({"1":null})"), unreadable + "invalid type: null, expected a string at line 1 column 86" + hint},
      {with_types("{}") + "x", unreadable + "trailing characters at line 1 column 81" + hint},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace quarn
