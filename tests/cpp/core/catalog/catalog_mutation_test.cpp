// Random edits of the minimal catalog's texts must give each parser a result or an error,
// never a crash (run under the sanitizers by the test script).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "catalog_fixture.h"
#include "core/catalog/modifier_state_names.h"
#include "core/catalog/modifier_value_types.h"
#include "core/catalog/name_catalogs.h"
#include "core/catalog/stat_catalog.h"

namespace quarn {
namespace {

std::string mutate(std::string text, std::mt19937& rng) {
  static const char kBytes[] = "{}[]\",:0-1e.\\u nulltrue\xff\xc3";
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < edits && !text.empty(); ++i) {
    const size_t at = rng() % text.size();
    switch (rng() % 4) {
      case 0: text[at] = kBytes[rng() % (sizeof kBytes - 1)]; break;
      case 1: text.erase(at, 1 + rng() % 8); break;
      case 2: text.insert(at, 1, kBytes[rng() % (sizeof kBytes - 1)]); break;
      default: text.resize(at); break;
    }
  }
  return text;
}

TEST(CatalogMutation, EveryParserSurvivesEditedFiles) {
  std::mt19937 rng(20261214);
  const auto files = testing::minimal_catalog_files();
  size_t accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    for (const auto& [kind, text] : files) {
      const std::string edited = mutate(text, rng);
      accepted += parse_catalog_file(edited).ok();
      accepted += parse_name_catalog<Hero>(edited).ok();
      accepted += parse_name_catalog<Ability>(edited).ok();
      accepted += parse_name_catalog<Modifier>(edited).ok();
      accepted += parse_name_catalog<Misc>(edited).ok();
      accepted += parse_modifier_value_types(edited).ok();
      accepted += parse_modifier_state_names(edited).ok();
    }
  }
  EXPECT_GT(accepted, 0u);  // some edits (inside names) keep a file valid
}

}  // namespace
}  // namespace quarn
