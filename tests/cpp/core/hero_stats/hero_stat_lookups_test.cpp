/*
 * Covers the catalog lookups: resolving a modifier ID with an optional owner, and finding an
 * ability's record or its single nested entry. It also covers noting unresolved modifiers on the
 * context, pushing explained contributions, naming the stat behind a stat-viewer value and
 * matching auto-intrinsic paths. The shared lookup_catalog mixes unowned, owned and shared
 * modifier IDs, engine names without records and one value type. Each rule therefore appears as a
 * row of expected record keys or error texts.
 */
#include "core/hero_stats/catalog_lookups.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/hero_stats/hero_stat_error.h"
#include "hero_stat_fixtures.h"

namespace quarn {
namespace {

using testing::ContextHolder;
using testing::HeroStatCatalogBuilder;
using testing::HeroStatWorld;

// Modifier 100 has one unowned record, 200 two owned (5 then 9), 300 one unowned and one
// owned by 5, 400 one owned by 5; 500 and 501 are only engine names (501 with two names).
StatCatalog lookup_catalog() {
  // Modifier 401's only stat entry has a value but no stat name, and value type 7 names tech
  // power.
  return HeroStatCatalogBuilder()
      .ability(5, "ability_five", "{}")
      .ability(9, "ability_nine", "{}")
      .modifier("modifier_plain", "modifiers/plain", 100, std::nullopt, "{}",
                R"([{"stat":"MODIFIER_VALUE_TECH_POWER","value":3}])")
      .modifier("modifier_of_five", "abilities/ability_five/m_Mod", 200, 5, "{}")
      .modifier("modifier_of_nine", "abilities/ability_nine/m_Mod", 200, 9, "{}")
      .modifier("modifier_shared_free", "modifiers/shared", 300, std::nullopt, "{}")
      .modifier("modifier_shared_five", "abilities/ability_five/m_Shared", 300, 5, "{}")
      .modifier("modifier_two_stats", "modifiers/two", 400, 5, "{}",
                R"([{"stat":"bullet_resist"},{"stat":"spirit_resist"}])")
      .modifier("modifier_no_stat", "modifiers/none", 401, std::nullopt, "{}", R"([{"value":1}])")
      .engine_name(500, "modifier_citadel_engine")
      .engine_name(501, "one_name")
      .engine_name(501, "other_name")
      .value_type(7, "MODIFIER_VALUE_TECH_POWER")
      .build();
}

// Returns the record key on success and the error text otherwise, so both fit one expectation
// column.
std::string lookup(const StatCatalog& catalog, uint32_t id, std::optional<uint32_t> owner) {
  auto found = find_catalog_modifier(catalog, id, owner);
  return found.ok() ? found.value()->record_key : core_error_to_string(found.error());
}

// An ID with only an unowned record matches any owner. Several records need an owner that picks
// exactly one, and owner 0 counts as none. For 300, owner 5 matches both the unowned and the owned
// record and stays ambiguous, while owner 9 leaves only the unowned one. A single owned record
// resolves without an owner but not for another owner. An engine name without a record gives the
// no-stat-definition error only when that name is unique.
TEST(CatalogLookups, ModifierOwnershipAndAmbiguity) {
  const StatCatalog catalog = lookup_catalog();
  const struct {
    uint32_t id;
    std::optional<uint32_t> owner;
    const char* expected;
  } cases[] = {
      {100, std::nullopt, "modifier_plain"},
      {100, 7, "modifier_plain"},
      {200, std::nullopt, "ambiguous modifier ID 200; an owner is required"},
      {200, 5, "modifier_of_five"},
      {200, 9, "modifier_of_nine"},
      {200, 7, "modifier 200 has no matching owner"},
      {200, 0, "ambiguous modifier ID 200; an owner is required"},  // owner 0 is no owner
      {300, 5, "ambiguous modifier ID 300; an owner is required"},
      {300, 9, "modifier_shared_free"},
      {400, 9, "modifier 400 has no matching owner"},
      {400, std::nullopt, "modifier_two_stats"},
      {500, std::nullopt, "modifier ID 500 (modifier_citadel_engine) has no stat definition"},
      {501, std::nullopt, "unresolved modifier ID 501"},
      {502, std::nullopt, "unresolved modifier ID 502"},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup(catalog, c.id, c.owner), c.expected) << c.id;
  // Records are also found by ability ID, and an unknown ID gives null.
  EXPECT_EQ(find_catalog_record(catalog, 9)->record_key, "ability_nine");
  EXPECT_EQ(find_catalog_record(catalog, 10), nullptr);
}

TEST(CatalogLookups, UniqueEntryOfAnAbility) {
  // Ability 5 owns two nested modifier records, ability 9 one.
  const StatCatalog catalog = lookup_catalog();
  // Null stands for either no nested entry or more than one, as the unknown 77 and ability 5 show.
  EXPECT_EQ(find_catalog_entry(catalog, 5), nullptr);
  ASSERT_NE(find_catalog_entry(catalog, 9), nullptr);
  EXPECT_EQ(find_catalog_entry(catalog, 9)->record_key, "modifier_of_nine");
  EXPECT_EQ(find_catalog_entry(catalog, 77), nullptr);
}

TEST(ContributionRecords, UnresolvedModifiersAreNotedOncePerIdInIdOrder) {
  const StatCatalog catalog = lookup_catalog();
  HeroStatWorld world;
  ContextHolder holder(world, catalog, world.player(1, 2));
  PlayerStatContext& context = holder.context;
  // Each failure is kept in ignored_modifiers under its ID. A later failure for the same ID does
  // not replace the first text, and a later success does not remove it. The two large IDs return
  // null, yet the expected map holds no entry for them.
  EXPECT_EQ(resolve_modifier_record(context, 200, std::nullopt), nullptr);
  EXPECT_EQ(resolve_modifier_record(context, 200, 7), nullptr);  // a second failure text
  EXPECT_EQ(resolve_modifier_record(context, 502, std::nullopt), nullptr);
  EXPECT_EQ(resolve_modifier_record(context, 2693099904u, std::nullopt), nullptr);
  EXPECT_EQ(resolve_modifier_record(context, 1215616703u, std::nullopt), nullptr);
  EXPECT_EQ(resolve_modifier_record(context, 200, 5)->record_key, "modifier_of_five");
  const std::map<uint32_t, std::string> expected = {
      {200, "ambiguous modifier ID 200; an owner is required"},
      {502, "unresolved modifier ID 502"},
  };
  EXPECT_EQ(context.ignored_modifiers, expected);
}

TEST(ContributionRecords, PushedOnlyWhenExplainedAndNeverReordered) {
  const StatCatalog catalog = lookup_catalog();
  HeroStatWorld world;
  ContextHolder holder(world, catalog, world.player(1, 2), /*baseline=*/true);
  PlayerStatContext& context = holder.context;
  context.explain = false;
  push_contribution(context, "clip_size", "base", 10, "weapon", "abilities/w/m_iClipSize", std::nullopt);
  EXPECT_TRUE(holder.contributions.empty());

  // Pushes are kept as given and in call order: a duplicate stays, and a NaN value is stored
  // unchanged.
  context.explain = true;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  push_contribution(context, "clip_size", "flat", 3, "modifier:9", "p2", 44u);
  push_contribution(context, "clip_size", "base", nan, "weapon", "p1", std::nullopt);
  push_contribution(context, "clip_size", "flat", 3, "modifier:9", "p2", 44u);
  ASSERT_EQ(holder.contributions.size(), 3u);
  const StatContribution& first = holder.contributions[0];
  // The mode follows the holder's baseline flag, and the tick, steam ID and hero ID come from the
  // world the fixture built.
  EXPECT_EQ(first.mode, StatMode::Baseline);
  EXPECT_EQ(stat_mode_text(first.mode), "baseline");
  EXPECT_EQ(first.tick, 5000);
  EXPECT_EQ(first.steam_id, 76561198000000001ull);
  EXPECT_EQ(first.hero_id, 1);
  EXPECT_EQ(first.kind, "flat");
  EXPECT_EQ(first.source, "modifier:9");
  EXPECT_EQ(first.modifier_serial, 44u);
  EXPECT_TRUE(std::isnan(holder.contributions[1].value));
  EXPECT_EQ(holder.contributions[1].definition_path, "p1");
  EXPECT_EQ(holder.contributions[2].definition_path, "p2");
}

TEST(CatalogLookups, PermanentStatSource) {
  const StatCatalog catalog = lookup_catalog();
  HeroStatWorld world;
  ContextHolder holder(world, catalog, world.player(1, 2));
  PlayerStatContext& context = holder.context;
  const auto source = [&](std::optional<uint32_t> type, uint32_t modifier) {
    auto r = permanent_stat_source(context, StatViewerValue{type, 1.0, modifier});
    if (!r.ok()) return core_error_to_string(r.error());
    return r.value() ? *r.value() : std::string("<none>");
  };
  // A recorded type is looked up in the value-type table, and an unknown type is an error while
  // that table exists. Without a type the source modifier's stat decides, and two stats or an
  // unnamed stat entry is ambiguous. An unresolved modifier gives no source and is noted as
  // ignored.
  EXPECT_EQ(source(7, 0), "MODIFIER_VALUE_TECH_POWER");
  EXPECT_EQ(source(8, 0), "catalog has no modifier value type 8; refresh the matching quarn-data version");
  EXPECT_EQ(source(std::nullopt, 100), "MODIFIER_VALUE_TECH_POWER");
  EXPECT_EQ(source(std::nullopt, 400), "ambiguous permanent stat source 400");
  EXPECT_EQ(source(std::nullopt, 401), "ambiguous permanent stat source 401");
  EXPECT_EQ(source(std::nullopt, 502), "<none>");
  EXPECT_EQ(context.ignored_modifiers.at(502), "unresolved modifier ID 502");

  // Without a value-type table the source modifier decides even when a type is recorded.
  const StatCatalog untyped = HeroStatCatalogBuilder()
                                  .modifier("m", "modifiers/m", 100, std::nullopt, "{}",
                                            R"([{"stat":"bullet_resist"}])")
                                  .build();
  ContextHolder other(world, untyped, world.at(1));
  auto r = permanent_stat_source(other.context, StatViewerValue{8, 1.0, 100});
  EXPECT_EQ(r.value(), std::optional<std::string>("bullet_resist"));
}

// Accepts the prefix, then /m_AutoIntrinsicModifiers/, then one unsigned decimal index that fits
// 64 bits. A leading plus and leading zeros pass, while an empty index, a lone plus, a minus,
// trailing letters or 2^64 fail. The prefix must end exactly where its path segment does.
TEST(CatalogLookups, AutoIntrinsicModifierPaths) {
  const std::string p = "abilities/ability_five";
  const struct {
    std::string path;
    bool accepted;
  } cases[] = {
      {p + "/m_AutoIntrinsicModifiers/0", true},
      {p + "/m_AutoIntrinsicModifiers/+12", true},
      {p + "/m_AutoIntrinsicModifiers/007", true},
      {p + "/m_AutoIntrinsicModifiers/18446744073709551615", true},
      {p + "/m_AutoIntrinsicModifiers/", false},
      {p + "/m_AutoIntrinsicModifiers/+", false},
      {p + "/m_AutoIntrinsicModifiers/-1", false},
      {p + "/m_AutoIntrinsicModifiers/1a", false},
      {p + "/m_AutoIntrinsicModifiers/18446744073709551616", false},
      {p + "x/m_AutoIntrinsicModifiers/0", false},
      {"other/m_AutoIntrinsicModifiers/0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_auto_intrinsic_modifier_path(c.path, p), c.accepted) << c.path;
}

// The walk keeps its position between calls. Each find resumes after the previous match, skipping
// the non-string key and the other ability's path, and returns null once the keys run out.
TEST(CatalogLookups, AutoIntrinsicWalkResumesAfterEachFind) {
  CatalogRecord ability;
  ability.record_key = "ability_five";
  const std::vector<JsonValue> keys = {
      JsonValue::string("ability_five/m_AutoIntrinsicModifiers/0"), JsonValue::uint(3),
      JsonValue::string("ability_nine/m_AutoIntrinsicModifiers/0"),
      JsonValue::string("ability_five/m_AutoIntrinsicModifiers/1")};
  JsonWalk walk{keys};
  EXPECT_EQ(*find_auto_intrinsic_path(walk, ability), "ability_five/m_AutoIntrinsicModifiers/0");
  EXPECT_EQ(*find_auto_intrinsic_path(walk, ability), "ability_five/m_AutoIntrinsicModifiers/1");
  EXPECT_EQ(find_auto_intrinsic_path(walk, ability), nullptr);
}

// The result tells whether the key was already present. Keys differ by owner and path, so no owner
// and owner 3 each count once for path, and path2 is a new key.
TEST(CatalogLookups, SourceKeysCountOnce) {
  SourceKeySet set;
  EXPECT_FALSE(insert_source_key(set, std::nullopt, "path"));
  EXPECT_TRUE(insert_source_key(set, std::nullopt, "path"));
  EXPECT_FALSE(insert_source_key(set, 3u, "path"));
  EXPECT_TRUE(insert_source_key(set, 3u, "path"));
  EXPECT_FALSE(insert_source_key(set, 3u, "path2"));
}

}  // namespace
}  // namespace quarn
