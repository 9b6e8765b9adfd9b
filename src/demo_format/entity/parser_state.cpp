/*
 * Empties each string table's changed entries, plus the entity table's changed entities and
 * events.
 */
#include "demo_format/entity/parser_state.h"

namespace quarn {

void clear_tick_changes(ParserState& state) {
  for (StringTable& table : state.string_tables) table.changed_entries.clear();
  state.entities.changed_entities.clear();
  state.entities.events.clear();
}

}  // namespace quarn
