#include "core/calculators/calculate_ability_stats.h"

#include <cstdio>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "core/ability_stats/bound_abilities.h"
#include "core/calculators/ability_stat_document.h"
#include "core/calculators/stat_request.h"
#include "core/out_of_memory.h"
#include "core/platform.h"
#include "core/stat_replay/ability_stats_pass.h"

namespace quarn {

namespace {

// "62.5 GiB", "300 MiB".
std::string memory_text(uint64_t bytes) {
  constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
  char text[32];
  if (bytes >= (uint64_t{1} << 30))
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / kGiB);
  else
    std::snprintf(text, sizeof text, "%llu MiB", static_cast<unsigned long long>(bytes >> 20));
  return text;
}

// "1 ability", "5 stats".
std::string count_text(uint64_t count, std::string_view noun) {
  std::string text = std::to_string(count) + " " + std::string(noun);
  if (count == 1) return text;
  if (text.ends_with('y')) return text.substr(0, text.size() - 1) + "ies";
  return text + "s";
}

// Rows of a tick that take less are left to the allocator: reading what memory is left would
// cost more than they do.
constexpr uint64_t kWeighedRowBytes = uint64_t{16} << 20;

// Takes room in the answer for the rows of the tick's players whose inputs cannot be read (a row
// for each listed ability and stat, which for a range of abilities are billions), or refuses them
// before any is made when the memory the process can still have cannot take them: made, they
// would end the call after seconds in a failed allocation, or the process in the system's
// out-of-memory kill. The rows of the ticks before are in memory already, so each tick is weighed
// against what they left.
void room_for_unresolved_rows(const AbilityStatReport& report, const StatCatalog& catalog,
                              const AbilityStatRequest& request, AbilityStatAnswer& answer) {
  if (!request.abilities || report.unresolved.empty()) return;
  const IdList<uint32_t>& listed = *request.abilities;
  uint64_t rows = 0, bytes = 0;
  size_t players = 0;
  for (const UnresolvedPlayer& player : report.unresolved) {
    const UnresolvedRows unresolved(player, catalog, request, &listed);
    if (unresolved.size() == 0) continue;
    ++players;
    rows += unresolved.size();
    uint64_t ability_bytes = 0;  // all its stats
    for (size_t stat = 0; stat < request.stats.size(); ++stat)
      ability_bytes += answer.row_bytes(unresolved.widest(stat));
    bytes += unresolved.abilities() * ability_bytes;
  }
  if (bytes < kWeighedRowBytes) return;
  const uint64_t needed = answer.bytes_to_add(bytes);
  const uint64_t left = available_memory();
  if (needed <= left) {
    uint64_t held_bytes = bytes;  // the tick's other rows, placed among them
    for (const AbilityStatRow& row : report.rows) held_bytes += answer.row_bytes(row);
    answer.reserve_first(report.rows.size() + rows, held_bytes);
    return;
  }
  throw OutOfMemory("argument 'abilities': " + count_text(players, "player") +
                    " whose inputs cannot be read at tick " +
                    std::to_string(report.unresolved.front().tick) +
                    " would get a row for each of " +
                    count_text(listed.distinct_size(), "ability") + " and " +
                    count_text(request.stats.size(), "stat") + ": " +
                    count_text(rows, "row") + ", about " + memory_text(needed) +
                    ", more than the " + memory_text(left) + " of memory left");
}

// The request checked and replayed; the report keeps the metadata, and the rows and
// contributions go to `answer` as each tick produces them.
Status<CoreError> answer_ability_stats(const ReplaySource& demo, AbilityStatArguments arguments,
                                       PassInterrupt* interrupt, AbilityStatReport& report,
                                       AbilityStatAnswer& answer, EmptySelection empty) {
  AbilityStatRequest request;
  request.mode = QUARN_TRY(parse_stat_mode(arguments.mode));
  for (const std::string& name : arguments.stats)
    request.stats.push_back(QUARN_TRY(parse_ability_stat(name)));
  if (empty == EmptySelection::Answered && (arguments.ticks.empty() || request.stats.empty()))
    return {};
  const StatCatalog catalog = QUARN_TRY(load_stat_catalog(arguments.directory, interrupt));
  sort_unique(request.stats);
  if (request.stats.empty())
    return make_err(CoreError::message("provide at least one ability stat"));

  for (AbilityStat stat : request.stats) report.rulesets.push_back(&ability_ruleset_for(stat));
  report.data_version = catalog.data_version;
  report.snapshot_version = catalog.snapshot_version;
  report.source_commit = catalog.source_commit;
  report.mode = request.mode;

  request.ticks = std::move(arguments.ticks);
  if (request.ticks.empty() || has_negative_tick(request.ticks))
    return make_err(CoreError::message("provide nonnegative ticks"));
  std::vector<int32_t> requested_ticks = request.ticks;
  sort_unique(requested_ticks);
  request.steam_ids = std::move(arguments.steam_ids);
  request.abilities = std::move(arguments.abilities);
  request.include_items = arguments.include_items;
  request.explain = arguments.explain;
  request.strict = arguments.strict;

  AbilityStatCalculator calculator{request, catalog, report};
  // A player whose inputs cannot be read answers every listed ability; until one is met, the
  // listed abilities that the players hold.
  bool every_listed_reported = false;
  std::set<uint32_t> reported;
  const auto hand_on = [&](std::span<const AbilityStatRow> rows) {
    answer.add_first(rows);
    return !(interrupt && interrupt->stop_requested());
  };
  const auto visit = [&](AbilityStatReplayContext& context,
                         const PlaybackSession& session) -> Status<CoreError> {
    QUARN_TRY(ability_stats_visitor(context, session));
    if (!context.error_slot) {  // else the call fails: no row of it is needed
      if (request.abilities && !every_listed_reported) {
        every_listed_reported = !report.unresolved.empty();
        for (const AbilityStatRow& row : report.rows)
          if (row.ability_id) reported.insert(*row.ability_id);
      }
      room_for_unresolved_rows(report, catalog, request, answer);
      if (!for_each_row_chunk(report, catalog, request, hand_on))
        return make_err(CoreError(DemoParseError::interrupted()));
      answer.add_second(report.contributions);
    }
    report.rows.clear();
    report.unresolved.clear();
    report.contributions.clear();
    return {};
  };
  QUARN_TRY(replay_requested_ticks(demo, catalog, requested_ticks, calculator, visit, interrupt));

  // The first listed ability that no row carries: one of the first few, since the players hold
  // few, so that a range is never walked far.
  if (request.abilities && !every_listed_reported)
    for (uint32_t id : *request.abilities)
      if (!reported.contains(id))
        return make_err(CoreError::message("ability " + std::to_string(id) +
                                           " is not owned by a selected player"));
  return {};
}

}  // namespace

CoreResult<std::string> calculate_ability_stats(const ReplaySource& demo,
                                                AbilityStatArguments arguments,
                                                PassInterrupt* interrupt) {
  AbilityStatReport report;
  DocumentAnswer<AbilityStatRow, AbilityContribution> answer("values", "contributions");
  QUARN_TRY(answer_ability_stats(demo, std::move(arguments), interrupt, report, answer,
                                 EmptySelection::Refused));
  return answer.finish(metadata_of(report));
}

CoreResult<AnswerFrames> ability_stat_frames(const ReplaySource& demo,
                                             AbilityStatArguments arguments,
                                             PassInterrupt* interrupt) {
  AbilityStatReport report;
  FrameAnswer<AbilityStatRow, AbilityContribution> answer("ability_stats", "values",
                                                          "contributions");
  QUARN_TRY(answer_ability_stats(demo, std::move(arguments), interrupt, report, answer,
                                 EmptySelection::Answered));
  return answer.finish(interrupt);
}

}  // namespace quarn
