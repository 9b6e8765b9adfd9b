/*
 * Resolves catalog records by the numeric IDs a replay carries, and builds the error texts for IDs
 * that cannot be resolved. Abilities come straight from abilities_by_id. Modifiers go through
 * modifier_index, which maps an ID to positions in modifier_records, and find_catalog_modifier
 * narrows those positions by owning ability. permanent_stat_source relies on the context's
 * resolve_modifier_record when no value type names the stat. JsonWalk lets a caller scan one span
 * of values over several calls, each resuming where the last one stopped.
 */
#include "core/hero_stats/catalog_lookups.h"

#include "core/hero_stats/hero_stat_error.h"
#include "demo_format/entity/serializer.h"

namespace quarn {

namespace {

CoreError ambiguous_modifier(uint32_t id) {
  return message_error("ambiguous modifier ID " + std::to_string(id) + "; an owner is required");
}

CoreError no_matching_owner(uint32_t id) {
  return message_error("modifier " + std::to_string(id) + " has no matching owner");
}

}  // namespace

const CatalogRecord* find_catalog_record(const StatCatalog& catalog, uint32_t ability_id) {
  const auto it = catalog.abilities_by_id.find(ability_id);
  return it == catalog.abilities_by_id.end() ? nullptr : &it->second;
}

const CatalogRecord* find_catalog_entry(const StatCatalog& catalog, uint32_t id) {
  const auto it = catalog.conditional_modifier_index.find(id);
  // An ID that the index marks as not unique gives null rather than an arbitrary one of its
  // records.
  if (it == catalog.conditional_modifier_index.end() || !it->second.unique) return nullptr;
  return &catalog.modifier_records[it->second.position];
}

CoreResult<const CatalogRecord*> find_catalog_modifier(const StatCatalog& catalog,
                                                       uint32_t modifier_id,
                                                       std::optional<uint32_t> owner) {
  // An explicit owner of 0 behaves exactly like no owner.
  const uint32_t owner_id = owner.value_or(0);  // 0 is no owner
  const auto it = catalog.modifier_index.find(modifier_id);
  if (it == catalog.modifier_index.end()) {
    // For an ID with no stat definition, the message includes the engine's name for it when one is
    // known.
    const auto named = catalog.engine_modifier_names.find(modifier_id);
    if (named != catalog.engine_modifier_names.end() && named->second)
      return make_err(message_error("modifier ID " + std::to_string(modifier_id) + " (" +
                                    *named->second + ") has no stat definition"));
    return make_err(message_error("unresolved modifier ID " + std::to_string(modifier_id)));
  }
  const std::vector<size_t>& positions = it->second;
  if (owner_id == 0) {
    // Without an owner, only an ID with exactly one record resolves. An empty list gives "no
    // matching owner", and two or more records give "ambiguous".
    if (positions.empty()) return make_err(no_matching_owner(modifier_id));
    if (positions.size() > 1) return make_err(ambiguous_modifier(modifier_id));
    return &catalog.modifier_records[positions[0]];
  }
  const CatalogRecord* candidate = nullptr;
  // A record with no ability_id matches any owner. With records owned by 7, owned by 9, and
  // unowned, owner 7 matches both the record owned by 7 and the unowned one, so the result is
  // ambiguous.
  for (size_t p : positions) {
    const CatalogRecord& record = catalog.modifier_records[p];
    if (record.ability_id && *record.ability_id != owner_id) continue;
    if (candidate) return make_err(ambiguous_modifier(modifier_id));
    candidate = &record;
  }
  if (!candidate) return make_err(no_matching_owner(modifier_id));
  return candidate;
}

CoreResult<std::optional<std::string>> permanent_stat_source(PlayerStatContext& context,
                                                             const StatViewerValue& value) {
  const auto& types = context.catalog.modifier_value_types;
  // An empty value-type table skips this path, and the stat is then taken from the source
  // modifier's record.
  if (value.value_type && !types.empty()) {
    const auto it = types.find(*value.value_type);
    if (it == types.end())
      return make_err(message_error("catalog has no modifier value type " +
                                    std::to_string(*value.value_type) +
                                    "; refresh the matching quarn-data version"));
    return std::optional<std::string>(it->second);
  }
  const CatalogRecord* record =
      resolve_modifier_record(context, value.source_modifier_id, std::nullopt);
  // A modifier without a record yields no stat, not an error.
  if (!record) return std::optional<std::string>();
  const std::string* stat = nullptr;
  bool agree = true;
  // Changes without a text "stat" are ignored, and all the others must name the same stat. "A",
  // "A", "B" is ambiguous, and so is a record with no stat at all.
  for (const JsonValue& change : record->stat_changes) {
    const JsonValue* text = change.find("stat");
    if (!text || !text->is_string()) continue;
    if (!stat) stat = &text->as_string();
    else if (*stat != text->as_string()) agree = false;
  }
  if (!stat || !agree)
    return make_err(message_error("ambiguous permanent stat source " +
                                  std::to_string(value.source_modifier_id)));
  return std::optional<std::string>(*stat);
}

bool insert_source_key(SourceKeySet& set, std::optional<uint32_t> id, std::string_view text) {
  // emplace reports true when it inserts, so the negation means the key was already counted.
  return !set.emplace(id, std::string(text)).second;
}

bool is_auto_intrinsic_modifier_path(std::string_view path, std::string_view prefix) {
  constexpr std::string_view kComponent = "/m_AutoIntrinsicModifiers/";
  if (!path.starts_with(prefix)) return false;
  path.remove_prefix(prefix.size());
  if (!path.starts_with(kComponent)) return false;
  path.remove_prefix(kComponent.size());
  // Only the path after prefix and component is parsed, e.g. prefix "x" accepts
  // "x/m_AutoIntrinsicModifiers/3".
  return parse_decimal(path).has_value();
}

const std::string* find_auto_intrinsic_path(JsonWalk& walk, const CatalogRecord& record) {
  while (walk.position < walk.values.size()) {
    // The position advances before the test, so after a match the next call starts just past it.
    // When nothing matches, the position ends at the size.
    const JsonValue& value = walk.values[walk.position++];
    if (value.is_string() && is_auto_intrinsic_modifier_path(value.as_string(), record.record_key))
      return &value.as_string();
  }
  return nullptr;
}

}  // namespace quarn
