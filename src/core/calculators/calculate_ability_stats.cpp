#include "core/calculators/calculate_ability_stats.h"

#include <set>

#include "core/calculators/ability_stat_document.h"
#include "core/calculators/stat_request.h"
#include "core/stat_replay/ability_stats_pass.h"

namespace quarn {

namespace {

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
  std::set<uint32_t> reported;
  const auto visit = [&](AbilityStatReplayContext& context,
                         const PlaybackSession& session) -> Status<CoreError> {
    QUARN_TRY(ability_stats_visitor(context, session));
    if (request.abilities)
      for (const AbilityStatRow& row : report.rows)
        if (row.ability_id) reported.insert(*row.ability_id);
    answer.add_first(report.rows);
    answer.add_second(report.contributions);
    report.rows.clear();
    report.contributions.clear();
    return {};
  };
  QUARN_TRY(replay_requested_ticks(demo, catalog, requested_ticks, calculator, visit, interrupt));

  if (request.abilities)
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
