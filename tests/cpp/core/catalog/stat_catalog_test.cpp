/*
 * Checks the stat catalog. parse_catalog_file reads one file into a CatalogFile of records,
 * optional tables and sorted value trees. read_catalog_file adds directory reading and a check of
 * the file's kind. build_stat_catalog joins the four parsed files into indexes by id, by name and
 * by modifier position, and infers evasion stat changes. file_text and record build the texts.
 * build parses each string of a Files, so a parse failure becomes a test failure while an empty
 * CatalogFile still lets the build run.
 */
#include "core/catalog/stat_catalog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "catalog_fixture.h"
#include "core/catalog/catalog_placement.h"
#include "core/catalog/stat_catalog_load.h"

namespace quarn {
namespace {

// extra goes after the records array inside the object, so it must start with a comma.
std::string file_text(const std::string& kind, const std::string& records,
                      const std::string& extra = "") {
  return R"({"catalog":")" + kind + R"(","client_version":"v","source_commit":"c","records":[)" +
         records + "]" + extra + "}";
}

// A record with the four required keys; `extra` adds members after them.
std::string record(const std::string& key, const std::string& path, const std::string& extra = "",
                   const std::string& definition = "{}", const std::string& stat_changes = "[]") {
  // definition and stat_changes are raw JSON, so a test can pass null or arrays in them. extra
  // follows stat_changes.
  return R"({"record_key":")" + key + R"(","definition_path":")" + path + R"(","definition":)" +
         definition + R"(,"stat_changes":)" + stat_changes + extra + "}";
}

std::string parse_message(const std::string& text) {
  auto parsed = parse_catalog_file(text);
  return parsed.ok() ? "ok" : parsed.error().message;
}

// The array form needs at least four elements and at most nine. The tail after records is
// optional, and a tenth element is trailing text. A record in array form needs all eleven
// elements. Unknown members may repeat, but a known one may not. definition must be present but
// may be null, while stat_changes must be an array whose items may be anything. hero_id is signed.
// ability_id and misc_id are strict u32 values.
TEST(CatalogFile, FieldRulesOfTheFileModel) {
  struct Case {
    std::string text;
    const char* expected;
  } cases[] = {
      {R"(["heroes","v","c"])", "invalid length 3, expected struct CatalogFile with 9 elements"},
      {R"(["heroes","v","c",[]])", "ok"},
      {R"(["heroes","v","c",[],{},{},null,null,{"records":[]}])", "ok"},
      {R"(["heroes","v","c",[],{},{},null,null,{"records":[]},1])", "trailing characters"},
      {file_text("heroes", "", R"(,"x":1,"x":2)"), "ok"},
      {file_text("heroes", "", R"(,"records":[])"), "duplicate field `records`"},
      {file_text("heroes", "", R"(,"engine_modifier_names":null)"),
       "invalid type: null, expected struct EngineModifierNames"},
      {file_text("heroes", "", R"(,"engine_modifier_names":{"records":[[1]]})"),
       "invalid length 1, expected struct EngineModifierName with 2 elements"},
      {file_text("heroes", "", R"(,"modifier_value_types":null)"), "invalid type: null, expected a map"},
      {file_text("heroes", R"({"record_key":"k","definition_path":"p","stat_changes":[]})"),
       "missing field `definition`"},
      {file_text("heroes", R"({"definition_path":"p","definition":{}})"), "missing field `record_key`"},
      {file_text("heroes", record("k", "p", "", "null")), "ok"},
      {file_text("heroes", record("k", "p", "", "{}", "null")), "invalid type: null, expected a sequence"},
      {file_text("heroes", record("k", "p", "", "{}", R"([1,"x",null,{"a":[]}])")), "ok"},
      {file_text("heroes", R"(["k","p",{},[],null,null,null,null,null,null])"),
       "invalid length 10, expected struct Record with 11 elements"},
      {file_text("heroes", R"(["k","p",{},[],-1,4294967295,"n","d",null,null,0])"), "ok"},
      {file_text("heroes", record("k", "p", R"(,"hero_id":-1)")), "ok"},
      {file_text("heroes", record("k", "p", R"(,"ability_id":-1)")), "invalid value: integer `-1`, expected u32"},
      {file_text("heroes", record("k", "p", R"(,"ability_id":4294967296)")),
       "invalid value: integer `4294967296`, expected u32"},
      {file_text("heroes", record("k", "p", R"(,"ability_id":1.0)")),
       "invalid type: floating point `1.0`, expected u32"},
      {file_text("heroes", record("k", "p", R"(,"misc_id":"3")")), "invalid type: string \"3\", expected u32"},
      {"\"heroes\"", "invalid type: string \"heroes\", expected struct CatalogFile"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_message(c.text), c.expected) << c.text;
}

// Absent tables default to empty or null. A repeated modifier_states key keeps its last value,
// here without stripping the prefix. Object members in definition are sorted by key at every
// depth, so b,a becomes a,b and nested d,c starts with c.
TEST(CatalogFile, DefaultsAndValueTrees) {
  auto f = parse_catalog_file(file_text(
      "heroes", record("k", "p", R"(,"ability_id":null,"hero_id":-1)", R"({"b":1,"a":{"d":2,"c":3}})"),
      R"(,"modifier_states":{"7":"MODIFIER_STATE_A","7":"MODIFIER_STATE_B"})"));
  ASSERT_TRUE(f.ok()) << f.error().message;
  EXPECT_TRUE(f->modifier_value_types.empty());
  EXPECT_EQ(f->modifier_states.at(7), "MODIFIER_STATE_B");
  EXPECT_TRUE(f->scaling_class_defaults.is_null());
  EXPECT_TRUE(f->generic_data.is_null());
  EXPECT_TRUE(f->engine_modifier_names.records.empty());
  const CatalogRecord& r = f->records.at(0);
  EXPECT_FALSE(r.ability_id);
  EXPECT_EQ(r.hero_id, -1);
  ASSERT_EQ(r.definition.members().size(), 2u);
  EXPECT_EQ(r.definition.members()[0].key, "a");
  EXPECT_EQ(r.definition.members()[1].key, "b");
  EXPECT_EQ(r.definition.members()[0].value.members()[0].key, "c");
}

// The kind check runs after parsing. A missing file is an Io error with the full path, and a wrong
// kind gives a Message ending in the quoted path. The empty heroes text ends at column 74, so the
// appended `{}` starts at column 75. That parse failure is wrapped with "lacks usable stat
// definitions", the path and the install hint.
TEST(CatalogFile, ReadChecksKindAfterParsing) {
  testing::TempCatalogDir dir;
  auto missing = read_catalog_file(dir.path(), "heroes");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), CoreError::Kind::Io);
  EXPECT_EQ(missing.error().display(),
            "No such file or directory: '" + (dir.path() / "heroes.json").string() + "'");

