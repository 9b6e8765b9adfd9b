// Every reader of a catalog file's text: the name catalogs' four record types, the stat
// catalog's file model (alone, and built into a stat catalog beside three empty files of the
// same snapshot), the modifier value types and the modifier state names.
#include <string>

#include "core/catalog/modifier_state_names.h"
#include "core/catalog/modifier_value_types.h"
#include "core/catalog/name_catalogs.h"
#include "core/catalog/stat_catalog_load.h"
#include "fuzz_targets.h"

namespace quarn::fuzz {

namespace {

template <class Record>
void name_catalog(std::string_view text) {
  (void)parse_name_catalog<Record>(text);
}

// The file as one of the four, the other three empty but of its snapshot.
template <size_t Kind>
void stat_catalog(std::string_view text) {
  static constexpr const char* kKinds[] = {"heroes", "abilities", "modifiers", "misc"};
  auto parsed = parse_catalog_file(text);
  if (!parsed.ok()) return;
  CatalogFile files[4];
  for (size_t i = 0; i < 4; ++i) {
    files[i].catalog = kKinds[i];
    files[i].client_version = parsed->client_version;
    files[i].source_commit = parsed->source_commit;
  }
  files[Kind] = std::move(parsed).value();
  auto catalog = build_stat_catalog(std::move(files[0]), std::move(files[1]), std::move(files[2]),
                                    std::move(files[3]));
  if (!catalog.ok()) (void)catalog.error().display();
}

constexpr void (*kReaders[])(std::string_view) = {
    &name_catalog<Hero>,
    &name_catalog<Ability>,
    &name_catalog<Modifier>,
    &name_catalog<Misc>,
    &stat_catalog<0>,
    &stat_catalog<1>,
    &stat_catalog<2>,
    &stat_catalog<3>,
    [](std::string_view text) {
      auto types = parse_modifier_value_types(text);
      if (!types.ok()) (void)data_error_display(types.error());
    },
    [](std::string_view text) {
      auto names = parse_modifier_state_names(text);
      if (!names.ok()) (void)query_error_display(names.error());
    },
};

}  // namespace

void run_catalog_input(std::span<const uint8_t> data) {
  if (data.empty()) return;
  const std::string_view text(reinterpret_cast<const char*>(data.data()) + 1, data.size() - 1);
  kReaders[data[0] % std::size(kReaders)](text);
}

}  // namespace quarn::fuzz
