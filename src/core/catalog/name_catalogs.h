// The five name maps of a quarn-data directory (hero, ability, ability display, modifier and
// breakable names), read from its four catalog files with the small model the maps need.
// Nothing is cached: each load reads the files again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog/data_error.h"
#include "core/catalog/json_reader.h"

namespace quarn {

struct Hero {
  std::optional<int64_t> hero_id;
  std::string hero_name;
  std::optional<std::string> display_name;
};

struct Ability {
  uint32_t ability_id = 0;
  std::string ability_name;
  std::optional<std::string> display_name;
};

struct Modifier {
  uint32_t modifier_id = 0;
  std::string modifier_name;
  uint32_t qualified_modifier_id = 0;
  std::string qualified_modifier_name;
};

struct MiscDefinition {
  std::optional<std::string> class_name;  // `_class`
};

struct Misc {
  uint32_t misc_id = 0;
  std::string misc_name;
  MiscDefinition definition;
};

// The envelope shared by the four files, with the records of the file's type.
template <class Record>
struct Catalog {
  std::string catalog;
  std::string client_version;
  std::string source_commit;
  std::vector<Record> records;
};

// Parses one whole file's text (whitespace may surround the envelope, nothing else); a stop
// asked through `interrupt` ends it. Instantiated for Hero, Ability, Modifier and Misc.
template <class Record>
JsonResult<Catalog<Record>> parse_name_catalog(std::string_view text,
                                               PassInterrupt* interrupt = nullptr);

// Ordered maps, so the dicts built from them list their items in ascending key order.
struct NameCatalogs {
  std::map<int64_t, std::string> hero_name_map;
  std::map<uint32_t, std::string> ability_name_map;
  std::map<std::string, std::string> ability_display_name_map;
  std::map<uint32_t, std::string> modifier_name_map;
  std::map<uint32_t, std::string> breakable_name_map;
};

// A stop asked through `interrupt` ends the reading and parsing of the files.
DataResult<NameCatalogs> load_name_catalogs(const std::filesystem::path& directory,
                                            PassInterrupt* interrupt = nullptr);

// Adds key -> name; the same name again is a no-op, a different one is a conflict, which names
// `file` when given.
template <class Key>
Status<DataError> insert_catalog_name(std::map<Key, std::string>& map, Key key, std::string name,
                                      const std::filesystem::path& file = {});

}  // namespace quarn
