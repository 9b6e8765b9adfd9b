// The JSON document of `_imbues`, written from its report.
#pragma once

#include <string>

#include "core/stat_replay/imbue_report.h"

namespace quarn {

// {"bindings":[...],"effects":[...],"metadata":{...}} with no mode and no rulesets, compact.
std::string write_imbue_document(const ImbueReport& report);

}  // namespace quarn
