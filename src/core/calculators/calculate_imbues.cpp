#include "core/calculators/calculate_imbues.h"

#include "core/calculators/stat_request.h"
#include "core/stat_replay/imbues_pass.h"

namespace quarn {

CoreResult<std::string> calculate_imbues(const ReplaySource& demo, ImbueArguments arguments) {
  const StatCatalog catalog = QUARN_TRY(load_stat_catalog(arguments.directory));
  ImbueReport report;
  report.data_version = catalog.data_version;
  report.snapshot_version = catalog.snapshot_version;
  report.source_commit = catalog.source_commit;
  const ImbueRequest request{std::move(arguments.ticks), std::move(arguments.steam_ids)};
  if (request.ticks.empty() || has_negative_tick(request.ticks))
    return make_err(CoreError::message("provide nonnegative ticks"));
  std::vector<int32_t> requested_ticks = request.ticks;
  sort_unique(requested_ticks);

  // The signon-end state is only read, so the shared prepared state serves as the clone.
  const auto prepared = QUARN_TRY(demo.cache.get(demo.buffer));
  QUARN_TRY(check_demo_ticks(*prepared, requested_ticks));
  if (requested_ticks.back() == INT32_MAX)
    return make_err(CoreError::message("tick is too large"));
  const int32_t stop_tick = requested_ticks.back() + 1;
  SignonModifierState start = signon_modifier_state(prepared->parser_state, catalog);

  std::optional<CoreError> error_slot;
  DoneTicks done_ticks(requested_ticks);
  ImbueCalculator calculator{request, catalog, report};
  ImbueReplayContext context{start.modifiers, start.clock_keys, start.lifetimes, catalog,
                             error_slot, requested_ticks, done_ticks, calculator};
  QUARN_TRY(replay_to_stop_tick(demo, stop_tick, [&](const PlaybackSession& session) {
    return imbues_visitor(context, session);
  }));
  if (error_slot) return make_err(std::move(*error_slot));
  if (done_ticks.size() < requested_ticks.size())
    return make_err(CoreError::message("requested ticks were not decoded"));
  return write_imbue_document(report);
}

}  // namespace quarn
