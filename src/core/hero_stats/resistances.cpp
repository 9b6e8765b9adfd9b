/*
 * Folds every resistance-reduction change of one stat type into the reduction half of a
 * ResistancePair, using the shared stat-change gatherer with its stat-viewer and owned-ability
 * phases turned off.
 */
#include "core/hero_stats/resistances.h"

#include <cmath>

#include "core/hero_stats/hero_stat_error.h"
#include "core/hero_stats/stat_change_gathering.h"

namespace quarn {

Status<CoreError> resistance_contributions(PlayerStatContext& context,
                                           std::string_view reduction_stat_type,
                                           std::string_view input, const PlayerStatInputs& inputs,
                                           ResistancePair& pair) {
  const GatherOptions options{.stat_type = reduction_stat_type,
                              .input = input,
                              .default_kind = "reduction",
                              .stat_viewer = false,
                              .abilities = false,
                              .owner = OwnerRule::RecipientNotesUnlessIntrinsic};
  return gather_stat_changes(
      context, inputs, options, [&pair](double v, const JsonValue*) -> Status<CoreError> {
        // The sign test comes first, so a positive value reports "not supported" rather than
        // "invalid percentage".
        if (v > 0) return fail("positive resistance-reduction values are not supported");
        if (!std::isfinite(v) || v < -100) return fail("invalid resistance percentage");
        // Each reduction applies only to what is left below 100. For example, starting from 0, v =
        // -20 gives 20, and a second v = -20 gives 20 + 20 × 0.8 = 36.
        pair.reduction = pair.reduction - v * (1 - pair.reduction / 100);
        if (!std::isfinite(pair.reduction)) return fail("resistance overflow");
        return {};
      });
}

}  // namespace quarn
