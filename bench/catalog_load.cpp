// "Catalog loading": writes a synthetic quarn-data snapshot of a real one's size (heroes,
// abilities, thousands of modifiers, breakables; definitions with nested properties; display
// names with non-ASCII text) and loads it with each catalog reader, several times. Reports the
// best time per reader and checks the record counts so a broken load cannot look fast.
//
//   catalog_load [REPEATS]     (default 20)
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/catalog/modifier_state_names.h"
#include "core/catalog/modifier_value_types.h"
#include "core/catalog/name_catalogs.h"
#include "core/catalog/stat_catalog_load.h"

namespace quarn {
namespace {

// Record counts for the synthetic snapshot, and also the exact answers the readers are checked
// against below: for example, 6000 modifiers mean the name catalog must hold 12000 entries, two
// per modifier.
constexpr int kHeroes = 40, kAbilities = 1500, kModifiers = 6000, kMisc = 600;
// These size the numbered-name maps written as the tails of abilities.json and modifiers.json; the
// state-name reader must return exactly kStates entries.
constexpr int kValueTypes = 250, kStates = 400;  // numbered names in abilities/modifiers

using Clock = std::chrono::steady_clock;

// Spliced between the "catalog" field and "records" in every file; it ends with a comma so the
// records array can follow it directly.
const char* const kEnvelope = R"("client_version":"6123","source_commit":"abc123",)";

// A definition of some weight: nested properties as the game's files have them.
std::string definition(int seed, const char* extra = "") {
  // The extra text goes first and must end in a comma when given; each of the twelve properties
  // also ends in a comma, and the closing list carries none, so the object stays valid JSON. For
  // seed 3, property 0 holds the string "21.5" (3 * 7 + 0, then ".5").
  std::string text = "{";
  text += extra;
  for (int i = 0; i < 12; ++i) {
    text += "\"m_flProperty" + std::to_string(i) + "\":{\"m_strValue\":\"" +
            std::to_string(seed * 7 + i) + ".5\",\"m_eScale\":\"EScale" + std::to_string(i % 5) +
            "\",\"m_bFlag\":" + (i % 2 ? "true" : "false") + "},";
  }
  text += "\"m_vecList\":[1,2,3,4.25,-5]}";
  return text;
}

// Writes dir/kind.json as one object: catalog name, envelope, records array, then the tail, which
// must start with a comma when it is not empty. Binary mode writes the bytes as given, with no
// newline translation.
void write(const std::filesystem::path& dir, const std::string& kind, const std::string& records,
           const std::string& tail = "") {
  std::ofstream(dir / (kind + ".json"), std::ios::binary)
      << "{\"catalog\":\"" << kind << "\"," << kEnvelope << "\"records\":[" << records << "]"
      << tail << "}";
}

void write_snapshot(const std::filesystem::path& dir) {
  std::string heroes;
  for (int h = 1; h <= kHeroes; ++h) {
    if (h > 1) heroes += ',';
    // Display names mix non-ASCII characters into the text, so the readers must carry multi-byte
    // UTF-8 through unchanged.
    heroes += "{\"record_key\":\"hero_" + std::to_string(h) + "\",\"definition_path\":\"heroes/hero_" +
              std::to_string(h) + "\",\"definition\":" + definition(h) +
              ",\"stat_changes\":[],\"hero_id\":" + std::to_string(h) + ",\"hero_name\":\"hero_" +
              std::to_string(h) + "\",\"display_name\":\"Héro \u2604 " + std::to_string(h) + "\"}";
  }
  write(dir, "heroes", heroes);

  std::string abilities;
  for (int a = 1; a <= kAbilities; ++a) {
    if (a > 1) abilities += ',';
    const std::string name = "ability_" + std::to_string(a);
    // Ability ids are 1000 + a, so the 1500 abilities take ids 1001 to 2500; the modifiers below
    // point at the same ids.
    abilities += "{\"record_key\":\"" + name + "\",\"definition_path\":\"abilities/" + name +
                 "\",\"definition\":" + definition(a) + ",\"stat_changes\":[],\"ability_id\":" +
                 std::to_string(1000 + a) + ",\"ability_name\":\"" + name +
                 "\",\"display_name\":\"Fähigkeit " + std::to_string(a) + "\"}";
  }
  // The first entry has no leading comma, giving "0":"MODIFIER_VALUE_0","1":...; write() adds the
  // leading comma before this text, and the closing brace is appended at the call.
  std::string value_types = ",\"modifier_value_types\":{";
  for (int v = 0; v < kValueTypes; ++v)
    value_types += (v ? ",\"" : "\"") + std::to_string(v) + "\":\"MODIFIER_VALUE_" + std::to_string(v) + "\"";
  write(dir, "abilities", abilities, value_types + "}");

  std::string modifiers;
  for (int m = 1; m <= kModifiers; ++m) {
    if (m > 1) modifiers += ',';
    // Owners cycle through all abilities: modifier 1 goes to ability 2, modifier 1499 to ability
    // 1500, and modifier 1500 to ability 1, so each ability owns exactly four modifiers.
    const int ability = 1 + m % kAbilities;
    const std::string name = "modifier_" + std::to_string(m);
    // The path nests each modifier under its owning ability, and the ids are offset (100000 + m,
    // 200000 + m) so they never collide with each other or with ability ids. The plain name and
    // the "_q" name are the two names the name-catalog check counts per modifier.
    modifiers += "{\"record_key\":\"" + name + "\",\"definition_path\":\"abilities/ability_" +
                 std::to_string(ability) + "/m_" + std::to_string(m) + "\",\"definition\":" +
                 definition(m) + ",\"stat_changes\":[],\"ability_id\":" + std::to_string(1000 + ability) +
                 ",\"modifier_id\":" + std::to_string(100000 + m) + ",\"modifier_name\":\"" + name +
                 "\",\"qualified_modifier_id\":" + std::to_string(200000 + m) +
                 ",\"qualified_modifier_name\":\"" + name + "_q\"}";
  }
  std::string states = ",\"modifier_states\":{";
  for (int s = 0; s < kStates; ++s)
    states += (s ? ",\"" : "\"") + std::to_string(s) + "\":\"MODIFIER_STATE_" + std::to_string(s) + "\"";
  write(dir, "modifiers", modifiers, states + "}");

  std::string misc;
  for (int m = 1; m <= kMisc; ++m) {
    if (m > 1) misc += ',';
    const std::string name = "misc_" + std::to_string(m);
    // Each misc record's definition starts with a "_class" of breakable prop; the name-catalog
    // check expects one breakable name per misc record.
    misc += "{\"record_key\":\"" + name + "\",\"definition_path\":\"misc/" + name +
            "\",\"definition\":" + definition(m, "\"_class\":\"citadel_breakable_prop\",") +
            ",\"stat_changes\":[],\"misc_id\":" + std::to_string(300000 + m) + ",\"misc_name\":\"" +
            name + "\"}";
  }
  write(dir, "misc", misc);
}

// Best of `repeats` runs, in milliseconds; false when a run gave the wrong answer.
bool best_ms(int repeats, const std::function<bool()>& load, double& best) {
  // Starts far above any real time so that the first run always replaces it.
  best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    const auto start = Clock::now();
    // Stops at the first wrong answer; later runs are not timed and best is left as it stands.
    if (!load()) return false;
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return true;
}

int run(int repeats) {
  // mkdtemp replaces the trailing XXXXXX in place, so it is given the string's own writable
  // buffer; on failure nothing has been written and the run ends with status 1.
  std::string pattern = (std::filesystem::temp_directory_path() / "quarn-bench-catalog-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const std::filesystem::path dir = pattern;
  write_snapshot(dir);
  uintmax_t bytes = 0;
  // The summed file sizes feed the MB figure in the header line.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) bytes += entry.file_size();

  struct Reader {
    const char* name;
    std::function<bool()> load;
  };
  // Each lambda both loads and checks its counts, so the count check is inside the timed region
  // and is part of each reported time.
  const Reader readers[] = {
      {"stat catalog", [&] {
         auto c = load_stat_catalog(dir);
         return c.ok() && c.value().heroes_by_id.size() == kHeroes &&
                c.value().abilities_by_id.size() == kAbilities &&
                c.value().modifier_records.size() == kModifiers && c.value().misc_by_id.size() == kMisc;
       }},
      {"name catalogs", [&] {
         auto c = load_name_catalogs(dir);
         // The 2 * kModifiers figure matches the two names each modifier record carries,
         // modifier_name and qualified_modifier_name.
         return c.ok() && c.value().modifier_name_map.size() == 2 * kModifiers &&
                c.value().breakable_name_map.size() == kMisc;
       }},
      {"modifier value types", [&] {
         // None of the synthetic names is one the dataset reports: the narrowed map is empty.
         auto c = load_modifier_value_types(dir);
         return c.ok() && c.value().empty();
       }},
      {"modifier state names", [&] {
         auto c = load_modifier_state_names(dir);
         // One entry per numbered state written in the modifiers file's tail.
         return c.ok() && c.value().size() == kStates;
       }},
  };
  // Four files: heroes, abilities, modifiers and misc, as write_snapshot writes them.
  std::printf("catalog loading: %.1f MB in four files, best of %d\n", bytes / 1e6, repeats);
  int status = 0;
  for (const Reader& reader : readers) {
    double ms;
    // A wrong answer is reported and sets the exit status, but the loop goes on, so the other
    // readers are still timed.
    if (!best_ms(repeats, reader.load, ms)) {
      std::fprintf(stderr, "%s: wrong answer\n", reader.name);
      status = 1;
      continue;
    }
    std::printf("  %-22s %8.2f ms\n", reader.name, ms);
  }
  // Every path that wrote the snapshot reaches this line, so the temporary directory is always
  // removed before returning.
  std::filesystem::remove_all(dir);
  return status;
}

}  // namespace
}  // namespace quarn

// With no argument the default of 20 applies; a non-numeric argument gives 0 from atoi, in which
// case best_ms runs no load at all.
int main(int argc, char** argv) { return quarn::run(argc > 1 ? std::atoi(argv[1]) : 20); }
