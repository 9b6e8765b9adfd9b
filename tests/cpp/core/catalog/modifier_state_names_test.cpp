/*
 * Checks how the modifier_states table of a modifiers catalog is parsed into ids mapped to
 * shortened state names, and how that file is loaded from a directory. file_with wraps a states
 * member in a whole catalog object. outcome turns each result into "ok" or the displayed error, so
 * a table of cases compares single strings. The cases cover name rules, key rules, repeated keys
 * versus repeated names, faults in the outer object, and the Io error when modifiers.json is
 * absent.
 */
#include "core/catalog/modifier_state_names.h"

#include <gtest/gtest.h>

#include <string>

#include "catalog_fixture.h"

namespace quarn {
namespace {

// The whole text once: every message of a missing or unusable catalog says where one goes.
const std::string kNoMapping =
    "modifiers.json has no state mapping; install a catalog with modifier_states: a catalog is a "
    "folder of heroes.json, abilities.json, modifiers.json and misc.json, one per version, under "
    "the quarn data directory (QUARN_DATA_DIR, else $XDG_DATA_HOME/quarn, else "
    "~/.local/share/quarn); `quarn versions` lists the installed ones";

// states_member goes just before the closing brace, so it must start with a comma or be empty.
// Empty means the file has no modifier_states member. The fixed prefix sets the columns in the
// expected errors: it ends at column 104 after `,"modifier_states":`, so a `null` table ends at
// column 108. Changing this prefix shifts every column in the expectations below.
std::string file_with(const std::string& catalog, const std::string& states_member) {
  return R"({"catalog":")" + catalog + R"(","client_version":"v","source_commit":"c","records":[{"x":[1]}])" +
         states_member + "}";
}

// A failure is shown through query_error_display, which includes the position. Name catalogs
// compare bare messages instead.
std::string outcome(const std::string& text) {
  auto names = parse_modifier_state_names(text);
  return names.ok() ? "ok" : query_error_display(names.error());
}

// A name must be MODIFIER_STATE_ plus a non-empty suffix. Lowercase letters and hyphens are
// rejected, while uppercase letters, digits and underscores pass. INVALID and COUNT are rejected
// only as the whole suffix, so COUNTER and INVALID_X pass. Two ids with one name fail, but a key
// written twice is accepted. Keys must be plain decimal u32 values from 0 to 4294967295: a sign, a
// leading zero, a fraction or 2^32 fails.
TEST(ModifierStateNames, NamesAreCheckedAndShortened) {
  struct Case {
    std::string states;
    std::string expected;
  } cases[] = {
      {R"({"0":"MODIFIER_STATE_A","4294967295":"MODIFIER_STATE_B_9"})", "ok"},
      {R"({"1":"MODIFIER_STATE_"})", "invalid modifier state name: MODIFIER_STATE_"},
      {R"({"1":"MODIFIER_STATE_abc"})", "invalid modifier state name: MODIFIER_STATE_abc"},
      {R"({"1":"MODIFIER_STATE_A-B"})", "invalid modifier state name: MODIFIER_STATE_A-B"},
      {R"({"1":"MODIFIER_STATE_INVALID"})", "invalid modifier state name: MODIFIER_STATE_INVALID"},
      {R"({"1":"MODIFIER_STATE_COUNT"})", "invalid modifier state name: MODIFIER_STATE_COUNT"},
      {R"({"1":"MODIFIER_STATE_COUNTER","2":"MODIFIER_STATE_INVALID_X"})", "ok"},
      {R"({"1":"MODIFIER_STATE_A","2":"MODIFIER_STATE_A"})", "duplicate modifier state name: MODIFIER_STATE_A"},
      {R"({"1":"MODIFIER_STATE_A","1":"MODIFIER_STATE_B"})", "ok"},
      {"{}", kNoMapping},
      {"null", "invalid type: null, expected a map at line 1 column 108"},
      {R"({"-1":"MODIFIER_STATE_A"})", "invalid value: integer `-1`, expected u32 at line 1 column 110"},
      {R"({"07":"MODIFIER_STATE_A"})", "invalid value: expected key to be a number in quotes at line 1 column 110"},
      {R"({"1.0":"MODIFIER_STATE_A"})", "invalid value: expected key to be a number in quotes at line 1 column 111"},
      {R"({"4294967296":"MODIFIER_STATE_A"})", "invalid value: integer `4294967296`, expected u32 at line 1 column 118"},
  };
  // Streaming c.states names the failing case in the report.
  for (const auto& c : cases)
    EXPECT_EQ(outcome(file_with("modifiers", R"(,"modifier_states":)" + c.states)), c.expected) << c.states;

  // Key 1 appears twice and the later value wins, so only two entries remain. The MODIFIER_STATE_
  // prefix is stripped, so the stored values are "B" and "Z". Keys in descending order show that
  // order in the text does not matter.
  auto names = parse_modifier_state_names(
      file_with("modifiers", R"(,"modifier_states":{"5":"MODIFIER_STATE_Z","1":"MODIFIER_STATE_A","1":"MODIFIER_STATE_B"})"));
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(names->size(), 2u);
  EXPECT_EQ(*names->at(1), "B");
  EXPECT_EQ(*names->at(5), "Z");
}

// The file can be an object or a four-element array of catalog, client_version, source_commit and
// the states table. The message kNoMapping is used, rather than a parse error, when the table is
// missing or the catalog is named anything but exactly "modifiers" (case counts). A three-element
// array gets it too. Wrong lengths, trailing text, duplicate or missing envelope fields, and empty
// input are parse errors with positions.
TEST(ModifierStateNames, FileFaults) {
  const std::string table = R"(,"modifier_states":{"1":"MODIFIER_STATE_A"})";
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {file_with("modifiers", ""), kNoMapping},
      {file_with("heroes", table), kNoMapping},
      {file_with("Modifiers", table), kNoMapping},
      {R"(["modifiers","v","c"])", kNoMapping},
      {R"(["modifiers","v","c",{"1":"MODIFIER_STATE_A"}])", "ok"},
      {R"(["modifiers","v"])", "invalid length 2, expected struct File with 4 elements at line 1 column 17"},
      {R"(["modifiers","v","c",{},1])", "trailing characters at line 1 column 25"},
      {"5", "invalid type: integer `5`, expected struct File at line 1 column 1"},
      {R"({"catalog":"modifiers","catalog":"modifiers"})", "duplicate field `catalog` at line 1 column 33"},
      {R"({"catalog":"modifiers","source_commit":"c"})", "missing field `client_version` at line 1 column 43"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {file_with("modifiers", table) + "{}", "trailing characters at line 1 column 130"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

// The directory is empty. The result is an Io-kind error whose text is the OS message followed by
// the full quoted path of modifiers.json.
TEST(ModifierStateNames, MissingFileIsAnIoError) {
  testing::TempCatalogDir dir;
  auto names = load_modifier_state_names(dir.path());
  ASSERT_FALSE(names.ok());
  EXPECT_EQ(names.error().kind(), QueryError::Kind::Io);
  EXPECT_EQ(query_error_display(names.error()),
            "No such file or directory: '" + (dir.path() / "modifiers.json").string() + "'");
}

}  // namespace
}  // namespace quarn