  dir.write("heroes", file_text("abilities", ""));
  auto wrong = read_catalog_file(dir.path(), "heroes");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().kind(), CoreError::Kind::Message);
  const std::string in_heroes = " in '" + (dir.path() / "heroes.json").string() + "'";
  EXPECT_EQ(wrong.error().display(), "expected heroes catalog" + in_heroes);

  dir.write("heroes", file_text("heroes", "") + "{}");
  auto trailing = read_catalog_file(dir.path(), "heroes");
  ASSERT_FALSE(trailing.ok());
  EXPECT_EQ(trailing.error().display(),
            "heroes.json lacks usable stat definitions: trailing characters at line 1 column 75" +
                in_heroes + "; install a catalog of this format: " +
                std::string(kCatalogPlacement));
}

// A field left empty gives a file with no records. Each _extra string adds members to that file's
// object, and heroes has no extra.
struct Files {
  std::string heroes, abilities, modifiers, misc;
  std::string abilities_extra, modifiers_extra, misc_extra;
};

CoreResult<StatCatalog> build(const Files& files) {
  auto read = [](const std::string& text) {
    auto f = parse_catalog_file(text);
    // A failed parse is logged with its text but does not stop the test, so errors from the build
    // can still be seen.
    EXPECT_TRUE(f.ok()) << (f.ok() ? "" : f.error().message) << "\n" << text;
    return f.ok() ? std::move(f).value() : CatalogFile{};
  };
  return build_stat_catalog(read(file_text("heroes", files.heroes)),
                            read(file_text("abilities", files.abilities, files.abilities_extra)),
                            read(file_text("modifiers", files.modifiers, files.modifiers_extra)),
                            read(file_text("misc", files.misc, files.misc_extra)));
}

