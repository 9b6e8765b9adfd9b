/*
 * Checks the name catalogs. parse_name_catalog<Record> reads one catalog envelope with a typed
 * records array. load_name_catalogs reads heroes, abilities, modifiers and misc from a directory,
 * in that order, and builds the id-to-name maps. envelope and parse_one reduce one record to its
 * bare message, so field rules are checked by text alone. load_with writes all four files to a
 * temporary directory. The tests cover field and integer rules, the envelope's shape, how maps are
 * built and conflicts reported, the order in which files are checked, and how DataError is
 * displayed.
 */
#include "core/catalog/name_catalogs.h"

#include <gtest/gtest.h>

#include <string>

#include "catalog_fixture.h"

namespace quarn {
namespace {

// records goes between brackets, so "" gives an empty array and comma-joined records give several.
std::string envelope(const std::string& kind, const std::string& records) {
  return R"({"catalog":")" + kind + R"(","client_version":"v","source_commit":"c","records":[)" +
         records + "]}";
}

// "ok" or the reader's message (without its position) for one record of the given type.
template <class Record>
std::string parse_one(const std::string& kind, const std::string& record, Record* out = nullptr) {
  // error().message has no position, so these expectations do not depend on the envelope's length.
  // out receives only the first record, and only after a successful parse with at least one
  // record.
  auto parsed = parse_name_catalog<Record>(envelope(kind, record));
  if (!parsed.ok()) return parsed.error().message;
  if (out && !parsed->records.empty()) *out = parsed->records[0];
  return "ok";
}

// Plain C strings keep the case tables constant.
struct RecordCase {
  const char* record;
  const char* expected;
};

// The array form of Hero needs exactly three elements. In the object form, a known field may not
// repeat, but an unknown field may repeat with any values. hero_name is a required string. hero_id
// is an optional i64 that may be negative or null, and no value is coerced from a string or a
// float. A bare string or null in place of the record fails.
TEST(NameCatalogRecords, HeroRecordsFollowTheFieldRules) {
  const RecordCase cases[] = {
      {R"([1,"hero_a",null])", "ok"},
      {R"([1,"hero_a"])", "invalid length 2, expected struct Hero with 3 elements"},
      {R"([1,"hero_a",null,4])", "trailing characters"},
      {R"([1,"hero_a",null,])", "trailing comma"},
      {R"({"hero_name":"a","hero_name":"a"})", "duplicate field `hero_name`"},
      {R"({"hero_name":"a","display_name":null,"display_name":null})", "duplicate field `display_name`"},
      {R"({"hero_name":"a","x":1,"x":{"y":[]}})", "ok"},
      {"{}", "missing field `hero_name`"},
      {R"({"hero_name":null})", "invalid type: null, expected a string"},
      {R"({"hero_id":-5,"hero_name":"a"})", "ok"},
      {R"({"hero_id":"1","hero_name":"a"})", "invalid type: string \"1\", expected i64"},
      {R"({"hero_id":1.5,"hero_name":"a"})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"hero_id":9223372036854775808,"hero_name":"a"})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"("hero")", "invalid type: string \"hero\", expected struct Hero"},
      {"null", "invalid type: null, expected struct Hero"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_one<Hero>("heroes", c.record), c.expected) << c.record;

  // One Hero is reused, and each successful parse replaces it entirely. That is why the third
  // parse shows hero_id empty after the second had set it to 3.
  Hero hero;
  ASSERT_EQ(parse_one<Hero>("heroes", R"([7,"hero_a",null])", &hero), "ok");
  EXPECT_EQ(hero.hero_id, 7);
  EXPECT_EQ(hero.hero_name, "hero_a");
  // A null display_name leaves the optional empty. The empty string in the next record is a
  // present value that compares equal to "".
  EXPECT_FALSE(hero.display_name);
  // The key is matched after its JSON escape is decoded, so it sets hero_id.
  ASSERT_EQ(parse_one<Hero>("heroes", R"({"hero\u005fid":3,"hero_name":"b","display_name":""})", &hero), "ok");
  EXPECT_EQ(hero.hero_id, 3);
  EXPECT_EQ(hero.display_name, "");
  ASSERT_EQ(parse_one<Hero>("heroes", R"({"hero_id":null,"hero_name":"c"})", &hero), "ok");
  EXPECT_FALSE(hero.hero_id);
}

// ability_id is a required u32 that, unlike hero_id, may not be null. Any float is rejected even
// when it is whole, and 1e2 is reported as 100.0.
TEST(NameCatalogRecords, UnsignedIdsAcceptOnlyPlainIntegersInRange) {
  const RecordCase cases[] = {
      {R"({"ability_id":4294967295,"ability_name":"a"})", "ok"},
      {R"({"ability_id":-1,"ability_name":"a"})", "invalid value: integer `-1`, expected u32"},
      {R"({"ability_id":4294967296,"ability_name":"a"})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"ability_id":5.0,"ability_name":"a"})", "invalid type: floating point `5.0`, expected u32"},
      {R"({"ability_id":1e2,"ability_name":"a"})", "invalid type: floating point `100.0`, expected u32"},
      {R"({"ability_id":"5","ability_name":"a"})", "invalid type: string \"5\", expected u32"},
      {R"({"ability_id":null,"ability_name":"a"})", "invalid type: null, expected u32"},
      {R"({"ability_name":"a"})", "missing field `ability_id`"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_one<Ability>("abilities", c.record), c.expected) << c.record;
}

// An integer literal -0 reads as integer 0 for both the signed and the unsigned id.
TEST(NameCatalogRecords, IdWrittenMinusZeroIsTheIntegerZero) {
  Hero hero;
  ASSERT_EQ(parse_one<Hero>("heroes", R"({"hero_id":-0,"hero_name":"a"})", &hero), "ok");
  EXPECT_EQ(hero.hero_id, 0);
  Ability ability;
  ASSERT_EQ(parse_one<Ability>("abilities", R"({"ability_id":-0,"ability_name":"a"})", &ability), "ok");
  EXPECT_EQ(ability.ability_id, 0u);
  // A fraction or an exponent still makes it a float.
  const RecordCase cases[] = {
      {R"({"hero_id":-0.0,"hero_name":"a"})", "invalid type: floating point `-0.0`, expected i64"},
      {R"({"hero_id":-0e0,"hero_name":"a"})", "invalid type: floating point `-0.0`, expected i64"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_one<Hero>("heroes", c.record), c.expected) << c.record;
}

// definition is a required nested struct that cannot be null. Any object is accepted, and the
// array form needs exactly one element. In the array form of a record, definition is the third
// element.
TEST(NameCatalogRecords, MiscDefinitionIsARecordOfItsOwn) {
  const RecordCase cases[] = {
      {R"({"misc_id":1,"misc_name":"a"})", "missing field `definition`"},
      {R"({"misc_id":1,"misc_name":"a","definition":null})",
       "invalid type: null, expected struct MiscDefinition"},
      {R"({"misc_id":1,"misc_name":"a","definition":{}})", "ok"},
      {R"({"misc_id":1,"misc_name":"a","definition":[null]})", "ok"},
      {R"({"misc_id":1,"misc_name":"a","definition":[]})",
       "invalid length 0, expected struct MiscDefinition with 1 element"},
      {R"([1,"a",{"_class":"x","m_flModelScale":[1,2]}])", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_one<Misc>("misc", c.record), c.expected) << c.record;
}

// records must be an array, not null or an object. source_commit is required, and the array form
// of the envelope needs four elements.
TEST(NameCatalogRecords, EnvelopeRules) {
  const RecordCase cases[] = {
      {R"({"catalog":"heroes","client_version":"v","source_commit":"c","records":[]})", "ok"},
      {R"({"catalog":"heroes","client_version":"v","source_commit":"c","records":null})",
       "invalid type: null, expected a sequence"},
      {R"({"catalog":"heroes","client_version":"v","source_commit":"c","records":{}})",
       "invalid type: map, expected a sequence"},
      {R"({"catalog":"heroes","client_version":"v","records":[]})", "missing field `source_commit`"},
      {R"(["heroes","v","c",[]])", "ok"},
      {R"(["heroes","v","c"])", "invalid length 3, expected struct Catalog with 4 elements"},
      {"7", "invalid type: integer `7`, expected struct Catalog"},
  };
  // The envelope text is passed straight to the parser, without envelope().
  for (const auto& c : cases) {
    auto parsed = parse_name_catalog<Hero>(c.record);
    EXPECT_EQ(parsed.ok() ? "ok" : parsed.error().message, c.expected) << c.record;
  }
}

// Loads the four files with the given records (the other three empty).
DataResult<NameCatalogs> load_with(const std::string& heroes, const std::string& abilities,
                                   const std::string& modifiers, const std::string& misc) {
  // Every file gets client_version v and source_commit c, so the snapshot check passes and only
  // the records differ.
  testing::TempCatalogDir dir;
  dir.write("heroes", envelope("heroes", heroes));
  dir.write("abilities", envelope("abilities", abilities));
  dir.write("modifiers", envelope("modifiers", modifiers));
  dir.write("misc", envelope("misc", misc));
  return load_name_catalogs(dir.path());
}

// Heroes with a null id are skipped. A hero's name is display_name when it is non-empty and
// hero_name otherwise: -2 gives "neg" and 4 gives "Four". Two heroes with id 4 agree because both
// display names are "Four". ability_name_map always holds ability_name, and
// ability_display_name_map keeps only non-empty display names. breakable_name_map takes misc
// records whose definition _class is exactly citadel_breakable_prop, so a different case, a suffix
// or a missing _class is excluded.
TEST(NameCatalogs, MapsFollowTheNameRules) {
  auto maps = load_with(
      R"({"hero_id":null,"hero_name":"skipped"},{"hero_id":-2,"hero_name":"neg","display_name":""},)"
      R"({"hero_id":4,"hero_name":"h4","display_name":"Four"},{"hero_id":4,"hero_name":"x","display_name":"Four"})",
      R"({"ability_id":1,"ability_name":"a1","display_name":"One"},{"ability_id":2,"ability_name":"a2","display_name":""},)"
      R"({"ability_id":3,"ability_name":"a3"})",
      R"({"modifier_id":5,"modifier_name":"m","qualified_modifier_id":5,"qualified_modifier_name":"m"})",
      R"({"misc_id":8,"misc_name":"crate","definition":{"_class":"citadel_breakable_prop"}},)"
      R"({"misc_id":9,"misc_name":"upper","definition":{"_class":"Citadel_breakable_prop"}},)"
      R"({"misc_id":10,"misc_name":"longer","definition":{"_class":"citadel_breakable_prop_x"}},)"
      R"({"misc_id":11,"misc_name":"none","definition":{}})");
  ASSERT_TRUE(maps.ok()) << data_error_display(maps.error());
  EXPECT_EQ(maps->hero_name_map, (std::map<int64_t, std::string>{{-2, "neg"}, {4, "Four"}}));
  EXPECT_EQ(maps->ability_name_map,
            (std::map<uint32_t, std::string>{{1, "a1"}, {2, "a2"}, {3, "a3"}}));
  EXPECT_EQ(maps->ability_display_name_map, (std::map<std::string, std::string>{{"a1", "One"}}));
  EXPECT_EQ(maps->modifier_name_map, (std::map<uint32_t, std::string>{{5, "m"}}));
  EXPECT_EQ(maps->breakable_name_map, (std::map<uint32_t, std::string>{{8, "crate"}}));

  // Four empty record arrays load fine and give empty maps.
  auto empty = load_with("", "", "", "");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->hero_name_map.empty() && empty->breakable_name_map.empty());
}

// The same key with two different names fails as a Message error that names the earlier one first
// and ends with the file's path. For abilities the key is ability_name, so display names "One" and
// "Uno" conflict. Qualified modifier ids share one id space with modifier ids. For example,
// qualified 6 "q" clashes with modifier 6 "r".
TEST(NameCatalogs, ConflictsQuoteTheEarlierNameFirst) {
  struct Case {
    std::string heroes, abilities, modifiers;
    std::string expected;
    std::string file;  // named after the conflict
  } cases[] = {
      {R"({"hero_id":4,"hero_name":"first"},{"hero_id":4,"hero_name":"second"})", "", "",
       "conflicting catalog names: first and second", "heroes.json"},
      {"", R"({"ability_id":1,"ability_name":"a","display_name":"One"},{"ability_id":2,"ability_name":"a","display_name":"Uno"})",
       "", "conflicting catalog names: One and Uno", "abilities.json"},
      {"", "", R"({"modifier_id":5,"modifier_name":"m","qualified_modifier_id":5,"qualified_modifier_name":"q"})",
       "conflicting catalog names: m and q", "modifiers.json"},
      {"", "", R"({"modifier_id":5,"modifier_name":"m","qualified_modifier_id":6,"qualified_modifier_name":"q"},)"
               R"({"modifier_id":6,"modifier_name":"r","qualified_modifier_id":7,"qualified_modifier_name":"s"})",
       "conflicting catalog names: q and r", "modifiers.json"},
  };
  for (const auto& c : cases) {
    auto maps = load_with(c.heroes, c.abilities, c.modifiers, "");
    ASSERT_FALSE(maps.ok()) << c.expected;
    EXPECT_EQ(maps.error().kind(), DataError::Kind::Message);
    const std::string text = data_error_display(maps.error());
    // Only the prefix and the file-name suffix are checked, because the temporary directory's path
    // changes each run.
    EXPECT_TRUE(text.starts_with(c.expected + " in '") && text.ends_with("/" + c.file + "'"))
        << text;
  }
}

// heroes.json is read first. Its wrong kind is reported even though abilities.json does not exist,
// so a later file is never read once an earlier one fails.
TEST(NameCatalogs, FilesAreCheckedInOrderAndNeverOpenedAfterAFailure) {
  testing::TempCatalogDir dir;
  // abilities.json is missing: the wrong kind of heroes.json is reported first.
  dir.write("heroes", envelope("abilities", ""));
  auto maps = load_name_catalogs(dir.path());
  ASSERT_FALSE(maps.ok());
  EXPECT_EQ(data_error_display(maps.error()), "expected heroes catalog, found abilities in '" +
                                                 (dir.path() / "heroes.json").string() + "'");

  // A wrong kind in misc.json is reported instead of the snapshot mismatch.
  dir.write("heroes", envelope("heroes", ""));
  dir.write("abilities", envelope("abilities", ""));
  dir.write("modifiers", R"({"catalog":"modifiers","client_version":"other","source_commit":"c","records":[]})");
  dir.write("misc", envelope("heroes", ""));
  maps = load_name_catalogs(dir.path());
  ASSERT_FALSE(maps.ok());
  EXPECT_EQ(data_error_display(maps.error()), "expected misc catalog, found heroes in '" +
                                                 (dir.path() / "misc.json").string() + "'");
}

// An Io error is prefixed with "quarn-data IO error:". A Json error is prefixed with "invalid
// quarn-data JSON:" and its line and column are appended. A Message error is shown unchanged.
TEST(DataError, DisplayByKind) {
  EXPECT_EQ(data_error_display(DataError::io(OsError{2, "No such file or directory"})),
            "quarn-data IO error: No such file or directory");
  EXPECT_EQ(data_error_display(DataError::json(JsonError{"trailing characters", 3, 4})),
            "invalid quarn-data JSON: trailing characters at line 3 column 4");
  EXPECT_EQ(data_error_display(DataError::message("expected heroes catalog, found misc")),
            "expected heroes catalog, found misc");
}

}  // namespace
}  // namespace quarn
