// The hero-stat catalog: the four files of one snapshot, with records keyed by their
// identifiers, modifier records indexed by position, the shared tables, and bullet-evasion stat
// changes inferred where an ability declares an EvasionPercent property but no stat change.
// Built once per calculator call and only read afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/catalog/core_error.h"
#include "core/catalog/stat_catalog.h"
#include "demo_format/flat_map.h"

namespace quarn {

struct ConditionalModifierEntry {
  bool unique = true;
  size_t position = 0;  // the first nested modifier record
};

struct StatCatalog {
  std::string data_version;
  std::string snapshot_version;
  std::string source_commit;
  FlatMap<int64_t, CatalogRecord> heroes_by_id;
  FlatMap<uint32_t, CatalogRecord> abilities_by_id;
  FlatMap<std::string, uint32_t> ability_ids_by_name;
  FlatMap<uint32_t, std::string> modifier_value_types;
  FlatMap<std::string, uint32_t> modifier_states_by_name;
  std::vector<CatalogRecord> modifier_records;
  // Positions in modifier_records, ascending, each once.
  FlatMap<uint32_t, std::vector<size_t>> modifier_index;
  // No name when the list gives one ID different names.
  FlatMap<uint32_t, std::optional<std::string>> engine_modifier_names;
  FlatMap<uint32_t, ConditionalModifierEntry> conditional_modifier_index;
  FlatMap<uint32_t, CatalogRecord> misc_by_id;
  JsonValue generic_data;
  JsonValue scaling_class_defaults;
};

// A stop asked through `interrupt` ends the reading and parsing of the files.
CoreResult<StatCatalog> load_stat_catalog(const std::filesystem::path& directory,
                                          PassInterrupt* interrupt = nullptr);

// The same from four files already read (heroes, abilities, modifiers, misc).
CoreResult<StatCatalog> build_stat_catalog(CatalogFile heroes, CatalogFile abilities,
                                           CatalogFile modifiers, CatalogFile misc);

// The next modifier record at or after `from` that belongs to the ability, is nested under its
// definition path outside any m_AutoIntrinsicModifiers component and has no
// m_AutoCastDelayModifier component; none when there is no further one.
std::optional<size_t> next_conditional_modifier_candidate(
    const std::vector<CatalogRecord>& modifier_records, uint32_t ability_id,
    const CatalogRecord& ability, size_t from);

}  // namespace quarn