// data_version is the shared client_version, "v".
TEST(StatCatalog, EmptyFilesGiveAnEmptyCatalog) {
  auto catalog = build({});
  ASSERT_TRUE(catalog.ok());
  EXPECT_TRUE(catalog->heroes_by_id.empty() && catalog->abilities_by_id.empty() &&
              catalog->misc_by_id.empty() && catalog->modifier_records.empty() &&
              catalog->modifier_index.empty() && catalog->engine_modifier_names.empty() &&
              catalog->conditional_modifier_index.empty() && catalog->ability_ids_by_name.empty());
  EXPECT_EQ(catalog->data_version, "v");
}

// misc has source_commit d while the others have c. The message gives the first file's pair and
// then the pair that differs.
TEST(StatCatalog, SnapshotsMustAgree) {
  auto heroes = parse_catalog_file(file_text("heroes", ""));
  auto other = parse_catalog_file(
      R"({"catalog":"misc","client_version":"v","source_commit":"d","records":[]})");
  auto result = build_stat_catalog(*heroes, *parse_catalog_file(file_text("abilities", "")),
                                   *parse_catalog_file(file_text("modifiers", "")), *other);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display(),
            "catalogs belong to different snapshots: client_version v and source_commit c, "
            "client_version v and source_commit d")
      << "texts parsed from no file name none";
}

// Heroes with no id or a null id are not indexed, which leaves only -3. For the repeated
// ability_name "same", the later id 2 wins, and abilities without ids get no name entry. Every
// modifier record is kept in order. modifier_index lists the positions for each id in ascending
// order, counting a qualified id equal to the modifier id once. An engine name repeated for one id
// is kept, while two different names leave the optional empty. Two states sharing a name resolve
// to 8, the later and larger id.
TEST(StatCatalog, IdentifiersIndexRecords) {
  Files files;
  files.heroes = record("h1", "h/1") + "," + record("h2", "h/2", R"(,"hero_id":null)") + "," +
                 record("h3", "h/3", R"(,"hero_id":-3)");
  files.abilities = record("a1", "a/1", R"(,"ability_id":1,"ability_name":"same")") + "," +
                    record("a2", "a/2", R"(,"ability_id":2,"ability_name":"same")") + "," +
                    record("a3", "a/3", R"(,"ability_name":"no_id")");
  std::string modifiers;
  // Ten modifiers m0 to m9. Positions 2 and 9 carry id 5, and position 4 carries 6 both as
  // modifier_id and as qualified_modifier_id.
  for (int p = 0; p < 10; ++p) {
    std::string ids;
    if (p == 2 || p == 9) ids = R"(,"modifier_id":5)";
    if (p == 4) ids = R"(,"modifier_id":6,"qualified_modifier_id":6)";
    modifiers += (p ? "," : "") + record("m" + std::to_string(p), "m/" + std::to_string(p), ids);
  }
  files.modifiers = modifiers;
  files.modifiers_extra =
      R"(,"engine_modifier_names":{"records":[[10,"a"],[10,"a"],[11,"a"],[11,"b"],[11,"a"]]})"
      R"(,"modifier_states":{"3":"MODIFIER_STATE_X","8":"MODIFIER_STATE_X"})";
  auto catalog = build(files);
  ASSERT_TRUE(catalog.ok()) << catalog.error().display();
  EXPECT_EQ(catalog->heroes_by_id.size(), 1u);
  EXPECT_EQ(catalog->heroes_by_id.at(-3).record_key, "h3");
  EXPECT_EQ(catalog->ability_ids_by_name.at("same"), 2u);
  EXPECT_FALSE(catalog->ability_ids_by_name.contains("no_id"));
  EXPECT_EQ(catalog->modifier_records.size(), 10u);
  EXPECT_EQ(catalog->modifier_index.at(5), (std::vector<size_t>{2, 9}));
  EXPECT_EQ(catalog->modifier_index.at(6), (std::vector<size_t>{4}));
  EXPECT_EQ(catalog->engine_modifier_names.at(10), "a");
  EXPECT_FALSE(catalog->engine_modifier_names.at(11).has_value());
  EXPECT_EQ(catalog->modifier_states_by_name.at("MODIFIER_STATE_X"), 8u);

  // Within heroes, abilities or misc, two records with id 7 fail as a duplicate. The nested
  // conditional picks which Files member receives the pair.
  for (const char* duplicate : {"heroes", "abilities", "misc"}) {
    Files dup;
    const std::string id = std::string(duplicate) == "heroes"      ? R"(,"hero_id":7)"
                           : std::string(duplicate) == "abilities" ? R"(,"ability_id":7)"
                                                                   : R"(,"misc_id":7)";
    const std::string two = record("x", "x", id) + "," + record("y", "y", id);
    (std::string(duplicate) == "heroes" ? dup.heroes
     : std::string(duplicate) == "abilities" ? dup.abilities
                                             : dup.misc) = two;
    auto result = build(dup);
    ASSERT_FALSE(result.ok()) << duplicate;
    EXPECT_EQ(result.error().display(), "duplicate catalog ID 7");
  }
}

