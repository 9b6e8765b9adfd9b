// One hero stat of one player at one requested tick: the stat's base values from the hero's and
// primary weapon's catalog records, the bonuses gathered for it, and its formula. Every stat
// ends in one exit that gives the value or the text of the first failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/catalog/core_error.h"
#include "core/catalog/json_value.h"
#include "core/hero_stats/player_inputs.h"
#include "core/hero_stats/stat_context.h"
#include "core/hero_stats/stat_kinds.h"
#include "demo_format/result.h"

namespace quarn {

// The value, or the failure rendered to its text.
Result<double, std::string> assemble_stat_inputs(HeroStat stat, PlayerStatContext& context,
                                                 const PlayerStatInputs& inputs);

// A finite number: a JSON number, or a text that parses whole as a decimal number.
std::optional<double> read_definition_number(const JsonValue* node);

// The member of an object node, or null (absent) for a missing member or another kind.
const JsonValue* definition_member(const JsonValue* node, std::string_view key);

// Records the "base" contribution of a value read from `record`'s definition at `path` (below
// the definition), with the stat's name as input.
void push_base_contribution(PlayerStatContext& context, HeroStat stat, double value,
                            const CatalogRecord& record, std::string_view path);

}  // namespace quarn
