/*
 * Turns modifiers.json into a map from state number to short state name. parse reads the file
 * record in object or array form through read_struct, collecting three strings and the
 * modifier_states table, and requires the catalog string to be "modifiers" and the table to be
 * non-empty. Each name is then checked and stored in ascending number order. load reads the file's
 * bytes and passes them to parse together with the path, so errors can name the file.
 */
#include "core/catalog/modifier_state_names.h"

#include <array>

#include "core/catalog/catalog_placement.h"
#include "core/catalog/json_reader.h"
#include "demo_format/flat_map.h"

namespace quarn {

namespace {

constexpr std::array<std::string_view, 4> kFileFields = {"catalog", "client_version",
                                                         "source_commit", "modifier_states"};
// Mask 0b0111 requires the first three fields in object form. modifier_states may be absent there,
// and the array form may stop after three elements; either way the table stays empty and the check
// below rejects it.
constexpr StructShape kFileShape{"struct File", "struct File with 4 elements", kFileFields,
                                 0b0111, 3};

constexpr std::string_view kPrefix = "MODIFIER_STATE_";

const std::string kInstallStates =
    "; install a catalog with modifier_states: " + std::string(kCatalogPlacement);

// The name needs the prefix plus at least one character, all uppercase letters, digits or '_'.
// "MODIFIER_STATE_STUNNED" passes, "MODIFIER_STATE_" fails on length and "MODIFIER_STATE_stun"
// fails on case.
bool valid_state_name(std::string_view name) {
  if (name.size() <= kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix) return false;
  if (name == "MODIFIER_STATE_INVALID" || name == "MODIFIER_STATE_COUNT") return false;
  for (char c : name.substr(kPrefix.size()))
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

}  // namespace

QueryResult<ModifierStateNames> parse_modifier_state_names(std::string_view text,
                                                           PassInterrupt* interrupt,
                                                           const std::filesystem::path& file) {
  JsonReader in(text, interrupt);
  std::string catalog, version, commit;
  NumberNameTable table;
  // The lambda is invoked at once, so QUARN_TRY's early return leaves only the lambda and the
  // reader keeps its position for the error.
  auto parsed = [&]() -> Status<JsonError> {
    QUARN_TRY(read_struct(in, kFileShape, [&](size_t field) -> Status<JsonError> {
      switch (field) {
        case 0: return in.read_string(catalog);
        case 1: return in.read_string(version);
        case 2: return in.read_string(commit);
        default: return read_number_name_table(in, table);
      }
    }));
    return in.expect_end();
  }();
  if (!parsed.ok()) {
    // Without a path, the structured JsonError is passed on; with one, the error becomes text
    // naming the file.
    if (file.empty()) return make_err(QueryError::json(std::move(parsed).error()));
    return make_err(QueryError::message(json_error_display(parsed.error()) + in_catalog_file(file)));
  }
  if (catalog != "modifiers" || table.empty())
    return make_err(QueryError::message("modifiers.json has no state mapping" +
                                        in_catalog_file(file) + kInstallStates));

  ModifierStateNames names;
  names.reserve(table.size());
  // The views point into the strings held by table, which lives until the function returns.
  FlatSet<std::string_view> used;
  // Ascending numbers, so the same file always reports the same fault.
  for (const auto& [number, full] : table) {
    if (!valid_state_name(full))
      return make_err(QueryError::message("invalid modifier state name: " + full +
                                          in_catalog_file(file)));
    const std::string_view short_name = std::string_view(full).substr(kPrefix.size());
    // Two numbers mapped to the same full name give the same short name and are rejected.
    if (!used.insert(short_name).second)
      return make_err(QueryError::message("duplicate modifier state name: " + full +
                                          in_catalog_file(file)));
    // The view is copied into a new shared string, so the result does not depend on table.
    names.emplace(number, std::make_shared<const std::string>(short_name));
  }
  return names;
}

QueryResult<ModifierStateNames> load_modifier_state_names(const std::filesystem::path& directory,
                                                          PassInterrupt* interrupt) {
  const std::filesystem::path file = catalog_file(directory, "modifiers");
  auto bytes = read_catalog_bytes(file, interrupt);
  if (!bytes.ok()) return make_err(QueryError::io(std::move(bytes).error()));
  return parse_modifier_state_names(as_text(bytes.value()), interrupt, file);
}

}  // namespace quarn
