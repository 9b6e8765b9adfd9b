// The whole entity decoding state of one replay, advanced command by command by one pass, and
// the companions of one command application.
//
// Copying a state (`clone_parser_state`) shares what never changes after installation
// (serializers and their field trees, class names, generation tokens) and copies everything the
// copy may change: classes and their maps, string tables, baselines, entity slots and values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "demo_format/container/demo_stream.h"
#include "demo_format/entity/class_table.h"
#include "demo_format/entity/entity_table.h"
#include "demo_format/entity/field_decoder.h"
#include "demo_format/entity/field_path.h"
#include "demo_format/entity/string_table.h"
#include "demo_format/flat_map.h"

namespace quarn {

inline constexpr uint32_t kNoTick = 0xFFFFFFFF;

struct ParserState {
  ClassTable class_table;
  std::vector<StringTable> string_tables;  // position = table id
  ClassBaselines baselines;
  EntityTable entities;
  GenerationToken serializers_generation = make_generation_token();
  SerializerRegistry serializers;
  float tick_interval = kDefaultTickInterval;
  uint32_t tick = kNoTick;
  bool serializers_installed = false;
  bool classes_installed = false;
};

// Network class names a pass tracks; entities of other classes are stepped over.
using ClassFilter = FlatSet<std::string, TextHash, TextEqual>;

// Made once per pass and reused for every command it applies.
struct ApplyContext {
  PacketDecodeContext& decode;
  std::vector<FieldKey>& field_paths;
  DecodeLimits limits;
  const ClassFilter* class_filter = nullptr;  // null: every class is tracked
};

// An owned copy; see the header comment for what is shared.
inline ParserState clone_parser_state(const ParserState& state) { return state; }

// Empties the per-tick lists: string-table changed entries, changed entities and events.
void clear_tick_changes(ParserState& state);

}  // namespace quarn
