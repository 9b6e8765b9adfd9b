#include "core/calculators/calculate_imbues.h"

#include "core/calculators/imbue_document.h"
#include "core/calculators/stat_request.h"
#include "core/stat_replay/imbues_pass.h"

namespace quarn {

CoreResult<std::string> calculate_imbues(const ReplaySource& demo, ImbueArguments arguments,
                                         PassInterrupt* interrupt) {
  const StatCatalog catalog = QUARN_TRY(load_stat_catalog(arguments.directory, interrupt));
  ImbueReport report;
  report.data_version = catalog.data_version;
  report.snapshot_version = catalog.snapshot_version;
  report.source_commit = catalog.source_commit;
  const ImbueRequest request{std::move(arguments.ticks), std::move(arguments.steam_ids)};
  if (request.ticks.empty() || has_negative_tick(request.ticks))
    return make_err(CoreError::message("provide nonnegative ticks"));
  std::vector<int32_t> requested_ticks = request.ticks;
  sort_unique(requested_ticks);

  ImbueCalculator calculator{request, catalog, report};
  QUARN_TRY(
      replay_requested_ticks(demo, catalog, requested_ticks, calculator, imbues_visitor, interrupt));
  return write_imbue_document(report);
}

}  // namespace quarn
