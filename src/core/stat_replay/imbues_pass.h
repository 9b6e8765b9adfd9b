// The visitor of the imbue replay: at the first visit of each requested tick (the request replay
// has already brought the active modifiers and their lifetimes up to it), appends every selected
// player's recorded imbuements and the imbue-only effects of their source items to the report.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/id_list.h"
#include "core/stat_replay/imbue_report.h"
#include "core/stat_replay/stat_replay.h"

namespace quarn {

struct ImbueRequest {
  std::vector<int32_t> ticks;  // the caller's order, repeats kept
  std::optional<IdList<uint64_t>> steam_ids;  // absent: every player; empty: nobody
};

struct ImbueCalculator {
  const ImbueRequest& request;
  const StatCatalog& catalog;
  ImbueReport& report;
};

using ImbueReplayContext = ReplayContext<ImbueCalculator>;

// Never fails the replay: the error that ends the request goes into the context's error slot.
Status<CoreError> imbues_visitor(ImbueReplayContext& context, const PlaybackSession& session);

}  // namespace quarn
