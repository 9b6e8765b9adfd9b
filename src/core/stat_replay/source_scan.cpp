#include "core/stat_replay/source_scan.h"

#include "core/hero_stats/stat_change_gathering.h"

namespace quarn {

// The hero gatherer's walk with the stat's own fold: one walk, so that the stats that fold their
// values and those that sum them never disagree about which sources count.
Status<CoreError> stat_change_source_scan(PlayerStatContext& context,
                                          const PlayerStatInputs& inputs, const SourceScan& scan,
                                          const StatFold& fold) {
  const bool owned = !scan.viewer_and_modifiers_only;
  const GatherOptions options{.stat_type = scan.kind,
                              .input = scan.input,
                              .default_kind = scan.label,
                              .abilities = owned,
                              .hero_rules = true,
                              .owner = owned ? OwnerRule::RecipientNotes : OwnerRule::None};
  QUARN_TRY(gather_stat_changes(context, inputs, options,
                                [&fold](double value, const JsonValue*) { return fold(value); }));
  if (scan.tail) QUARN_TRY(note_inactive_intrinsic_bonuses(context, inputs, scan.kind));
  return {};
}

}  // namespace quarn
