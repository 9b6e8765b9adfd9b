// Every catalog reader against one table of faulty variants of the minimal catalog: each row
// edits one file and states what the name catalogs, the stat catalog, the modifier value types
// and the modifier state names make of it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "catalog_fixture.h"
#include "core/catalog/catalog_placement.h"
#include "core/catalog/modifier_state_names.h"
#include "core/catalog/modifier_value_types.h"
#include "core/catalog/name_catalogs.h"
#include "core/catalog/stat_catalog_load.h"

namespace quarn {
namespace {

using testing::replace_first;

// Suffix of each stat-catalog error about a file without usable stat definitions; expect_outcome
// matches by prefix, so a row that ends its expected text with this hint checks the hint and the
// placement text too.
const std::string kStatHint = "; install a catalog of this format: " + std::string(kCatalogPlacement);
// Suffix of the modifier value types errors for an abilities.json whose enum definitions are
// missing or empty.
const std::string kValueTypesHint =
    "; install a catalog with modifier_value_types: " + std::string(kCatalogPlacement);
// The "{in}" sits before the hint, so naming() puts the edited file's path there and the whole
// text, hint included, must still be a prefix of the state-name reader's error.
const std::string kNoStateMapping = "modifiers.json has no state mapping{in}; install a catalog "
                                    "with modifier_states: " + std::string(kCatalogPlacement);

// One row of the table: which file to edit, how, and what each of the four readers is expected to
// give. Fields are filled by position; value_types and state_names default to "ok", so a row
// listing only two texts expects those two readers to succeed.
struct Variant {
  const char* label;
  // Also the key into the map from minimal_catalog_files() and the base name of the written file,
  // kind + ".json".
  const char* kind;  // the file edited
  // Gets the file's minimal text and returns the text to write; returning kMissing makes the test
  // leave the file out.
  std::function<std::string(const std::string&)> edit;
  // "ok", or the start of the error text of each reader.
  std::string names;
  // Expected prefix of load_stat_catalog's error display, or "ok".
  std::string stats;
  std::string value_types = "ok";
  std::string state_names = "ok";
};

// An array nested depth levels deep, e.g. nested(3) is "[[[]]]": valid JSON whose only fault is
// its depth.
std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Sentinel compared by value after the edit: a file whose edited text equals it is erased from the
// map and never written.
const std::string kMissing = "<missing>";

// Rows run in this order, each in its own directory. A row's texts are label, kind, edit, then the
// expected names, stats, value_types and state_names outcomes.
std::vector<Variant> variants() {
  // The identity edit, used by the "valid" row where all four readers must succeed.
  auto keep = [](const std::string& t) { return t; };
  return {
      {"valid", "heroes", keep, "ok", "ok"},
      {"missing heroes.json", "heroes", [](auto&) { return kMissing; },
       "quarn-data IO error: No such file or directory", "No such file or directory"},
      {"missing abilities.json", "abilities", [](auto&) { return kMissing; },
       "quarn-data IO error: No such file or directory", "No such file or directory",
       "quarn-data IO error: No such file or directory"},
      {"empty file", "heroes", [](auto&) { return std::string(); },
       "invalid quarn-data JSON: EOF while parsing a value at line 1 column 0{in}",
       "heroes.json lacks usable stat definitions: EOF while parsing a value at line 1 column 0{in}" +
           kStatHint},
      {"trailing text", "heroes", [](auto& t) { return t + "\n  x"; },
       "invalid quarn-data JSON: trailing characters at line 2 column 3{in}",
       "heroes.json lacks usable stat definitions: trailing characters at line 2 column 3{in}" + kStatHint},
      {"trailing whitespace", "heroes", [](auto& t) { return t + " \r\n\t"; }, "ok", "ok"},
      {"byte-order mark", "abilities", [](auto& t) { return "\xEF\xBB\xBF" + t; },
       "invalid quarn-data JSON: expected value at line 1 column 1{in}",
       "abilities.json lacks usable stat definitions: expected value at line 1 column 1{in}" + kStatHint,
       "abilities.json lacks modifier enum definitions: expected value at line 1 column 1{in}" +
           kValueTypesHint},
      {"wrong kind", "heroes",
       [](auto& t) { return replace_first(t, R"("catalog":"heroes")", R"("catalog":"abilities")"); },
       "expected heroes catalog, found abilities{in}", "expected heroes catalog{in}"},
      {"wrong kind of modifiers", "modifiers",
       [](auto& t) { return replace_first(t, R"("catalog":"modifiers")", R"("catalog":"Modifiers")"); },
       "expected modifiers catalog, found Modifiers{in}", "expected modifiers catalog{in}", "ok",
       kNoStateMapping},
      {"other source commit", "misc",
       [](auto& t) { return replace_first(t, "abc123", "abc124"); },
       "name catalogs belong to different snapshots: client_version 6123 and source_commit abc123 in '{dir}/heroes.json', client_version 6123 and source_commit abc124{in}",
       "catalogs belong to different snapshots: client_version 6123 and source_commit abc123 in '{dir}/heroes.json', client_version 6123 and source_commit abc124{in}"},
      {"other client version", "abilities",
       [](auto& t) { return replace_first(t, "6123", "6124"); },
       "name catalogs belong to different snapshots: client_version 6123 and source_commit abc123 in '{dir}/heroes.json', client_version 6124 and source_commit abc123{in}",
       "catalogs belong to different snapshots: client_version 6123 and source_commit abc123 in '{dir}/heroes.json', client_version 6124 and source_commit abc123{in}"},
      {"repeated records key", "modifiers",
       [](auto& t) { return replace_first(t, R"("records":)", R"("records":[],"records":)"); },
       "invalid quarn-data JSON: duplicate field `records` at line 1 column 95{in}",
       "modifiers.json lacks usable stat definitions: duplicate field `records` at line 1 column 95{in}" +
           kStatHint},
      {"repeated unknown key", "heroes",
       [](auto& t) { return replace_first(t, R"("records":)", R"("x":1,"x":[2],"records":)"); },
       "ok", "ok"},
      {"hero without hero_name", "heroes",
       [](auto& t) { return replace_first(t, R"("hero_name":"hero_inferno",)", ""); },
       "invalid quarn-data JSON: missing field `hero_name`", "ok"},
      {"misc record without record_key", "misc",
       [](auto& t) { return replace_first(t, R"("record_key":"crate",)", ""); }, "ok",
       "misc.json lacks usable stat definitions: missing field `record_key`"},
      {"hero id as a string", "heroes",
       [](auto& t) { return replace_first(t, R"("hero_id":1)", R"("hero_id":"1")"); },
       "invalid quarn-data JSON: invalid type: string \"1\", expected i64",
       "heroes.json lacks usable stat definitions: invalid type: string \"1\", expected i64"},
      {"conflicting modifier names", "modifiers",
       [](auto& t) { return replace_first(t, R"("qualified_modifier_id":22)", R"("qualified_modifier_id":21)"); },
       "conflicting catalog names: modifier_burn and modifier_burn_q{in}", "ok"},
      {"repeated ability record", "abilities",
       [](auto& t) {
         // open is the index just past the first "[{" (at its "{"), close the index just past the
         // first "}]" (at its "]"), so the text between them is taken as one record.
         const size_t open = t.find("[{") + 1, close = t.find("}]") + 1;
         const std::string record = t.substr(open, close - open);
         // Inserts a comma and a second copy of that record before the closing "]", e.g. [{R}]
         // becomes [{R},{R}]; the name catalogs accept this while the stat catalog reports the
         // repeated ID.
         return t.substr(0, close) + "," + record + t.substr(close);
       },
       "ok", "duplicate catalog ID 11{in}"},
      {"deep definition", "heroes",
       [](auto& t) { return replace_first(t, R"("definition":{})", R"("definition":)" + nested(200)); },
       "ok", "heroes.json lacks usable stat definitions: recursion limit exceeded"},
      {"deep unknown value", "abilities",
       [](auto& t) { return replace_first(t, R"("records":)", R"("deep":)" + nested(100000) + R"(,"records":)"); },
       "ok", "ok"},
      {"invalid utf-8", "heroes",
       [](auto& t) { return replace_first(t, "Infernus", "Infer\xffnus"); },
       "invalid quarn-data JSON: invalid unicode code point",
       "heroes.json lacks usable stat definitions: invalid unicode code point"},
      {"envelope as an array", "heroes",
       [](auto& t) {
         // Start of the records array, the first "[{" in the text.
         const size_t records = t.find("[{");
         // Replaces the object envelope with an array: three strings, then everything from the
         // records array up to but not including the text's last character, then "]". Both readers
         // are expected to accept this positional form.
         return R"(["heroes","6123","abc123",)" + t.substr(records, t.size() - 1 - records) + "]";
       },
       "ok", "ok"},
      {"no modifier value types", "abilities",
       [](auto& t) { return replace_first(t, R"(,"modifier_value_types":{"7":"MODIFIER_VALUE_TECH_POWER"})", ""); },
       "ok", "ok",
       "abilities.json lacks modifier enum definitions: missing field `modifier_value_types`"},
      {"empty modifier value types", "abilities",
       [](auto& t) { return replace_first(t, R"({"7":"MODIFIER_VALUE_TECH_POWER"})", "{}"); }, "ok",
       "ok", "abilities.json has no modifier enum definitions{in}" + kValueTypesHint},
      {"no modifier states", "modifiers",
       [](auto& t) { return replace_first(t, R"(,"modifier_states":{"3":"MODIFIER_STATE_STUNNED"})", ""); },
       "ok", "ok", "ok", kNoStateMapping},
      {"null modifier states", "modifiers",
       [](auto& t) { return replace_first(t, R"({"3":"MODIFIER_STATE_STUNNED"})", "null"); }, "ok",
       "modifiers.json lacks usable stat definitions: invalid type: null, expected a map", "ok",
       "invalid type: null, expected a map at line 1 column "},
      {"null engine modifier names", "misc",
       [](auto& t) { return replace_first(t, R"("records":)", R"("engine_modifier_names":null,"records":)"); },
       "ok",
       "misc.json lacks usable stat definitions: invalid type: null, expected struct "
       "EngineModifierNames"},
  };
}

// Collapses any reader's result into "ok" or its error's display text, so readers with different
// error types compare as strings; display is only called on failure.
template <class R, class Display>
std::string outcome(const R& result, Display display) {
  return result.ok() ? "ok" : display(result.error());
}

// "ok" must match exactly; any other expectation is a prefix, which lets rows give only the start
// of messages whose tail (a column number, a hint) varies.
void expect_outcome(const std::string& actual, const std::string& expected, const char* label,
                    const char* reader) {
  if (expected == "ok")
    EXPECT_EQ(actual, "ok") << label << " (" << reader << ")";
  else
    EXPECT_TRUE(actual.starts_with(expected))
        << label << " (" << reader << "): " << actual << "\n  expected start: " << expected;
}

// An expected text with "{in}" standing for " in '<the edited file>'" and "{dir}" for the
// catalog directory.
std::string naming(std::string text, const std::filesystem::path& dir, const std::string& kind) {
  // Repeats find/replace until no "{in}" is left; e.g. kind "heroes" in directory /tmp/d turns
  // "{in}" into " in '/tmp/d/heroes.json'".
  for (size_t at; (at = text.find("{in}")) != std::string::npos;)
    text.replace(at, 4, " in '" + (dir / (kind + ".json")).string() + "'");
  // "{dir}" becomes the bare directory, used where a message names a file other than the edited
  // one, such as heroes.json in the snapshot rows.
  for (size_t at; (at = text.find("{dir}")) != std::string::npos;)
    text.replace(at, 5, dir.string());
  return text;
}

// Each reader loads the whole directory, so a row edits one file and the others stay as the
// minimal catalog provides them.
TEST(CatalogVariants, EveryReaderReportsEachVariantAsDocumented) {
  for (const Variant& v : variants()) {
    // A fresh directory per row keeps one row's edit or missing file from reaching the next.
    testing::TempCatalogDir dir;
    auto files = testing::minimal_catalog_files();
    // Replaces only the chosen kind's text with its edited form.
    files[v.kind] = v.edit(files[v.kind]);
    // The check comes after the edit so that only the sentinel, not an empty or cut text, leads to
    // the file being left out.
    if (files[v.kind] == kMissing) files.erase(v.kind);
    dir.write_all(files);

    // The order here must match expected and readers below: index i names the same reader in all
    // three arrays.
    const std::string texts[] = {
        outcome(load_name_catalogs(dir.path()), data_error_display),
        outcome(load_stat_catalog(dir.path()), [](auto& e) { return e.display(); }),
        outcome(load_modifier_value_types(dir.path()), data_error_display),
        outcome(load_modifier_state_names(dir.path()), query_error_display)};
    const std::string* expected[] = {&v.names, &v.stats, &v.value_types, &v.state_names};
    const char* readers[] = {"name catalogs", "stat catalog", "modifier value types",
                             "modifier state names"};
    for (size_t i = 0; i < std::size(texts); ++i) {
      // Placeholders are expanded per row, since each row has its own temporary directory and
      // edited kind.
      expect_outcome(texts[i], naming(*expected[i], dir.path(), v.kind), v.label, readers[i]);
      // Whatever the fault, the text says which file of which folder has it.
      if (texts[i] != "ok")
        EXPECT_NE(texts[i].find((dir.path() / (std::string(v.kind) + ".json")).string()),
                  std::string::npos)
            << v.label << " (" << readers[i] << "): " << texts[i];
    }
  }
}

// The exact map comparisons mean any extra or missing entry in what the loaders build from the
// minimal catalog fails the test.
TEST(CatalogVariants, MinimalCatalogGivesEveryReaderItsContent) {
  testing::TempCatalogDir dir;
  dir.write_all(testing::minimal_catalog_files());

  auto names = load_name_catalogs(dir.path());
  ASSERT_TRUE(names.ok());
  // hero_name_map is keyed by the hero's numeric ID and holds its display name, not its record
  // key.
  EXPECT_EQ(names->hero_name_map, (std::map<int64_t, std::string>{{1, "Infernus"}}));
  EXPECT_EQ(names->ability_name_map, (std::map<uint32_t, std::string>{{11, "ability_fireball"}}));
  EXPECT_EQ(names->ability_display_name_map,
            (std::map<std::string, std::string>{{"ability_fireball", "Fireball"}}));
  EXPECT_EQ(names->modifier_name_map,
            (std::map<uint32_t, std::string>{{21, "modifier_burn"}, {22, "modifier_burn_q"}}));
  EXPECT_EQ(names->breakable_name_map, (std::map<uint32_t, std::string>{{31, "crate"}}));

  auto stats = load_stat_catalog(dir.path());
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(stats->data_version, "6123");
  EXPECT_EQ(stats->snapshot_version, "6123");
  EXPECT_EQ(stats->source_commit, "abc123");
  EXPECT_EQ(stats->heroes_by_id.at(1).record_key, "hero_inferno");
  EXPECT_EQ(stats->abilities_by_id.at(11).record_key, "ability_fireball");
  EXPECT_EQ(stats->misc_by_id.at(31).record_key, "crate");
  EXPECT_EQ(stats->modifier_value_types.at(7), "MODIFIER_VALUE_TECH_POWER");
  EXPECT_EQ(stats->modifier_states_by_name.at("MODIFIER_STATE_STUNNED"), 3u);
  // Both modifier IDs 21 and 22 list position 0, so two IDs can point to the same entry.
  EXPECT_EQ(stats->modifier_index.at(21), std::vector<size_t>{0});
  EXPECT_EQ(stats->modifier_index.at(22), std::vector<size_t>{0});
  EXPECT_TRUE(stats->conditional_modifier_index.at(11).unique);

  auto value_types = load_modifier_value_types(dir.path());
  ASSERT_TRUE(value_types.ok());
  ASSERT_EQ(value_types->size(), 1u);
  // The catalog's name for value type 7 comes back as a StatType value rather than as text.
  EXPECT_EQ(value_types->at(7).stat_type, StatType::SpiritPower);

  auto states = load_modifier_state_names(dir.path());
  ASSERT_TRUE(states.ok());
  // The state names reader gives the name without the "MODIFIER_STATE_" part that the catalog
  // stores; at(3) holds something that is dereferenced to get the text.
  EXPECT_EQ(*states->at(3), "STUNNED");
}

// The NUL-suffixed path is passed as the directory, so each reader appends its own file name after
// the NUL.
TEST(CatalogVariants, ADirectoryWithANulByteIsRefusedNotCutShortToAnotherFile) {
  testing::TempCatalogDir dir;
  dir.write_all(testing::minimal_catalog_files());
  // Cut at the NUL, each of these would name a valid catalog file and read it.
  auto with_nul = [&](const char* file) {
    // The std::string("\0x", 2) form keeps the NUL, since a constructor taking only a char pointer
    // would stop at it and append nothing; the path text ends in NUL then 'x'.
    return std::filesystem::path((dir.path() / file).string() + std::string("\0x", 2));
  };
  // Only the start is checked, up to the directory path; what follows that path in the message is
  // not compared.
  const std::string nul = "file name contained an unexpected NUL byte: '" + dir.path().string();
  // The name catalogs and value types readers prefix their IO errors with "quarn-data IO error: ",
  // the stat and state-name readers do not.
  expect_outcome(outcome(load_name_catalogs(with_nul("heroes.json")), data_error_display),
                 "quarn-data IO error: " + nul, "NUL", "name catalogs");
  expect_outcome(outcome(load_stat_catalog(with_nul("heroes.json")), [](auto& e) { return e.display(); }),
                 nul, "NUL", "stat catalog");
  // The value types reader is given the path cut after abilities.json and the state-name reader
  // the one after modifiers.json, the files each of them opens.
  expect_outcome(outcome(load_modifier_value_types(with_nul("abilities.json")), data_error_display),
                 "quarn-data IO error: " + nul, "NUL", "modifier value types");
  expect_outcome(outcome(load_modifier_state_names(with_nul("modifiers.json")), query_error_display),
                 nul, "NUL", "modifier state names");
}

// The first file each reader opens, and its error text for a failure of that file.
struct FirstFileErrors {
  // One display text per reader, in the order first_file_errors fills them.
  std::string names, stats, value_types, state_names;
};

// interrupt may be null; it is passed unchanged to every reader.
FirstFileErrors first_file_errors(const std::filesystem::path& dir, PassInterrupt* interrupt) {
  auto stat_text = [](auto& e) { return e.display(); };
  return {outcome(load_name_catalogs(dir, interrupt), data_error_display),
          outcome(load_stat_catalog(dir, interrupt), stat_text),
          outcome(load_modifier_value_types(dir, interrupt), data_error_display),
          outcome(load_modifier_state_names(dir, interrupt), query_error_display)};
}

// Exact comparison: each reader's text must be the given text followed by ": '" and the path of
// its first file, e.g. "not a regular file: '/tmp/d/heroes.json'". Name catalogs and stats stop at
// heroes.json, value types at abilities.json, state names at modifiers.json.
void expect_first_file_errors(const std::filesystem::path& dir, const std::string& text,
                              const char* label, PassInterrupt* interrupt = nullptr) {
  const FirstFileErrors got = first_file_errors(dir, interrupt);
  // Builds the expected text for one file of dir.
  const auto io = [&](const char* file) {
    return text + ": '" + (dir / file).string() + "'";
  };
  EXPECT_EQ(got.names, "quarn-data IO error: " + io("heroes.json")) << label;
  EXPECT_EQ(got.stats, io("heroes.json")) << label;
  EXPECT_EQ(got.value_types, "quarn-data IO error: " + io("abilities.json")) << label;
  EXPECT_EQ(got.state_names, io("modifiers.json")) << label;
}

// A catalog file that is a pipe with no writer used to block every reader forever, and one of
// many gigabytes was read whole before its first byte was parsed.
TEST(CatalogVariants, FilesThatCannotBeCatalogsAreRefusedUnreadNamingTheFile) {
  // All four files get the same fault, so whichever file a reader opens first fails in the same
  // way.
  const char* kinds[] = {"heroes", "abilities", "modifiers", "misc"};
  struct Case {
    const char* label;
    std::function<void(const std::filesystem::path&)> make;
    std::string text;
  };
  // Each case creates the bad file at the given path; text is the error the reader must report for
  // it, without the path.
  const Case cases[] = {
      {"named pipe", [](auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
      {"directory", [](auto& p) { std::filesystem::create_directory(p); }, os_error(EISDIR).message},
      // Sparse: the length is what is refused, so no disk space is spent.
      {"one byte over the bound",
       [](auto& p) {
         // A one-byte file of "{" that resize_file extends to one byte past the bound; the
         // expected error reports both sizes, e.g. for a bound N: "... : N+1 bytes, more than the
         // N allowed".
         std::ofstream(p, std::ios::binary) << "{";
         std::filesystem::resize_file(p, kMaxCatalogFileBytes + 1);
       },
       os_error(EFBIG).message + ": " + std::to_string(kMaxCatalogFileBytes + 1) +
           " bytes, more than the " + std::to_string(kMaxCatalogFileBytes) + " allowed"},
  };
  ::alarm(60);  // a reader that blocks again ends the run instead of hanging it
  // One directory per case, since a pipe, a directory and a file cannot share a path.
  for (const Case& c : cases) {
    testing::TempCatalogDir dir;
    for (const char* kind : kinds) c.make(dir.path() / (std::string(kind) + ".json"));
    expect_first_file_errors(dir.path(), c.text, c.label);
  }
  ::alarm(0);
}

// Counterpart of the oversized case: at exactly kMaxCatalogFileBytes the file is opened and parsed
// rather than refused by its length.
TEST(CatalogVariants, AFileOfExactlyTheBoundIsRead) {
  testing::TempCatalogDir dir;
  dir.write_all(testing::minimal_catalog_files());
  const auto heroes = dir.path() / "heroes.json";
  // The text that makes up the start of the padded file; its length fixes the expected column.
  const std::string text = testing::minimal_catalog_files()["heroes"];
  // Whitespace up to the bound: parsed to the end, where nothing but whitespace may stand.
  std::ofstream(heroes, std::ios::binary | std::ios::trunc) << text;
  // resize_file fills the rest up to the bound with zero bytes after the envelope.
  std::filesystem::resize_file(heroes, kMaxCatalogFileBytes);
  const auto names = load_name_catalogs(dir.path());
  // The load still fails, but with a parse error rather than a size error, which shows the content
  // was read.
  ASSERT_FALSE(names.ok());
  // The padding is NUL bytes, not whitespace: the reader got to the byte after the envelope.
  EXPECT_EQ(data_error_display(names.error()),
            "invalid quarn-data JSON: trailing characters at line 1 column " +
                std::to_string(text.size() + 1) + " in '" + heroes.string() + "'");
}

// request_stop is called before any reader starts, so each reader meets the stop on its first
// file.
TEST(CatalogVariants, AStopEndsEveryReaderWhileItReadsOrParses) {
  testing::TempCatalogDir dir;
  dir.write_all(testing::minimal_catalog_files());
  PassInterrupt stopped;
  stopped.request_stop();
  // A stop is reported like an OS error on the first file, with the EINTR message and the file's
  // path.
  expect_first_file_errors(dir.path(), os_error(EINTR).message, "stopped", &stopped);
  // Parsing alone: the text is in memory already.
  const auto parsed = parse_name_catalog<Hero>(testing::minimal_catalog_files()["heroes"], &stopped);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().message, "interrupted");
  // The value types parser also ends with an error when it is given a stopped interrupt.
  EXPECT_FALSE(parse_modifier_value_types(testing::minimal_catalog_files()["abilities"], &stopped).ok());
}

}  // namespace
}  // namespace quarn
