// The two lists of the imbue answer, bindings and effects: the keys of their rows in order with
// each row's values (the emitters that row_cells.h writes both forms from). An effect repeats its
// binding's keys first. Both lists keep the order in which the replay produced them.
#pragma once

#include <string_view>

#include "core/calculators/stat_answer.h"
#include "core/stat_replay/imbue_report.h"

namespace quarn {

inline constexpr std::string_view kImbueApplyFilter = "EApplyFilter_OnlyIfImbued";

// The keys the binding and its effects share, up to the diagnostic.
template <class Sink>
void emit_binding_cells(Sink& sink, const ImbueBinding& binding) {
  sink.cell("tick", binding.tick);
  sink.cell("steam_id", binding.steam_id);
  sink.cell("hero_id", binding.hero_id);
  sink.cell("item_id", binding.item_id);
  sink.cell("item_name", binding.item_name);
  sink.cell("ability_id", binding.ability_id);
  sink.cell("ability_name", binding.ability_name);
  sink.cell("status", binding.status);
  sink.cell("diagnostic", binding.diagnostic);
}

template <class Sink>
void emit_row(Sink& sink, const ImbueBinding& binding) {
  emit_binding_cells(sink, binding);
}

template <class Sink>
void emit_row(Sink& sink, const ImbueEffect& effect) {
  emit_binding_cells(sink, effect.binding);
  sink.cell("stat", effect.stat);
  sink.cell("property_name", effect.property_name);
  sink.cell("value", effect.value);
  sink.cell("unit", effect.unit);
  sink.cell("apply_filter", kImbueApplyFilter);
  sink.cell("source", effect.source);
  sink.cell("definition_path", effect.definition_path);
}

using ImbueAnswer = StatAnswer<ImbueBinding, ImbueEffect>;

}  // namespace quarn
