#include "core/calculators/calculate_hero_stats.h"

#include <algorithm>

#include "core/catalog/stat_catalog_load.h"
#include "core/players/active_modifiers.h"
#include "core/players/player_lookups.h"
#include "core/stat_replay/hero_stats_pass.h"
#include "core/stat_replay/lifetime_updates.h"

namespace quarn {

namespace {

CoreResult<StatMode> parse_stat_mode(const std::string& text) {
  if (text == "current") return StatMode::Current;
  if (text == "baseline") return StatMode::Baseline;
  return make_err(
      CoreError::message("unsupported stat mode " + text + "; use current or baseline"));
}

bool demo_has_tick(const std::vector<uint32_t>& stream_ticks, int32_t tick) {
  const auto signed_less = [](uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a) < static_cast<int32_t>(b);
  };
  return std::binary_search(stream_ticks.begin(), stream_ticks.end(),
                            static_cast<uint32_t>(tick), signed_less);
}

template <class T>
void sort_unique(std::vector<T>& values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

}  // namespace

CoreResult<std::string> calculate_hero_stats(const ReplaySource& demo,
                                             HeroStatArguments arguments) {
  HeroStatRequest request;
  request.mode = QUARN_TRY(parse_stat_mode(arguments.mode));
  for (const std::string& name : arguments.stats)
    request.stats.push_back(QUARN_TRY(parse_hero_stat(name)));
  const StatCatalog catalog = QUARN_TRY(load_stat_catalog(arguments.directory));
  sort_unique(request.stats);
  request.ticks = std::move(arguments.ticks);
  const bool negative_tick = std::any_of(request.ticks.begin(), request.ticks.end(),
                                         [](int32_t tick) { return tick < 0; });
  if (request.ticks.empty() || negative_tick || request.stats.empty())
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

  {
    const auto prepared = QUARN_TRY(demo.cache.get(demo.buffer));
    for (int32_t tick : requested_ticks)
      if (!demo_has_tick(prepared->stream_index.ticks, tick))
        return make_err(CoreError::message("demo has no tick " + std::to_string(tick)));
  }
  // The signon-end state is only read here, so the shared prepared state serves as the clone.
  const auto prepared = QUARN_TRY(demo.cache.get(demo.buffer));
  const ParserState& signon = prepared->parser_state;
  if (requested_ticks.back() == INT32_MAX)
    return make_err(CoreError::message("tick is too large"));
  const int32_t stop_tick = requested_ticks.back() + 1;

  ActiveModifierTable modifiers;
  const SimulationClockKeys clock_keys = resolve_simulation_clock_keys(signon);
  rebuild_active_modifiers(modifiers, signon.string_tables, simulation_time(clock_keys, signon));
  ModifierLifetimes lifetimes = build_modifier_lifetimes(signon, catalog, modifiers);

  std::optional<CoreError> error_slot;
  DoneTicks done_ticks(requested_ticks);
  HeroStatCalculator calculator{request, catalog, report};
  HeroStatReplayContext context{modifiers, clock_keys, lifetimes, catalog, error_slot,
                                requested_ticks, done_ticks, calculator};
  QUARN_TRY(replay_to_stop_tick(demo, stop_tick, [&](const PlaybackSession& session) {
    return hero_stats_visitor(context, session);
  }));
  if (error_slot) return make_err(std::move(*error_slot));
  if (done_ticks.size() < requested_ticks.size())
    return make_err(CoreError::message("requested ticks were not decoded"));

  sort_hero_stat_rows(report.rows);
  return write_hero_stat_document(report);
}

}  // namespace quarn
