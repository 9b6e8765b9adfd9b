/*
 * Builds a StatCatalog from the four full catalog files. build_stat_catalog first requires every
 * file to share the heroes snapshot. It then indexes modifier records by both their IDs, settles
 * engine modifier names, maps ability names to IDs, and indexes abilities, heroes and misc by ID.
 * It also adds evasion stat changes inferred from ability definitions and notes, per ability, the
 * modifiers nested conditionally under it. index_records_by_id moves records out of a file and
 * clears its list, so anything reading a file's records must run before that file is indexed.
 * load_stat_catalog reads the four files in order and stops at the first failure.
 */
#include "core/catalog/stat_catalog_load.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "demo_format/flat_map.h"

namespace quarn {

namespace {

constexpr std::string_view kEvasionProperty = "EvasionPercent";
constexpr std::string_view kEvasionPointer = "/m_mapAbilityProperties/EvasionPercent";

// The part of `path` after `prefix` and a "/", when `path` is nested under `prefix`.
std::optional<std::string_view> remainder_under(std::string_view path, std::string_view prefix) {
  // The path must be longer than the prefix, start with it and have '/' right after it. "a/b/c"
  // under "a/b" gives "c", while "a/bc" and "a/b" itself give nothing.
  if (path.size() <= prefix.size() || path.substr(0, prefix.size()) != prefix ||
      path[prefix.size()] != '/')
    return std::nullopt;
  return path.substr(prefix.size() + 1);
}

// Compares whole '/'-separated components, so "x/ab/y" has "ab" but not "a"; an empty path has
// only the empty component.
bool has_component(std::string_view path, std::string_view component) {
  for (;;) {
    const size_t slash = path.find('/');
    if (path.substr(0, slash) == component) return true;
    if (slash == std::string_view::npos) return false;
    path.remove_prefix(slash + 1);
  }
}

// Nested under the ability outside its intrinsic modifiers: the conditional-modifier rule.
bool nested_conditionally(const CatalogRecord& modifier, const CatalogRecord& ability) {
  const auto rest = remainder_under(modifier.definition_path, ability.definition_path);
  return rest && !has_component(*rest, "m_AutoIntrinsicModifiers");
}

// A candidate must also name this ability and have no m_AutoCastDelayModifier component anywhere
// in its own path, including the part shared with the ability.
bool is_candidate(const CatalogRecord& modifier, uint32_t ability_id, const CatalogRecord& ability) {
  return modifier.ability_id == ability_id && nested_conditionally(modifier, ability) &&
         !has_component(modifier.definition_path, "m_AutoCastDelayModifier");
}

// Only a stat change whose property_name is the string EvasionPercent counts; names of other JSON
// types are ignored.
bool declares_evasion(const std::vector<JsonValue>& stat_changes) {
  for (const JsonValue& change : stat_changes) {
    const JsonValue* name = change.find("property_name");
    if (name && name->is_string() && name->as_string() == kEvasionProperty) return true;
  }
  return false;
}

// For a decimal that from_chars found out of range: whether it is too large rather than too
// small (the bounds lie hundreds of orders apart, so the leading digit's order decides).
bool decimal_overflows(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  const size_t e = std::min(text.find_first_of("eE"), text.size());
  const std::string_view mantissa = text.substr(0, e);
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  const size_t first = mantissa.find_first_not_of("0.");
  // An all-zero mantissa is zero, which is never too large.
  if (first == std::string_view::npos) return false;
  // order is the power of ten just above the leading nonzero digit. For "123.4", first is 0 and
  // point is 3, giving 3; for "0.005", first is 4 and point is 1, giving -2. With the exponent
  // added, "1e400" gives 401 > 0 and overflows, while "1e-400" gives -399 and underflows.
  int64_t order = first < point ? static_cast<int64_t>(point - first)
                                : -static_cast<int64_t>(first - point - 1);
  int64_t exponent = 0;
  bool negative = false;
  // Digits are taken from anywhere after the e, and only '-' flips the sign. The exponent stops
  // growing once it reaches 100000, which keeps it from overflowing and is still far past either
  // bound.
  for (size_t i = e + 1; i < text.size(); ++i) {
    if (text[i] == '-') negative = true;
    if (text[i] >= '0' && text[i] <= '9' && exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
  }
  return order + (negative ? -exponent : exponent) > 0;
}

// m_strValue as a number: JSON numbers as they are, strings parsed whole; null otherwise.
JsonValue evasion_number(const JsonValue* raw) {
  if (!raw) return {};
  double value = 0;
  if (raw->is_number()) {
    value = raw->number_value();
  } else if (raw->is_string()) {
    std::string_view text = raw->as_string();
    // from_chars accepts no leading '+', so a single one is dropped unless another sign follows.
    // "+2.5" parses as 2.5, while "+-2" and "++2" keep their signs and fail.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole string must parse. The emptiness test is needed because for an empty string the
    // end pointer equals the start and would pass the other check.
    if (text.empty() || r.ptr != text.data() + text.size()) return {};
    if (r.ec == std::errc::result_out_of_range) {
      // Too small rounds to zero, a finite value; too large is infinite.
      if (decimal_overflows(text)) return {};
      // An underflow keeps the text's sign, so "-1e-400" gives negative zero.
      value = text[0] == '-' ? -0.0 : 0.0;
    } else if (r.ec != std::errc()) {
      return {};
    }
  } else {
    return {};
  }
  // Strings such as "inf" or "nan" parse but are not finite, so like an overflow they give null.
  return std::isfinite(value) ? JsonValue::number(value) : JsonValue();
}

// Builds the synthetic evasion stat change for one ability. value holds the parsed number or null,
// raw_value and scaling copy the property's members or are null when absent, and definition_path
// points at the property inside the ability. modifier_keys starts empty for the caller to fill.
JsonValue evasion_stat_change(const JsonValue& property, const std::string& ability_path) {
  const JsonValue* raw = property.find("m_strValue");
  const JsonValue* scaling = property.find("m_subclassScaleFunction");
  std::vector<JsonMember> members;
  members.push_back({"stat", JsonValue::string("MODIFIER_VALUE_BULLET_EVASION")});
  members.push_back({"property_name", JsonValue::string(std::string(kEvasionProperty))});
  members.push_back({"kind", JsonValue::string("ability_property")});
  members.push_back({"value", evasion_number(raw)});
  members.push_back({"raw_value", raw ? *raw : JsonValue()});
  members.push_back({"scaling", scaling ? *scaling : JsonValue()});
  members.push_back({"usage_flags", JsonValue::string("ConditionallyApplied")});
  members.push_back({"definition_path", JsonValue::string(ability_path + std::string(kEvasionPointer))});
  members.push_back({"modifier_keys", JsonValue::array({})});
  return JsonValue::object(std::move(members));
}

void infer_evasion_stat_changes(FlatMap<uint32_t, CatalogRecord>& abilities,
                                std::vector<CatalogRecord>& modifiers) {
  // Gathered before any change: each ability only touches its own modifier records.
  FlatMap<uint32_t, std::vector<size_t>> modifiers_of;
  FlatSet<uint32_t> declared_by_modifier;
  // A modifier without ability_id belongs to no ability and takes no part.
  for (size_t p = 0; p < modifiers.size(); ++p) {
    if (!modifiers[p].ability_id) continue;
    modifiers_of[*modifiers[p].ability_id].push_back(p);
    if (declares_evasion(modifiers[p].stat_changes)) declared_by_modifier.insert(*modifiers[p].ability_id);
  }
  for (auto& [id, ability] : abilities) {
    const JsonValue* property = ability.definition.pointer(kEvasionPointer);
    // Abilities without the property are skipped, as are properties that are objects carrying
    // m_eProvidedPropertyType; a non-object property goes on.
    if (!property || (property->is_object() && property->find("m_eProvidedPropertyType"))) continue;
    // Nothing is inferred when the ability or any of its modifiers already declares
    // EvasionPercent.
    if (declares_evasion(ability.stat_changes) || declared_by_modifier.contains(id)) continue;
    JsonValue change = evasion_stat_change(*property, ability.definition_path);

    // Candidates are counted only up to two, which is enough to tell exactly one from several.
    std::optional<size_t> only;
    size_t found = 0;
    if (auto it = modifiers_of.find(id); it != modifiers_of.end()) {
      for (size_t p : it->second) {
        if (!is_candidate(modifiers[p], id, ability)) continue;
        if (++found == 1) only = p;
        if (found == 2) break;
      }
    }
    // With exactly one candidate, that modifier gets a copy marked inferred_property, taken before
    // modifier_keys is set, so the copy's list stays empty. The ability's change then lists the
    // modifier's record_key. With none or several candidates, only the ability gets the change.
    if (found == 1) {
      CatalogRecord& modifier = modifiers[*only];
      JsonValue inferred = change;
      inferred.set("kind", JsonValue::string("inferred_property"));
      modifier.stat_changes.push_back(std::move(inferred));
      change.set("modifier_keys", JsonValue::array({JsonValue::string(modifier.record_key)}));
    }
    ability.stat_changes.push_back(std::move(change));
  }
}

template <class Key>
CoreResult<FlatMap<Key, CatalogRecord>> index_records_by_id(
    CatalogFile& file, std::optional<Key> CatalogRecord::*field) {
  // Records lacking the ID field are not indexed and are lost when the list is cleared. A repeated
  // ID fails with the number in decimal and the file path, leaving file.records with moved-from
  // entries.
  FlatMap<Key, CatalogRecord> map;
  for (CatalogRecord& record : file.records) {
    if (!(record.*field)) continue;
    const Key key = *(record.*field);
    if (!map.try_emplace(key, std::move(record)).second)
      return make_err(CoreError::message("duplicate catalog ID " + std::to_string(key) +
                                         in_catalog_file(file.path)));
  }
  file.records.clear();
  return map;
}

}  // namespace

std::optional<size_t> next_conditional_modifier_candidate(
    const std::vector<CatalogRecord>& modifier_records, uint32_t ability_id,
    const CatalogRecord& ability, size_t from) {
  // Linear scan from `from`, so callers step through all candidates by passing the previous result
  // plus one; returns nothing when none remain.
  for (size_t p = from; p < modifier_records.size(); ++p)
    if (is_candidate(modifier_records[p], ability_id, ability)) return p;
  return std::nullopt;
}

CoreResult<StatCatalog> build_stat_catalog(CatalogFile heroes, CatalogFile abilities,
                                           CatalogFile modifiers, CatalogFile misc) {
  // Each file is compared with heroes, and the first that differs in version or commit ends the
  // build with both snapshots in the message.
  for (const CatalogFile* other : {&abilities, &modifiers, &misc})
    if (other->client_version != heroes.client_version ||
        other->source_commit != heroes.source_commit)
      return make_err(CoreError::message(
          "catalogs belong to different snapshots: " +
          snapshot_text(heroes.client_version, heroes.source_commit, heroes.path) + ", " +
          snapshot_text(other->client_version, other->source_commit, other->path)));

  StatCatalog catalog;
  catalog.modifier_records = std::move(modifiers.records);
  for (size_t p = 0; p < catalog.modifier_records.size(); ++p) {
    const CatalogRecord& record = catalog.modifier_records[p];
    // Both IDs index the same position list. The back() test keeps a record whose two IDs are
    // equal from being listed twice, and positions stay ascending because p does.
    for (const auto& id : {record.modifier_id, record.qualified_modifier_id}) {
      if (!id) continue;
      std::vector<size_t>& positions = catalog.modifier_index[*id];
      if (positions.empty() || positions.back() != p) positions.push_back(p);
    }
  }

  for (EngineModifierName& entry : modifiers.engine_modifier_names.records) {
    auto [it, inserted] =
        catalog.engine_modifier_names.try_emplace(entry.modifier_id, entry.modifier_name);
    // A later, different name for the same ID clears the stored one. Since nothing compares equal
    // to a cleared name, the ID stays without a name from then on.
    if (!inserted && it->second != entry.modifier_name) it->second.reset();
  }

  // Built from abilities.records before index_records_by_id clears them; for a repeated name, the
  // later record's ID wins.
  for (const CatalogRecord& record : abilities.records)
    if (record.ability_name && record.ability_id)
      catalog.ability_ids_by_name[*record.ability_name] = *record.ability_id;

  catalog.abilities_by_id = QUARN_TRY(index_records_by_id(abilities, &CatalogRecord::ability_id));
  // Works on the indexed abilities and the full modifier list, so the stat changes it adds are
  // part of the returned catalog.
  infer_evasion_stat_changes(catalog.abilities_by_id, catalog.modifier_records);

  // For each ability, the first modifier nested conditionally under it is stored with unique set;
  // any further one only clears unique and keeps the first position. Modifiers naming an ability
  // absent from abilities_by_id are skipped.
  for (size_t p = 0; p < catalog.modifier_records.size(); ++p) {
    const CatalogRecord& record = catalog.modifier_records[p];
    if (!record.ability_id) continue;
    auto ability = catalog.abilities_by_id.find(*record.ability_id);
    if (ability == catalog.abilities_by_id.end() || !nested_conditionally(record, ability->second))
      continue;
    auto [entry, inserted] =
        catalog.conditional_modifier_index.try_emplace(*record.ability_id, ConditionalModifierEntry{true, p});
    if (!inserted) entry->second.unique = false;
  }

  // data_version copies client_version before snapshot_version takes it by move; swapping the two
  // lines would leave data_version holding a moved-from string.
  catalog.data_version = heroes.client_version;
  catalog.snapshot_version = std::move(heroes.client_version);
  catalog.source_commit = std::move(heroes.source_commit);
  catalog.heroes_by_id = QUARN_TRY(index_records_by_id(heroes, &CatalogRecord::hero_id));
  // Ascending numbers: of two numbers sharing a name, the larger one stays.
  for (auto& [number, name] : modifiers.modifier_states)
    catalog.modifier_states_by_name[std::move(name)] = number;
  catalog.misc_by_id = QUARN_TRY(index_records_by_id(misc, &CatalogRecord::misc_id));

  // emplace keeps the first name seen for a number.
  for (auto& [number, name] : abilities.modifier_value_types)
    catalog.modifier_value_types.emplace(number, std::move(name));
  catalog.scaling_class_defaults = std::move(abilities.scaling_class_defaults);
  catalog.generic_data = std::move(misc.generic_data);
  return catalog;
}

CoreResult<StatCatalog> load_stat_catalog(const std::filesystem::path& directory,
                                          PassInterrupt* interrupt) {
  CatalogFile heroes = QUARN_TRY(read_catalog_file(directory, "heroes", interrupt));
  CatalogFile abilities = QUARN_TRY(read_catalog_file(directory, "abilities", interrupt));
  CatalogFile modifiers = QUARN_TRY(read_catalog_file(directory, "modifiers", interrupt));
  CatalogFile misc = QUARN_TRY(read_catalog_file(directory, "misc", interrupt));
  return build_stat_catalog(std::move(heroes), std::move(abilities), std::move(modifiers),
                            std::move(misc));
}

}  // namespace quarn