// A modifier is indexed under an ability only if its ability_id matches and its definition_path
// lies strictly below the ability's path. For a1, the path equal to abilities/a1, the
// m_AutoIntrinsicModifiers path and abilities/a1x are all excluded. position is the first match,
// and unique says whether it is the only one: a2 gives 3 and true, a3 gives 4 and false. Ability 9
// has no record, so it gets no entry, but its modifier id 40 is still indexed at position 6.
TEST(StatCatalog, ConditionalModifiersAreNestedOutsideIntrinsics) {
  Files files;
  files.abilities = record("a1", "abilities/a1", R"(,"ability_id":1)") + "," +
                    record("a2", "abilities/a2", R"(,"ability_id":2)") + "," +
                    record("a3", "abilities/a3", R"(,"ability_id":3)");
  files.modifiers =
      record("intrinsic", "abilities/a1/m_AutoIntrinsicModifiers/0", R"(,"ability_id":1)") + "," +
      record("self", "abilities/a1", R"(,"ability_id":1)") + "," +
      record("letters", "abilities/a1x/m", R"(,"ability_id":1)") + "," +
      record("delay", "abilities/a2/m_AutoCastDelayModifier", R"(,"ability_id":2)") + "," +
      record("first", "abilities/a3/m_A", R"(,"ability_id":3)") + "," +
      record("second", "abilities/a3/m_B", R"(,"ability_id":3)") + "," +
      record("stranger", "abilities/a9/m", R"(,"ability_id":9,"modifier_id":40)");
  auto catalog = build(files);
  ASSERT_TRUE(catalog.ok());
  EXPECT_FALSE(catalog->conditional_modifier_index.contains(1));
  const auto& delay = catalog->conditional_modifier_index.at(2);
  EXPECT_TRUE(delay.unique);
  EXPECT_EQ(delay.position, 3u);
  const auto& shared = catalog->conditional_modifier_index.at(3);
  EXPECT_FALSE(shared.unique);
  EXPECT_EQ(shared.position, 4u);
  EXPECT_FALSE(catalog->conditional_modifier_index.contains(9));
  EXPECT_EQ(catalog->modifier_index.at(40), std::vector<size_t>{6});

  // The scan returns the first candidate at or after the start position, so a3 gives 4 from 0, 5
  // from 5, and nothing from 6. It returns nothing for a2, whose only nested modifier is the
  // AutoCastDelayModifier one, even though the index lists that modifier at position 3.
  const CatalogRecord& a2 = catalog->abilities_by_id.at(2);
  EXPECT_FALSE(next_conditional_modifier_candidate(catalog->modifier_records, 2, a2, 0));
  const CatalogRecord& a3 = catalog->abilities_by_id.at(3);
  EXPECT_EQ(next_conditional_modifier_candidate(catalog->modifier_records, 3, a3, 0), 4u);
  EXPECT_EQ(next_conditional_modifier_candidate(catalog->modifier_records, 3, a3, 5), 5u);
  EXPECT_FALSE(next_conditional_modifier_candidate(catalog->modifier_records, 3, a3, 6));
}

