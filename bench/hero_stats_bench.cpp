// "Hero stats at 100 ticks": all 28 hero stats of every player at 100 ticks spread over a long
// replay, with a generated catalog of realistic size (40 heroes, 500 abilities and items, 3000
// modifiers) holding the replay's heroes. Then "ability stats at 100 ticks": the five ability
// stats of every player's signature abilities and items at the same ticks. Reports the catalog
// load and each whole call, the hero-stat call beside a plain entity replay to the same last tick
// in the same process (the calling thread's CPU time, best of three each, so that a busy machine
// skews the ratio less), and checks that every requested tick produced rows.
//
//   hero_stats_bench REPLAY.dem     (a long replay: build/match35.dem, made as bench/long_replay.h says)

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_clock.h"
#include "core/calculators/calculate_ability_stats.h"
#include "core/calculators/calculate_hero_stats.h"
#include "core/catalog/stat_catalog_load.h"
#include "core/hero_stats/stat_kinds.h"
#include "core/platform.h"
#include "long_replay.h"

namespace quarn {
namespace {

using bench::cpu_now;
using bench::cpu_seconds_since;

// Builds one record object; extra must start with a comma when not empty, since it follows the
// stat_changes value directly.
std::string record(const std::string& key, const std::string& path, const std::string& definition,
                   const std::string& stat_changes, const std::string& extra) {
  return R"({"record_key":")" + key + R"(","definition_path":")" + path + R"(","definition":)" +
         definition + R"(,"stat_changes":)" + stat_changes + extra + "}";
}

// Wraps the records in the catalog envelope; extra is appended after the records array and must
// start with a comma when not empty.
std::string file(const std::string& kind, const std::string& records, const std::string& extra) {
  return R"({"catalog":")" + kind + R"(","client_version":"6123","source_commit":"bench",)" +
         R"("records":[)" + records + "]" + extra + "}";
}

// Heroes 1..40 (the replays' 6, 19 and 55 among them, 55 standing in for 40), each with a weapon;
// 500 abilities and items; 3000 modifiers owned by them, each with two stat changes.
void write_catalog(const std::filesystem::path& directory) {
  // A fixed directory under the temp path, so each run overwrites the same four files.
  std::filesystem::create_directories(directory);
  // Starting stats shared by every hero record.
  const std::string starting =
      R"({"ELightMeleeDamage":50,"EHeavyMeleeDamage":100,"EStamina":3,"EStaminaRegenPerSecond":0.2,)"
      R"("EGroundDashDuration":0.5,"EGroundDashDistanceInMeters":10,"EAirDashDuration":0.4,)"
      R"("EAirDashDistanceInMeters":6,"EMaxMoveSpeed":7.5,"ESprintSpeed":2,)"
      R"("EBulletArmorDamageReduction":20,"EDebuffResist":30,"EBulletLifesteal":0})";
  // The signature slots of the replays' heroes name abilities their pawns own.
  const auto signatures = [](int hero) -> std::string {
    // Each of these ids also appears in replay_abilities below, so every signature slot names an
    // ability that abilities.json holds.
    const char* const six[] = {"4072270083", "2824119765", "715762406", "509856396"};
    const char* const nineteen[] = {"2460791803", "1458044103", "1537272748", "1835738020"};
    // Heroes other than 6, 19 and 55 get no names, the loop does not run, and their slot text
    // stays empty.
    const char* const* names = hero == 6 ? six : hero == 19 ? nineteen : nullptr;
    std::string slots;
    for (int i = 0; names && i < 4; ++i)
      slots += R"(,"ESlot_Signature_)" + std::to_string(i + 1) + R"(":"ability_)" + names[i] + '"';
    if (hero == 55) slots = R"(,"ESlot_Signature_1":"ability_2335418656")";
    return slots;
  };
  std::string heroes, abilities, modifiers;
  for (int h = 1; h <= 40; ++h) {
    const int id = h == 40 ? 55 : h;
    const std::string weapon = "weapon_" + std::to_string(id);
    if (!heroes.empty()) heroes += ",";
    // The bound-abilities map always holds the primary weapon, followed by whatever signature
    // slots the hero has.
    heroes += record("hero_" + std::to_string(id), "heroes/hero_" + std::to_string(id),
                     R"({"m_mapBoundAbilities":{"ESlot_Weapon_Primary":")" + weapon + '"' +
                         signatures(id) + R"(},"m_mapStartingStats":)" + starting +
                         R"(,"m_mapLevelInfo":{"1":{"m_bUseStandardUpgrade":true}}})",
                     "[]", R"(,"hero_id":)" + std::to_string(id));
    if (!abilities.empty()) abilities += ",";
    // Weapon ids are 2000000 + hero id, well clear of the replay's ability ids and of the 3000000
    // range used for padding.
    abilities += record(weapon, "abilities/" + weapon,
                        R"({"m_mapWeaponInfos":{"primary":{"m_iClipSize":24,"m_flBulletSpeed":1000,)"
                        R"("m_reloadDuration":2.5,"m_flDamageFalloffStartRange":590,)"
                        R"("m_flDamageFalloffEndRange":1181}}})",
                        "[]", R"(,"ability_id":)" + std::to_string(2000000 + id) +
                                  R"(,"ability_name":")" + weapon + R"(")");
  }
  const uint32_t replay_abilities[] = {
      11664367u,   225271804u,  509856396u,  664285540u,  715762406u,  875395762u,
      1443159618u, 1458044103u, 1466127517u, 1537272748u, 1835738020u, 2207638101u,
      2335418656u, 2460791803u, 2573821048u, 2824119765u, 3121968594u, 3415298717u,
      3609948706u, 4072270083u, 4109126631u, 4261702459u};
  std::vector<uint32_t> ids(std::begin(replay_abilities), std::end(replay_abilities));
  // Pads the 22 replay ids with 3000000, 3000001, ... until there are 500 abilities in all.
  for (uint32_t i = 0; ids.size() < 500; ++i) ids.push_back(3000000 + i);
  for (uint32_t id : ids) {
    const std::string key = "ability_" + std::to_string(id);
    // Every ability is passive and carries two stat changes, so each one adds to what the
    // calculators have to look up.
    abilities += "," + record(key, "abilities/" + key, R"({"m_eAbilityActivation":"CITADEL_ABILITY_ACTIVATION_PASSIVE"})",
                              R"([{"stat":"MODIFIER_VALUE_STAMINA","value":1,)"
                              R"("modifier_keys":["m"]},)"
                              R"({"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":2,)"
                              R"("usage_flags":"IntrinsicallyProvidedInAbility"}])",
                              R"(,"ability_id":)" + std::to_string(id) + R"(,"ability_name":")" +
                                  key + R"(")");
  }
  for (int m = 0; m < 3000; ++m) {
    // Owners cycle through all 500 ids, so each ability owns six of the 3000 modifiers, and
    // modifier m points back to ids[m % 500].
    const uint32_t owner = ids[static_cast<size_t>(m) % ids.size()];
    const std::string key = "modifier_" + std::to_string(m);
    if (!modifiers.empty()) modifiers += ",";
    modifiers += record(key, "abilities/ability_" + std::to_string(owner) + "/m_" + key,
                        R"({"m_nEnabledStateMask":"MODIFIER_STATE_SLOWED"})",
                        R"([{"stat":"MODIFIER_VALUE_STAMINA","value":1},)"
                        R"({"stat":"MODIFIER_VALUE_TECH_RESIST","value":5}])",
                        R"(,"modifier_id":)" + std::to_string(4000000 + m) + R"(,"ability_id":)" +
                            std::to_string(owner));
  }
  // The misc file has an empty records array; abilities get an empty value-type map and modifiers
  // map one state name.
  std::ofstream(directory / "heroes.json") << file("heroes", heroes, "");
  std::ofstream(directory / "abilities.json")
      << file("abilities", abilities, R"(,"modifier_value_types":{})");
  std::ofstream(directory / "modifiers.json")
      << file("modifiers", modifiers, R"(,"modifier_states":{"3":"MODIFIER_STATE_SLOWED"})");
  std::ofstream(directory / "misc.json") << file("misc", "", "");
}

