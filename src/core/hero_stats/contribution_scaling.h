// The amount one catalog stat change adds to a stat: its plain value (or value written as
// text), a powerup range grown with match time, plus the bought ability upgrades of its
// property. Scaling descriptors are accepted only where they leave the value unchanged; every
// other one is refused with a message naming it.
#pragma once

#include "core/catalog/core_error.h"
#include "core/catalog/stat_catalog_load.h"
#include "core/hero_stats/stat_context.h"
#include "demo_format/proto/modifier_messages.h"

namespace quarn {

// `instance` is the active modifier applying the change, or null. Pushes no contribution.
CoreResult<double> scale_contribution(const PlayerStatContext& context, const JsonValue& change,
                                      const CatalogRecord& record,
                                      const CModifierTableEntry* instance);

}  // namespace quarn
