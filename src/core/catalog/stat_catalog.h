// One hero-stat catalog file in the full model the stat code reads: its snapshot identity, its
// records with their game definitions and stat changes as JSON trees, and the shared tables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog/core_error.h"
#include "core/catalog/json_reader.h"
#include "core/catalog/json_value.h"

namespace quarn {

struct CatalogRecord {
  std::string record_key;
  std::string definition_path;
  JsonValue definition;
  std::vector<JsonValue> stat_changes;
  std::optional<int64_t> hero_id;
  std::optional<uint32_t> ability_id;
  std::optional<std::string> ability_name;
  std::optional<std::string> display_name;
  std::optional<uint32_t> modifier_id;
  std::optional<uint32_t> qualified_modifier_id;
  std::optional<uint32_t> misc_id;
};

struct EngineModifierName {
  uint32_t modifier_id = 0;
  std::string modifier_name;
};

struct EngineModifierNames {
  std::vector<EngineModifierName> records;
};

struct CatalogFile {
  std::string catalog;
  std::string client_version;
  std::string source_commit;
  std::vector<CatalogRecord> records;
  NumberNameTable modifier_value_types;
  NumberNameTable modifier_states;
  JsonValue scaling_class_defaults;
  JsonValue generic_data;
  EngineModifierNames engine_modifier_names;
  std::filesystem::path path;  // the file it was read from; empty when parsed from a text
};

// Parses one whole file's text; whitespace may surround the document, nothing else. A stop asked
// through `interrupt` ends it.
JsonResult<CatalogFile> parse_catalog_file(std::string_view text,
                                           PassInterrupt* interrupt = nullptr);

// Reads `kind`.json of the directory and checks that it is a catalog of that kind.
CoreResult<CatalogFile> read_catalog_file(const std::filesystem::path& directory,
                                          std::string_view kind,
                                          PassInterrupt* interrupt = nullptr);

}  // namespace quarn
