/*
 * Reads the heroes, abilities, modifiers and misc catalog files of a directory into the five name
 * maps. Each file is parsed as one envelope struct whose records field is a JSON array of a
 * per-type record struct. The record structs are read by read_struct callbacks that pick a member
 * by field index. load_name_catalogs reads and parses all four files, checks each file's catalog
 * kind and that all four share the heroes file's client version and source commit, and only then
 * fills the maps through insert_catalog_name, which turns a key given two different names into an
 * error. The first failure of any step is returned and nothing partial is kept.
 */
#include "core/catalog/name_catalogs.h"

#include <array>

namespace quarn {

namespace {

// Exact `_class` value a misc record needs for its name to enter breakable_name_map; records with
// another class or no class are skipped.
constexpr std::string_view kBreakableClass = "citadel_breakable_prop";

// A JSON null clears `out` even if it held a value; anything else must be a string, and a read
// error is passed up unchanged.
Status<JsonError> read_optional_string(JsonReader& in, std::optional<std::string>& out) {
  if (QUARN_TRY(in.take_null())) {
    out.reset();
    return {};
  }
  std::string text;
  QUARN_TRY(in.read_string(text));
  out = std::move(text);
  return {};
}

// Same rule as read_optional_string, for a signed 64-bit integer; used for hero IDs.
Status<JsonError> read_optional_i64(JsonReader& in, std::optional<int64_t>& out) {
  if (QUARN_TRY(in.take_null())) {
    out.reset();
    return {};
  }
  out = QUARN_TRY(in.read_i64());
  return {};
}

constexpr std::array<std::string_view, 3> kHeroFields = {"hero_id", "hero_name", "display_name"};
constexpr StructShape kHeroShape{"struct Hero", "struct Hero with 3 elements", kHeroFields, 0b010, 3};

constexpr std::array<std::string_view, 3> kAbilityFields = {"ability_id", "ability_name",
                                                            "display_name"};
constexpr StructShape kAbilityShape{"struct Ability", "struct Ability with 3 elements",
                                    kAbilityFields, 0b011, 3};

constexpr std::array<std::string_view, 4> kModifierFields = {
    "modifier_id", "modifier_name", "qualified_modifier_id", "qualified_modifier_name"};
constexpr StructShape kModifierShape{"struct Modifier", "struct Modifier with 4 elements",
                                     kModifierFields, 0b1111, 4};

constexpr std::array<std::string_view, 3> kMiscFields = {"misc_id", "misc_name", "definition"};
constexpr StructShape kMiscShape{"struct Misc", "struct Misc with 3 elements", kMiscFields, 0b111, 3};

constexpr std::array<std::string_view, 1> kMiscDefinitionFields = {"_class"};
constexpr StructShape kMiscDefinitionShape{"struct MiscDefinition",
                                           "struct MiscDefinition with 1 element",
                                           kMiscDefinitionFields, 0, 1};

constexpr std::array<std::string_view, 4> kCatalogFields = {"catalog", "client_version",
                                                            "source_commit", "records"};
constexpr StructShape kCatalogShape{"struct Catalog", "struct Catalog with 4 elements",
                                    kCatalogFields, 0b1111, 4};

// The callback gets the index into kHeroFields of each member read_struct meets, and every index
// past 1 reads display_name. A null hero_id is accepted here; such heroes are dropped when the
// maps are built.
Status<JsonError> read_record(JsonReader& in, Hero& out) {
  return read_struct(in, kHeroShape, [&](size_t field) -> Status<JsonError> {
    switch (field) {
      case 0: return read_optional_i64(in, out.hero_id);
      case 1: return in.read_string(out.hero_name);
      default: return read_optional_string(in, out.display_name);
    }
  });
}

// Unlike Hero, the ID is read with read_u32 and not through the null-accepting helper; only
// display_name goes through read_optional_string.
Status<JsonError> read_record(JsonReader& in, Ability& out) {
  return read_struct(in, kAbilityShape, [&](size_t field) -> Status<JsonError> {
    switch (field) {
      case 0: out.ability_id = QUARN_TRY(in.read_u32()); return {};
      case 1: return in.read_string(out.ability_name);
      default: return read_optional_string(in, out.display_name);
    }
  });
}

// All four members are read with plain, non-null reads; the qualified pair has the same types as
// the plain pair.
Status<JsonError> read_record(JsonReader& in, Modifier& out) {
  return read_struct(in, kModifierShape, [&](size_t field) -> Status<JsonError> {
    switch (field) {
      case 0: out.modifier_id = QUARN_TRY(in.read_u32()); return {};
      case 1: return in.read_string(out.modifier_name);
      case 2: out.qualified_modifier_id = QUARN_TRY(in.read_u32()); return {};
      default: return in.read_string(out.qualified_modifier_name);
    }
  });
}

// definition is a nested object read with its own one-field shape. Its callback ignores the index
// because `_class` is the only field, and a null `_class` leaves class_name unset.
Status<JsonError> read_record(JsonReader& in, Misc& out) {
  return read_struct(in, kMiscShape, [&](size_t field) -> Status<JsonError> {
    switch (field) {
      case 0: out.misc_id = QUARN_TRY(in.read_u32()); return {};
      case 1: return in.read_string(out.misc_name);
      default:
        return read_struct(in, kMiscDefinitionShape, [&](size_t) {
          return read_optional_string(in, out.definition.class_name);
        });
    }
  });
}

// Appends each array element to `out` as a Record, without clearing it first. A value not starting
// with '[' is a type error naming a sequence. enter_container runs before bump consumes the
// bracket, and next_element(first) returning false ends the loop at the closing bracket, before
// leave_container.
template <class Record>
Status<JsonError> read_records(JsonReader& in, std::vector<Record>& out) {
  if (in.peek() != '[') return make_err(in.invalid_type("a sequence"));
  QUARN_TRY(in.enter_container());
  in.bump();
  for (bool first = true;; first = false) {
    if (!QUARN_TRY(in.next_element(first))) break;
    Record record;
    QUARN_TRY(read_record(in, record));
    out.push_back(std::move(record));
  }
  in.leave_container();
  return {};
}

// Wraps each failure in its own DataError: read failures as I/O, parse failures as JSON carrying
// the file path, and a catalog field naming another kind as a message. For example, asking for
// "heroes" from a file whose catalog is "misc" gives "expected heroes catalog, found misc"
// followed by the file note.
template <class Record>
DataResult<Catalog<Record>> read_catalog_kind(const std::filesystem::path& directory,
                                              std::string_view kind, PassInterrupt* interrupt) {
  const std::filesystem::path file = catalog_file(directory, kind);
  auto bytes = read_catalog_bytes(file, interrupt);
  if (!bytes.ok()) return make_err(DataError::io(std::move(bytes).error()));
  auto parsed = parse_name_catalog<Record>(as_text(bytes.value()), interrupt);
  if (!parsed.ok()) return make_err(DataError::json(std::move(parsed).error(), file));
  Catalog<Record> catalog = std::move(parsed).value();
  if (catalog.catalog != kind)
    return make_err(DataError::message("expected " + std::string(kind) + " catalog, found " +
                                       catalog.catalog + in_catalog_file(file)));
  return catalog;
}

// Two catalogs count as one snapshot when client_version and source_commit both match as strings;
// the catalog kind is not compared.
template <class A, class B>
bool same_snapshot(const Catalog<A>& a, const Catalog<B>& b) {
  return a.client_version == b.client_version && a.source_commit == b.source_commit;
}

}  // namespace

// Fills a default Catalog from the envelope's four fields, sending the records field to
// read_records for Record. expect_end afterwards makes trailing text an error, and on any error
// the partly filled catalog is dropped.
template <class Record>
JsonResult<Catalog<Record>> parse_name_catalog(std::string_view text, PassInterrupt* interrupt) {
  JsonReader in(text, interrupt);
  Catalog<Record> out;
  QUARN_TRY(read_struct(in, kCatalogShape, [&](size_t field) -> Status<JsonError> {
    switch (field) {
      case 0: return in.read_string(out.catalog);
      case 1: return in.read_string(out.client_version);
      case 2: return in.read_string(out.source_commit);
      default: return read_records(in, out.records);
    }
  }));
  QUARN_TRY(in.expect_end());
  return out;
}

// The template body lives only in this file, so these four instantiations are the only ones other
// files can link against.
template JsonResult<Catalog<Hero>> parse_name_catalog<Hero>(std::string_view, PassInterrupt*);
template JsonResult<Catalog<Ability>> parse_name_catalog<Ability>(std::string_view, PassInterrupt*);
template JsonResult<Catalog<Modifier>> parse_name_catalog<Modifier>(std::string_view,
                                                                    PassInterrupt*);
template JsonResult<Catalog<Misc>> parse_name_catalog<Misc>(std::string_view, PassInterrupt*);

// A conflict message lists the name already stored first and the rejected one second. For key 5
// holding "A", inserting "B" fails, while inserting "A" again succeeds and leaves the map
// unchanged.
template <class Key>
Status<DataError> insert_catalog_name(std::map<Key, std::string>& map, Key key, std::string name,
                                      const std::filesystem::path& file) {
  auto [it, inserted] = map.try_emplace(std::move(key), std::move(name));
  // try_emplace leaves the arguments untouched when the key exists.
  if (!inserted && it->second != name)
    return make_err(DataError::message("conflicting catalog names: " + it->second + " and " +
                                       name + in_catalog_file(file)));
  return {};
}

// Key types in use: int64_t for hero IDs, uint32_t for ability, modifier and breakable IDs, and
// std::string for ability names.
template Status<DataError> insert_catalog_name(std::map<int64_t, std::string>&, int64_t,
                                               std::string, const std::filesystem::path&);
template Status<DataError> insert_catalog_name(std::map<uint32_t, std::string>&, uint32_t,
                                               std::string, const std::filesystem::path&);
template Status<DataError> insert_catalog_name(std::map<std::string, std::string>&, std::string,
                                               std::string, const std::filesystem::path&);

// Files are read in the order heroes, abilities, modifiers, misc, and a failure stops before the
// next file is read. Every snapshot comparison is made against heroes.
DataResult<NameCatalogs> load_name_catalogs(const std::filesystem::path& directory,
                                            PassInterrupt* interrupt) {
  auto heroes = QUARN_TRY(read_catalog_kind<Hero>(directory, "heroes", interrupt));
  auto abilities = QUARN_TRY(read_catalog_kind<Ability>(directory, "abilities", interrupt));
  auto modifiers = QUARN_TRY(read_catalog_kind<Modifier>(directory, "modifiers", interrupt));
  auto misc = QUARN_TRY(read_catalog_kind<Misc>(directory, "misc", interrupt));
  if (!same_snapshot(heroes, abilities) || !same_snapshot(heroes, modifiers) ||
      !same_snapshot(heroes, misc)) {
    // Describes one catalog's version, commit and file path for the mismatch message.
    const auto snapshot = [&](const auto& catalog, std::string_view kind) {
      return snapshot_text(catalog.client_version, catalog.source_commit,
                           catalog_file(directory, kind));
    };
    // The message names the heroes snapshot and only the first mismatching one, taken in the order
    // abilities, modifiers, misc.
    return make_err(DataError::message(
        "name catalogs belong to different snapshots: " + snapshot(heroes, "heroes") + ", " +
        (!same_snapshot(heroes, abilities)   ? snapshot(abilities, "abilities")
         : !same_snapshot(heroes, modifiers) ? snapshot(modifiers, "modifiers")
                                             : snapshot(misc, "misc"))));
  }

  NameCatalogs maps;
  const std::filesystem::path heroes_file = catalog_file(directory, "heroes");
  // Records are moved from, since heroes is a local value. A hero without hero_id is skipped. A
  // non-empty display_name wins, so an empty or null one falls back to hero_name.
  for (Hero& hero : heroes.records) {
    if (!hero.hero_id) continue;
    std::string name = hero.display_name && !hero.display_name->empty()
                           ? std::move(*hero.display_name)
                           : std::move(hero.hero_name);
    QUARN_TRY(insert_catalog_name(maps.hero_name_map, *hero.hero_id, std::move(name), heroes_file));
  }
  const std::filesystem::path abilities_file = catalog_file(directory, "abilities");
  for (Ability& ability : abilities.records) {
    // The display map is keyed by ability_name, which the by-value key parameter copies here. This
    // insert must stay before the ability_name_map insert below, which moves ability_name out. An
    // empty or null display_name adds nothing to this map.
    if (ability.display_name && !ability.display_name->empty())
      QUARN_TRY(insert_catalog_name(maps.ability_display_name_map, ability.ability_name,
                                    std::move(*ability.display_name), abilities_file));
    QUARN_TRY(insert_catalog_name(maps.ability_name_map, ability.ability_id,
                                  std::move(ability.ability_name), abilities_file));
  }
  const std::filesystem::path modifiers_file = catalog_file(directory, "modifiers");
  // Plain and qualified IDs share modifier_name_map, so a qualified ID equal to another record's
  // plain ID must carry the same name or loading fails. A record whose two IDs are equal with the
  // same name is stored once.
  for (Modifier& modifier : modifiers.records) {
    QUARN_TRY(insert_catalog_name(maps.modifier_name_map, modifier.modifier_id,
                                  std::move(modifier.modifier_name), modifiers_file));
    QUARN_TRY(insert_catalog_name(maps.modifier_name_map, modifier.qualified_modifier_id,
                                  std::move(modifier.qualified_modifier_name), modifiers_file));
  }
  const std::filesystem::path misc_file = catalog_file(directory, "misc");
  for (Misc& item : misc.records) {
    // A missing class_name compares unequal to kBreakableClass, so such records are skipped.
    if (item.definition.class_name == kBreakableClass)
      QUARN_TRY(insert_catalog_name(maps.breakable_name_map, item.misc_id,
                                    std::move(item.misc_name), misc_file));
  }
  return maps;
}

}  // namespace quarn