int run(const char* path) {
  auto file = FileBytes::read(path);
  if (!file.ok()) {
    std::fprintf(stderr, "cannot open %s\n", path);
    return 1;
  }
  const size_t size = file->bytes().size();
  const std::span<const uint8_t> buffer = file->bytes();

  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() / "quarn_hero_stats_bench_catalog";
  write_catalog(directory);
  // Five loads, with the mean CPU time reported rather than the best.
  auto start = cpu_now();
  constexpr int kLoads = 5;
  for (int i = 0; i < kLoads; ++i) {
    auto catalog = load_stat_catalog(directory);
    if (!catalog.ok()) {
      std::fprintf(stderr, "%s\n", catalog.error().display().c_str());
      return 1;
    }
  }
  const double load_seconds = cpu_seconds_since(start) / kLoads;

  PreparedPlaybackCache cache;
  auto prepared = cache.get(buffer);
  if (!prepared.ok()) return 1;
  const std::vector<uint32_t>& ticks = (*prepared)->stream_index.ticks;
  HeroStatArguments arguments;
  arguments.directory = directory;
  // Picks ticks[size * i / 101] for i from 1 to 100: with 10100 ticks, for example, indices 100,
  // 200, up to 10000, spread evenly and never the first or last tick.
  for (size_t i = 1; i <= 100; ++i) arguments.ticks.push_back(static_cast<int32_t>(ticks[ticks.size() * i / 101]));
  for (size_t s = 0; s < kHeroStatCount; ++s)
    arguments.stats.emplace_back(stat_name(static_cast<HeroStat>(s)));
  // Non-strict mode is set for both calculator calls made with these arguments.
  arguments.strict = false;

  constexpr int kRuns = 3;
  double call_seconds = 0;
  // Starts as an ok, empty string so each run can assign its result; the last run's document is
  // the one counted below.
  CoreResult<std::string> document = std::string();
  for (int run = 0; run < kRuns; ++run) {
    start = cpu_now();
    document = calculate_hero_stats(ReplaySource{cache, buffer}, arguments);
    const double seconds = cpu_seconds_since(start);
    // Keeps the fastest of the three runs.
    call_seconds = run == 0 ? seconds : std::min(call_seconds, seconds);
    if (!document.ok()) {
      std::fprintf(stderr, "%s\n", document.error().display().c_str());
      return 1;
    }
  }
  // The entity replay alone, every entity decoded, to the same stop tick.
  double replay_seconds = 0;
  for (int run = 0; run < kRuns; ++run) {
    uint64_t visits = 0;
    start = cpu_now();
    // The stop bound is one past the last requested tick; each visit only counts, so the time is
    // the replay alone.
    auto replayed = replay_to_stop_tick(ReplaySource{cache, buffer}, arguments.ticks.back() + 1,
                                        [&](const PlaybackSession&) -> Status<CoreError> {
                                          ++visits;
                                          return {};
                                        });
    const double seconds = cpu_seconds_since(start);
    replay_seconds = run == 0 ? seconds : std::min(replay_seconds, seconds);
    if (!replayed.ok() || visits == 0) {
      std::fprintf(stderr, "entity replay failed\n");
      return 1;
    }
  }
  size_t rows = 0;
  // Counts rows by occurrences of the "ruleset" key; advancing at past each match means no
  // occurrence is counted twice.
  for (size_t at = 0; (at = document->find("\"ruleset\":", at)) != std::string::npos; ++at) ++rows;
  std::printf("file: %s (%.1f MB), load average %s\n", path, static_cast<double>(size) / 1e6,
              bench::load_average().c_str());
  std::printf("catalog load: %.1f ms\n", load_seconds * 1e3);
  std::printf("28 stats x every player x 100 ticks: %.3f s, %zu rows, %.1f KB of JSON\n",
              call_seconds, rows, static_cast<double>(document->size()) / 1e3);
  std::printf("entity replay to the same tick: %.3f s; call / replay: %.2f\n", replay_seconds,
              call_seconds / replay_seconds);
  // At least one row per stat per requested tick; fewer means some tick or stat produced nothing.
  if (rows < 100 * kHeroStatCount) {
    std::fprintf(stderr, "too few rows\n");
    return 1;
  }

  AbilityStatArguments ability_arguments;
  ability_arguments.directory = directory;
  // The same hundred ticks as the hero-stat call, so the two times can be compared.
  ability_arguments.ticks = arguments.ticks;
  for (size_t s = 0; s < kAbilityStatCount; ++s)
    ability_arguments.stats.emplace_back(stat_name(static_cast<AbilityStat>(s)));
  ability_arguments.include_items = true;
  ability_arguments.strict = false;
  // A single timed call, unlike the best of three used above.
  start = cpu_now();
  auto abilities = calculate_ability_stats(ReplaySource{cache, buffer}, ability_arguments);
  const double ability_seconds = cpu_seconds_since(start);
  if (!abilities.ok()) {
    std::fprintf(stderr, "%s\n", abilities.error().display().c_str());
    return 1;
  }
  size_t ability_rows = 0;
  for (size_t at = 0; (at = abilities->find("\"ruleset\":", at)) != std::string::npos; ++at)
    ++ability_rows;
  std::printf("5 ability stats x signature abilities and items x 100 ticks: %.3f s, %zu rows, "
              "%.1f KB of JSON\n",
              ability_seconds, ability_rows, static_cast<double>(abilities->size()) / 1e3);
  // At least one row per ability stat per tick, the same check as for hero stats.
  if (ability_rows < 100 * kAbilityStatCount) {
    std::fprintf(stderr, "too few ability rows\n");
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace quarn

// Status 2 when no replay path is given, apart from status 1 for a failed run.
int main(int argc, char** argv) {
  const char* replay = quarn::bench::long_replay_argument(argc, argv, "hero_stats_bench REPLAY.dem");
  return replay ? quarn::run(replay) : 2;
}