// Places the property object at m_mapAbilityProperties.EvasionPercent inside a definition.
std::string evasion_definition(const std::string& property) {
  return R"({"m_mapAbilityProperties":{"EvasionPercent":)" + property + "}}";
}

// Each EvasionPercent property yields one stat change on the ability. A numeric string becomes a
// float value, an integer becomes 30.0, and text or a missing value gives null. raw_value keeps
// the original JSON. When m_eProvidedPropertyType is present, no change is inferred.
TEST(StatCatalog, EvasionStatChangesAreInferred) {
  struct Case {
    const char* label;
    std::string property;
    const char* value;      // the inferred "value" as JSON, or "none" for no stat change
    const char* raw_value;
  } cases[] = {
      {"string number", R"({"m_strValue":"12.5"})", "12.5", R"("12.5")"},
      {"not a number", R"({"m_strValue":"abc"})", "null", R"("abc")"},
      {"integer", R"({"m_strValue":30})", "30.0", "30"},
      {"no value", R"({})", "null", "null"},
      {"provided elsewhere", R"({"m_strValue":"5","m_eProvidedPropertyType":"x"})", "none", ""},
  };
  for (const auto& c : cases) {
    Files files;
    files.abilities = record("evade", "abilities/evade", R"(,"ability_id":1)",
                             evasion_definition(c.property));
    auto catalog = build(files);
    ASSERT_TRUE(catalog.ok()) << c.label;
    const auto& changes = catalog->abilities_by_id.at(1).stat_changes;
    if (std::string(c.value) == "none") {
      EXPECT_TRUE(changes.empty()) << c.label;
      continue;
    }
    ASSERT_EQ(changes.size(), 1u) << c.label;
    // Parsing the expected text and comparing value trees separates the float 30.0 from the
    // integer 30.
    JsonReader value_in(c.value), raw_in(c.raw_value);
    EXPECT_EQ(*changes[0].find("value"), *read_json_value(value_in)) << c.label;
    EXPECT_EQ(*changes[0].find("raw_value"), *read_json_value(raw_in)) << c.label;
    EXPECT_EQ(changes[0].find("stat")->as_string(), "MODIFIER_VALUE_BULLET_EVASION");
    EXPECT_EQ(changes[0].find("kind")->as_string(), "ability_property");
    EXPECT_EQ(changes[0].find("usage_flags")->as_string(), "ConditionallyApplied");
    EXPECT_EQ(changes[0].find("definition_path")->as_string(),
              "abilities/evade/m_mapAbilityProperties/EvasionPercent");
    EXPECT_TRUE(changes[0].find("scaling")->is_null());
    EXPECT_TRUE(changes[0].find("modifier_keys")->items().empty());
  }
}

