#include "core/calculators/calculate_hero_stats.h"

#include "core/calculators/hero_stat_document.h"
#include "core/calculators/stat_request.h"
#include "core/stat_replay/hero_stats_pass.h"

namespace quarn {

CoreResult<std::string> calculate_hero_stats(const ReplaySource& demo, HeroStatArguments arguments,
                                             PassInterrupt* interrupt) {
  HeroStatRequest request;
  request.mode = QUARN_TRY(parse_stat_mode(arguments.mode));
  for (const std::string& name : arguments.stats)
    request.stats.push_back(QUARN_TRY(parse_hero_stat(name)));
  const StatCatalog catalog = QUARN_TRY(load_stat_catalog(arguments.directory, interrupt));
  sort_unique(request.stats);
  request.ticks = std::move(arguments.ticks);
  if (request.ticks.empty() || has_negative_tick(request.ticks) || request.stats.empty())
    return make_err(CoreError::message("provide nonnegative ticks and at least one stat"));
  request.steam_ids = std::move(arguments.steam_ids);
  request.heroes = std::move(arguments.heroes);
  request.explain = arguments.explain;
  request.strict = arguments.strict;

  HeroStatReport report;
  for (HeroStat stat : request.stats) report.rulesets.push_back(&ruleset_for(stat));
  report.data_version = catalog.data_version;
  report.snapshot_version = catalog.snapshot_version;
  report.source_commit = catalog.source_commit;
  report.mode = request.mode;

  std::vector<int32_t> requested_ticks = request.ticks;
  sort_unique(requested_ticks);

  HeroStatCalculator calculator{request, catalog, report};
  QUARN_TRY(replay_requested_ticks(demo, catalog, requested_ticks, calculator, hero_stats_visitor,
                                   interrupt));

  sort_hero_stat_rows(report.rows);
  return write_hero_stat_document(report);
}

}  // namespace quarn
