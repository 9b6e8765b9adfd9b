/*
 * Both hero-stat entry points share one routine that checks the request, reads the catalog and
 * replays the demo; they differ only in the answer they fill and in whether an empty selection is
 * refused or answered with no rows. The report holds the catalog metadata and the current tick's
 * rows, which the visitor hands to the answer through HeroRowsInTickOrder after each completed
 * tick, so earlier ticks' rows are not kept.
 */
#include "core/calculators/calculate_hero_stats.h"

#include "core/calculators/hero_stat_document.h"
#include "core/calculators/stat_request.h"
#include "core/stat_replay/hero_stats_pass.h"

namespace quarn {

namespace {

// The request checked and replayed; the report keeps the metadata, and each requested tick's rows
// go to `answer` once the tick is computed.
Status<CoreError> answer_hero_stats(const ReplaySource& demo, HeroStatArguments arguments,
                                    PassInterrupt* interrupt, HeroStatReport& report,
                                    HeroStatAnswer& answer, EmptySelection empty) {
  HeroStatRequest request;
  // The mode and every stat name are parsed before the catalog is read, so a bad name fails
  // without touching the directory.
  request.mode = QUARN_TRY(parse_stat_mode(arguments.mode));
  for (const std::string& name : arguments.stats)
    request.stats.push_back(QUARN_TRY(parse_hero_stat(name)));
  // Only the frame path returns early here, with empty frames; the document path loads the catalog
  // and then fails the check below.
  if (empty == EmptySelection::Answered && (arguments.ticks.empty() || request.stats.empty()))
    return {};
  const StatCatalog catalog = QUARN_TRY(load_stat_catalog(arguments.directory, interrupt));
  // Duplicates go before the check, so stats ["a", "a"] ask for one stat and give one ruleset
  // entry.
  sort_unique(request.stats);
  request.ticks = std::move(arguments.ticks);
  if (request.ticks.empty() || has_negative_tick(request.ticks) || request.stats.empty())
    return make_err(CoreError::message("provide nonnegative ticks and at least one stat"));
  request.steam_ids = std::move(arguments.steam_ids);
  request.heroes = std::move(arguments.heroes);
  request.explain = arguments.explain;
  request.strict = arguments.strict;

  for (HeroStat stat : request.stats) report.rulesets.push_back(&ruleset_for(stat));
  report.data_version = catalog.data_version;
  report.snapshot_version = catalog.snapshot_version;
  report.source_commit = catalog.source_commit;
  report.mode = request.mode;

  // The sorted, distinct copy is what the replay runs to and what HeroRowsInTickOrder indexes;
  // request.ticks keeps the caller's order and repeats.
  std::vector<int32_t> requested_ticks = request.ticks;
  sort_unique(requested_ticks);

  HeroStatCalculator calculator{request, catalog, report};
  HeroRowsInTickOrder values(requested_ticks);
  const auto visit = [&](HeroStatReplayContext& context,
                          const PlaybackSession& session) -> Status<CoreError> {
    // A visit completes a tick only when it grows done_ticks, so comparing the count before and
    // after tells whether to hand rows on; otherwise they stay in the report for later visits.
    const size_t done = context.done_ticks.size();
    QUARN_TRY(hero_stats_visitor(context, session));
    if (context.done_ticks.size() == done) return {};
    answer.add_second(report.contributions);
    report.contributions.clear();
    values.add(static_cast<int32_t>(session.parser_state.tick), report.rows, answer);
    return {};
  };
  return replay_requested_ticks(demo, catalog, requested_ticks, calculator, visit, interrupt);
}

}  // namespace

CoreResult<std::string> calculate_hero_stats(const ReplaySource& demo, HeroStatArguments arguments,
                                             PassInterrupt* interrupt) {
  HeroStatReport report;
  DocumentAnswer<StatResult, StatContribution> answer("values", "contributions");
  QUARN_TRY(answer_hero_stats(demo, std::move(arguments), interrupt, report, answer,
                              EmptySelection::Refused));
  return answer.finish(metadata_of(report));
}

CoreResult<AnswerFrames> hero_stat_frames(const ReplaySource& demo, HeroStatArguments arguments,
                                          PassInterrupt* interrupt) {
  HeroStatReport report;
  FrameAnswer<StatResult, StatContribution> answer("hero_stats", "values", "contributions");
  QUARN_TRY(answer_hero_stats(demo, std::move(arguments), interrupt, report, answer,
                              EmptySelection::Answered));
  return answer.finish(interrupt);
}

}  // namespace quarn