// An ability that already declares EvasionPercent keeps just that change. An ability whose
// modifier declares it gets none. With one candidate modifier, "only", the ability lists it in
// modifier_keys, that modifier receives an inferred_property change, and the scaling comes from
// m_subclassScaleFunction. With two candidates, modifier_keys is empty and neither modifier
// receives a change.
TEST(StatCatalog, EvasionInferenceRespectsDeclaredChangesAndCandidates) {
  const std::string declared = R"([{"property_name":"EvasionPercent"}])";
  const std::string property = R"({"m_strValue":"20","m_subclassScaleFunction":{"s":1}})";
  Files files;
  files.abilities =
      record("own", "a/own", R"(,"ability_id":1)", evasion_definition(property), declared) + "," +
      record("by_modifier", "a/by_modifier", R"(,"ability_id":2)", evasion_definition(property)) +
      "," + record("one", "a/one", R"(,"ability_id":3)", evasion_definition(property)) + "," +
      record("two", "a/two", R"(,"ability_id":4)", evasion_definition(property));
  files.modifiers =
      record("elsewhere", "x/elsewhere", R"(,"ability_id":2)", "{}", declared) + "," +
      record("only", "a/one/m_Only", R"(,"ability_id":3)") + "," +
      record("delay", "a/one/m_AutoCastDelayModifier", R"(,"ability_id":3)") + "," +
      record("t1", "a/two/m_1", R"(,"ability_id":4)") + "," +
      record("t2", "a/two/m_2", R"(,"ability_id":4)");
  auto catalog = build(files);
  ASSERT_TRUE(catalog.ok());
  EXPECT_EQ(catalog->abilities_by_id.at(1).stat_changes.size(), 1u);
  EXPECT_EQ(catalog->abilities_by_id.at(2).stat_changes.size(), 0u);

  const JsonValue& one = catalog->abilities_by_id.at(3).stat_changes.at(0);
  ASSERT_EQ(one.find("modifier_keys")->items().size(), 1u);
  EXPECT_EQ(one.find("modifier_keys")->items()[0].as_string(), "only");
  EXPECT_EQ(one.find("scaling")->find("s")->as_uint(), 1u);
  const auto& only_changes = catalog->modifier_records.at(1).stat_changes;
  ASSERT_EQ(only_changes.size(), 1u);
  EXPECT_EQ(only_changes[0].find("kind")->as_string(), "inferred_property");
  EXPECT_TRUE(only_changes[0].find("modifier_keys")->items().empty());
  EXPECT_TRUE(catalog->modifier_records.at(2).stat_changes.empty());

  const JsonValue& two = catalog->abilities_by_id.at(4).stat_changes.at(0);
  EXPECT_TRUE(two.find("modifier_keys")->items().empty());
  EXPECT_TRUE(catalog->modifier_records.at(3).stat_changes.empty());
  EXPECT_TRUE(catalog->modifier_records.at(4).stat_changes.empty());
}

}  // namespace
}  // namespace quarn

namespace quarn {
namespace {

// A decimal string that underflows becomes a zero with the same sign, while one that overflows
// becomes null. For example, -1000e306 is -1e309, which is beyond the double range.
TEST(StatCatalog, EvasionValueTooSmallForADoubleIsZeroNotNull) {
  struct Case {
    const char* text;
    const char* value;  // the inferred "value" as JSON
  } cases[] = {
      {"1e-400", "0.0"},
      {"-1e-400", "-0.0"},
      {"0.000001e-400", "0.0"},
      {"1e400", "null"},
      {"-1000e306", "null"},
  };
  for (const auto& c : cases) {
    Files files;
    files.abilities = record("evade", "abilities/evade", R"(,"ability_id":1)",
                             evasion_definition(std::string(R"({"m_strValue":")") + c.text + "\"}"));
    auto catalog = build(files);
    ASSERT_TRUE(catalog.ok()) << c.text;
    const auto& changes = catalog->abilities_by_id.at(1).stat_changes;
    ASSERT_EQ(changes.size(), 1u) << c.text;
    JsonReader value_in(c.value);
    const JsonValue& value = *changes[0].find("value");
    EXPECT_EQ(value, *read_json_value(value_in)) << c.text;
    // The signbit check catches a wrong sign, since 0.0 and -0.0 may compare equal. It runs only
    // for float values, which skips the null cases.
    if (value.kind() == JsonValue::Kind::Float) {
      EXPECT_EQ(std::signbit(value.as_float()), c.text[0] == '-') << c.text;
    }
  }
}

}  // namespace
}  // namespace quarn
