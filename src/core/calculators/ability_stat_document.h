// The JSON document of `_calculate_ability_stats`, written from its report.
#pragma once

#include <string>

#include "core/ability_stats/ability_stat_report.h"

namespace quarn {

// {"values":[...],"contributions":[...],"metadata":{...}}, compact.
std::string write_ability_stat_document(const AbilityStatReport& report);

}  // namespace quarn
