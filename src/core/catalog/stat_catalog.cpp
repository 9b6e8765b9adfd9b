/*
 * Parses the full catalog files the stat code uses into CatalogFile. parse_catalog_file walks a
 * nine-field envelope through read_struct. It sends records to read_record, the two number-name
 * tables to read_number_name_table and engine_modifier_names to a nested reader. Record
 * definitions, stat changes and the two free-form members are kept as whole JsonValue trees.
 * read_catalog_file locates `kind`.json, parses it, turns every failure into a CoreError and
 * stamps the result with its path.
 */
#include "core/catalog/stat_catalog.h"

#include <array>

#include "core/catalog/catalog_placement.h"
#include "core/catalog/data_error.h"

namespace quarn {

namespace {

constexpr std::array<std::string_view, 9> kFileFields = {
    "catalog",         "client_version",         "source_commit",
    "records",         "modifier_value_types",   "modifier_states",
    "scaling_class_defaults", "generic_data",    "engine_modifier_names"};
constexpr StructShape kFileShape{"struct CatalogFile", "struct CatalogFile with 9 elements",
                                 kFileFields, 0b1111, 4};

constexpr std::array<std::string_view, 11> kRecordFields = {
    "record_key",  "definition_path", "definition",  "stat_changes",
    "hero_id",     "ability_id",      "ability_name", "display_name",
    "modifier_id", "qualified_modifier_id", "misc_id"};
constexpr StructShape kRecordShape{"struct Record", "struct Record with 11 elements",
                                   kRecordFields, 0b1111, 11};

constexpr std::array<std::string_view, 1> kEngineNamesFields = {"records"};
constexpr StructShape kEngineNamesShape{"struct EngineModifierNames",
                                        "struct EngineModifierNames with 1 element",
                                        kEngineNamesFields, 0b1, 1};

constexpr std::array<std::string_view, 2> kEngineNameFields = {"modifier_id", "modifier_name"};
constexpr StructShape kEngineNameShape{"struct EngineModifierName",
                                       "struct EngineModifierName with 2 elements",
                                       kEngineNameFields, 0b11, 2};

// Appended to every parse failure reported by read_catalog_file, naming where a catalog of this
// format belongs.
const std::string kReinstall = "; install a catalog of this format: " + std::string(kCatalogPlacement);

// A JSON array read element by element.
template <class ReadElement>
Status<JsonError> read_list(JsonReader& in, ReadElement&& read_element) {
  if (in.peek() != '[') return make_err(in.invalid_type("a sequence"));
  QUARN_TRY(in.enter_container());
  in.bump();
  for (bool first = true;; first = false) {
    if (!QUARN_TRY(in.next_element(first))) break;
    QUARN_TRY(read_element());
  }
  in.leave_container();
  return {};
}

// A JSON null resets `out`; otherwise the result of `read_value` is assigned, and its error is
// passed up.
template <class T, class ReadValue>
Status<JsonError> read_optional(JsonReader& in, std::optional<T>& out, ReadValue&& read_value) {
  if (QUARN_TRY(in.take_null())) {
    out.reset();
    return {};
  }
  out = QUARN_TRY(read_value());
  return {};
}

Status<JsonError> read_optional_u32(JsonReader& in, std::optional<uint32_t>& out) {
  return read_optional(in, out, [&] { return in.read_u32(); });
}

Status<JsonError> read_optional_text(JsonReader& in, std::optional<std::string>& out) {
  return read_optional(in, out, [&]() -> JsonResult<std::string> {
    std::string text;
    QUARN_TRY(in.read_string(text));
    return text;
  });
}

Status<JsonError> read_record(JsonReader& in, CatalogRecord& r) {
  return read_struct(in, kRecordShape, [&](size_t field) -> Status<JsonError> {
    switch (field) {
      case 0: return in.read_string(r.record_key);
      case 1: return in.read_string(r.definition_path);
      // The definition is kept as a whole JSON tree; stat_catalog_load later looks inside it with
      // JSON pointers.
      case 2: r.definition = QUARN_TRY(read_json_value(in)); return {};
      case 3:
        // Each stat change is kept as its own JSON tree, appended in array order.
        return read_list(in, [&]() -> Status<JsonError> {
          r.stat_changes.push_back(QUARN_TRY(read_json_value(in)));
          return {};
        });
      // hero_id alone is a signed 64-bit read, and every other optional ID is unsigned 32-bit.
      // Index 10 and any index past it read misc_id.
      case 4: return read_optional(in, r.hero_id, [&] { return in.read_i64(); });
      case 5: return read_optional_u32(in, r.ability_id);
      case 6: return read_optional_text(in, r.ability_name);
      case 7: return read_optional_text(in, r.display_name);
      case 8: return read_optional_u32(in, r.modifier_id);
      case 9: return read_optional_u32(in, r.qualified_modifier_id);
      default: return read_optional_u32(in, r.misc_id);
    }
  });
}

// engine_modifier_names is an object whose one field holds an array of two-field objects. In the
// inner callback, index 0 is the ID and any other index is the name; entries are appended in array
// order.
Status<JsonError> read_engine_modifier_names(JsonReader& in, EngineModifierNames& out) {
  return read_struct(in, kEngineNamesShape, [&](size_t) {
    return read_list(in, [&]() -> Status<JsonError> {
      EngineModifierName name;
      QUARN_TRY(read_struct(in, kEngineNameShape, [&](size_t field) -> Status<JsonError> {
        if (field == 0) {
          name.modifier_id = QUARN_TRY(in.read_u32());
          return {};
        }
        return in.read_string(name.modifier_name);
      }));
      out.records.push_back(std::move(name));
      return {};
    });
  });
}

}  // namespace

// The returned file has an empty path; only read_catalog_file sets it.
JsonResult<CatalogFile> parse_catalog_file(std::string_view text, PassInterrupt* interrupt) {
  JsonReader in(text, interrupt);
  CatalogFile f;
  QUARN_TRY(read_struct(in, kFileShape, [&](size_t field) -> Status<JsonError> {
    switch (field) {
      case 0: return in.read_string(f.catalog);
      case 1: return in.read_string(f.client_version);
      case 2: return in.read_string(f.source_commit);
      case 3:
        return read_list(in, [&]() -> Status<JsonError> {
          CatalogRecord record;
          QUARN_TRY(read_record(in, record));
          f.records.push_back(std::move(record));
          return {};
        });
      case 4: return read_number_name_table(in, f.modifier_value_types);
      case 5: return read_number_name_table(in, f.modifier_states);
      case 6: f.scaling_class_defaults = QUARN_TRY(read_json_value(in)); return {};
      case 7: f.generic_data = QUARN_TRY(read_json_value(in)); return {};
      default: return read_engine_modifier_names(in, f.engine_modifier_names);
    }
  }));
  QUARN_TRY(in.expect_end());
  return f;
}

CoreResult<CatalogFile> read_catalog_file(const std::filesystem::path& directory,
                                          std::string_view kind, PassInterrupt* interrupt) {
  const std::filesystem::path file = catalog_file(directory, kind);
  auto bytes = read_catalog_bytes(file, interrupt);
  if (!bytes.ok()) return make_err(CoreError::io(std::move(bytes).error()));
  auto parsed = parse_catalog_file(as_text(bytes.value()), interrupt);
  // Any parse failure becomes one message built from the file name, the JSON error display, the
  // file note and the install hint. Its kind is therefore a message, not a JSON error.
  if (!parsed.ok())
    return make_err(CoreError::message(std::string(kind) + ".json lacks usable stat definitions: " +
                                       json_error_display(parsed.error()) + in_catalog_file(file) +
                                       std::string(kReinstall)));
  // Unlike the check in name_catalogs.cpp, this message does not say which kind was found.
  if (parsed->catalog != kind)
    return make_err(CoreError::message("expected " + std::string(kind) + " catalog" +
                                       in_catalog_file(file)));
  parsed->path = file;
  return std::move(parsed).value();
}

}  // namespace quarn
