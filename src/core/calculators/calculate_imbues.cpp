/*
 * The imbue entry points share one routine that reads the catalog, checks the ticks and replays
 * the demo once; they differ in the answer filled and in how no ticks are treated. Unlike the
 * hero-stat path, the visitor hands bindings and effects on after every visit, not only after a
 * completed tick, and clears the report so each row is handed over once, in the order produced.
 */
#include "core/calculators/calculate_imbues.h"

#include "core/calculators/imbue_document.h"
#include "core/calculators/stat_request.h"
#include "core/stat_replay/imbues_pass.h"

namespace quarn {

namespace {

// The request checked and replayed; the report keeps the metadata, and the bindings and effects
// go to `answer` as each tick produces them.
Status<CoreError> answer_imbues(const ReplaySource& demo, ImbueArguments arguments,
                                PassInterrupt* interrupt, ImbueReport& report,
                                ImbueAnswer& answer, EmptySelection empty) {
  // With no ticks the frame path returns before the catalog is read; the document path reads it
  // and then fails the tick check.
  if (empty == EmptySelection::Answered && arguments.ticks.empty()) return {};
  const StatCatalog catalog = QUARN_TRY(load_stat_catalog(arguments.directory, interrupt));
  report.data_version = catalog.data_version;
  report.snapshot_version = catalog.snapshot_version;
  report.source_commit = catalog.source_commit;
  const ImbueRequest request{std::move(arguments.ticks), std::move(arguments.steam_ids)};
  // Ticks are checked only after the catalog loads, so a catalog error is reported before bad
  // ticks.
  if (request.ticks.empty() || has_negative_tick(request.ticks))
    return make_err(CoreError::message("provide nonnegative ticks"));
  // The replay needs ascending, distinct ticks; request.ticks keeps the caller's order and
  // repeats.
  std::vector<int32_t> requested_ticks = request.ticks;
  sort_unique(requested_ticks);

  ImbueCalculator calculator{request, catalog, report};
  const auto visit = [&](ImbueReplayContext& context,
                         const PlaybackSession& session) -> Status<CoreError> {
    QUARN_TRY(imbues_visitor(context, session));
    answer.add_first(report.bindings);
    answer.add_second(report.effects);
    // Clearing after handing over keeps the next visit from repeating these rows.
    report.bindings.clear();
    report.effects.clear();
    return {};
  };
  return replay_requested_ticks(demo, catalog, requested_ticks, calculator, visit, interrupt);
}

}  // namespace

CoreResult<std::string> calculate_imbues(const ReplaySource& demo, ImbueArguments arguments,
                                         PassInterrupt* interrupt) {
  ImbueReport report;
  DocumentAnswer<ImbueBinding, ImbueEffect> answer("bindings", "effects");
  QUARN_TRY(answer_imbues(demo, std::move(arguments), interrupt, report, answer,
                          EmptySelection::Refused));
  // The imbue metadata carries no mode and no rulesets, unlike the hero-stat one.
  return answer.finish({std::nullopt, report.data_version, report.snapshot_version,
                        report.source_commit, {}});
}

CoreResult<AnswerFrames> imbue_frames(const ReplaySource& demo, ImbueArguments arguments,
                                      PassInterrupt* interrupt) {
  ImbueReport report;
  FrameAnswer<ImbueBinding, ImbueEffect> answer("imbues", "bindings", "effects");
  QUARN_TRY(answer_imbues(demo, std::move(arguments), interrupt, report, answer,
                          EmptySelection::Answered));
  return answer.finish(interrupt);
}

}  // namespace quarn
