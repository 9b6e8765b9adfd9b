// The JSON document of `_calculate_hero_stats` and the order of its rows. The metadata writer is
// shared by every calculator's document.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/stat_replay/hero_stat_report.h"

namespace quarn {

// Stable: tick, then Steam ID (absent first), then hero id, then stat.
void sort_hero_stat_rows(std::vector<StatResult>& rows);

// {"values":[...],"contributions":[...],"metadata":{...}}, compact.
std::string write_hero_stat_document(const HeroStatReport& report);

// The "metadata" object: "mode" (left out when there is none), "data_version",
// "snapshot_version", "source_commit" and "rulesets".
void write_stat_metadata(std::string& out, std::optional<StatMode> mode,
                         std::string_view data_version, std::string_view snapshot_version,
                         std::string_view source_commit, std::span<const Ruleset* const> rulesets);

}  // namespace quarn
