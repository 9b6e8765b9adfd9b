// The two lists of the ability-stat answer, values and contributions: the keys of their rows in
// order with each row's values (the emitters that row_cells.h writes both forms from). Both lists
// keep the order in which the replay produced them.
#pragma once

#include "core/ability_stats/ability_stat_report.h"
#include "core/calculators/stat_answer.h"

namespace quarn {

template <class Sink>
void emit_row(Sink& sink, const AbilityStatRow& row) {
  sink.cell("mode", stat_mode_text(row.mode));
  sink.cell("tick", row.tick);
  sink.cell("steam_id", row.steam_id);
  sink.cell("hero_id", row.hero_id);
  sink.cell("ability_id", row.ability_id);
  sink.cell("ability_name", row.ability_name);
  sink.cell("stat", stat_name(row.stat));
  sink.cell("value", row.value);
  sink.cell("unit", row.unit);
  sink.cell("ruleset", row.ruleset);
  sink.cell("status", row.status);
  sink.cell("diagnostic", row.diagnostic);
}

template <class Sink>
void emit_row(Sink& sink, const AbilityContribution& entry) {
  sink.cell("mode", stat_mode_text(entry.mode));
  sink.cell("tick", entry.tick);
  sink.cell("steam_id", entry.steam_id);
  sink.cell("hero_id", entry.hero_id);
  sink.cell("ability_id", entry.ability_id);
  sink.cell("stat", stat_name(entry.stat));
  sink.cell("value", entry.value);
  sink.cell("source", entry.source);
  sink.cell("source_ability_id", entry.source_ability_id);
  sink.cell("property_name", entry.property_name);
  sink.cell("definition_path", entry.definition_path);
  sink.cell("modifier_serial", entry.modifier_serial);
  sink.cell("scope", ability_value_scope_text(entry.scope));
  sink.cell("state", ability_value_state_text(entry.state));
  sink.cell("included", entry.included);
  sink.cell("diagnostic", entry.diagnostic);
}

using AbilityStatAnswer = StatAnswer<AbilityStatRow, AbilityContribution>;

}  // namespace quarn
