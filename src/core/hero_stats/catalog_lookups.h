// Lookups of abilities, items and modifiers in the hero-stat catalog by the numeric IDs the
// replay carries, with their uniqueness rules: one modifier ID can be defined once per owning
// ability, so an owner may be needed to tell the records apart. Also the path test that
// recognises an ability's auto-intrinsic modifiers and the set that counts a source once.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/catalog/core_error.h"
#include "core/catalog/stat_catalog_load.h"
#include "core/hero_stats/stat_context.h"

namespace quarn {

// The ability (or item) record with that ID, or null.
const CatalogRecord* find_catalog_record(const StatCatalog& catalog, uint32_t ability_id);

// The one modifier record that the unique-ID index names for the ID; null when the ID is absent
// or shared by several records.
const CatalogRecord* find_catalog_entry(const StatCatalog& catalog, uint32_t id);

// The record defining the modifier. An owner of 0 counts as no owner.
CoreResult<const CatalogRecord*> find_catalog_modifier(const StatCatalog& catalog,
                                                       uint32_t modifier_id,
                                                       std::optional<uint32_t> owner);

// The stat a stat-viewer value belongs to: its value type's name, else the one stat its source
// modifier's record changes; none when that modifier has no record (noted in the context).
CoreResult<std::optional<std::string>> permanent_stat_source(PlayerStatContext& context,
                                                             const StatViewerValue& value);

// Sources already counted for one stat: (optional modifier serial, definition path).
using SourceKeySet = std::set<std::pair<std::optional<uint32_t>, std::string>>;

// True when the key was already in the set; inserts it otherwise.
bool insert_source_key(SourceKeySet& set, std::optional<uint32_t> id, std::string_view text);

// `prefix` + "/m_AutoIntrinsicModifiers/" + an optional "+" and digits below 2^64.
bool is_auto_intrinsic_modifier_path(std::string_view path, std::string_view prefix);

// A resumable walk over JSON values: `position` is where the next call starts.
struct JsonWalk {
  std::span<const JsonValue> values;
  size_t position = 0;
};

// The next text of the walk that is an auto-intrinsic path of the record (prefix: its
// record_key), or null; the walk stands just after it.
const std::string* find_auto_intrinsic_path(JsonWalk& walk, const CatalogRecord& record);

}  // namespace quarn
