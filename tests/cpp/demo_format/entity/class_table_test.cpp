/*
 * Tests for `build_class_table`. It turns a list of `ClassInfo` into a table with a bit width for
 * class IDs, a vector indexed by class ID, and a name-to-ID map. It enforces a cap on the class
 * count and on the largest ID, and it rejects negative or duplicate IDs and duplicate names. Each
 * build gets its own generation token, and copies keep the token and share the name text. A last
 * test covers exact-name lookup in `SerializerRegistry`.
 */
#include "demo_format/entity/class_table.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

// Each ID gets the network name "C<id>" and the table name "T<id>", so names are unique whenever
// IDs are.
std::vector<ClassInfo> classes_with_ids(std::initializer_list<int32_t> ids) {
  std::vector<ClassInfo> classes;
  for (int32_t id : ids)
    classes.push_back({id, make_shared_text("C" + std::to_string(id)), "T" + std::to_string(id)});
  return classes;
}

// The class-count cap is 65536 and the largest accepted ID is 65535. ID 65535 builds, while 65536
// is refused.
constexpr uint64_t kMaxClasses = 0x10000;
constexpr uint64_t kMaxClassId = 0xFFFF;

TEST(ClassTable, IdBitsFollowTheLargestId) {
  struct Case {
    std::vector<ClassInfo> classes;
    uint64_t bits;
  };
  // The bit count is the width of the largest ID, with a minimum of 1. For example, 255 needs 8
  // bits and 256 needs 9, whatever the smaller IDs are.
  const Case cases[] = {
      {{}, 1},
      {classes_with_ids({0}), 1},
      {classes_with_ids({1}), 1},
      {classes_with_ids({0, 1, 2, 3}), 2},
      {classes_with_ids({255}), 8},
      {classes_with_ids({256, 3}), 9},
  };
  for (const Case& c : cases) {
    auto table = build_class_table(c.classes, kMaxClasses, kMaxClassId);
    ASSERT_TRUE(table.ok());
    EXPECT_EQ(table->class_id_bits, c.bits);
  }
}

TEST(ClassTable, IndexByIdCoversTheLargestIdWithGaps) {
  auto table = build_class_table(classes_with_ids({99, 4}), kMaxClasses, kMaxClassId);
  ASSERT_TRUE(table.ok());
  // The index vector has an entry for every ID up to the largest, which is 100 entries for ID 99.
  // Gaps such as 5, IDs past the end and negative IDs all give nullptr.
  EXPECT_EQ(table->class_index_by_id.size(), 100u);
  ASSERT_NE(table->find_class(99), nullptr);
  EXPECT_EQ(*table->find_class(99)->network_name, "C99");
  EXPECT_EQ(table->find_class(4)->table_name, "T4");
  EXPECT_EQ(table->find_class(5), nullptr);
  EXPECT_EQ(table->find_class(100), nullptr);
  EXPECT_EQ(table->find_class(-1), nullptr);
  EXPECT_EQ(table->class_id_by_name.at("C4"), 4);

  auto empty = build_class_table({}, kMaxClasses, kMaxClassId);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->class_index_by_id.empty());
  EXPECT_EQ(empty->find_class(0), nullptr);
}

TEST(ClassTable, RefusesBadClasses) {
  auto dup_name = classes_with_ids({1, 2});
  // Renaming the second class to C1 leaves the IDs distinct but duplicates a name.
  dup_name[1].network_name = make_shared_text("C1");
  struct Case {
    std::vector<ClassInfo> classes;
    uint64_t max_classes;
    const char* text;
  };
  const Case cases[] = {
      {classes_with_ids({-3}), kMaxClasses, "parse error: negative network class ID -3"},
      {classes_with_ids({65536}), kMaxClasses,
       "network class ID exceeds decode limit: 65536 > 65535"},
      {classes_with_ids({7, 3, 7}), kMaxClasses,
       "parse error: duplicate network class ID 7 at indices 0 and 2"},
      {dup_name, kMaxClasses, "parse error: duplicate network class name 'C1' for IDs 1 and 2"},
      {classes_with_ids({1, 2, 3}), 2, "network classes exceeds decode limit: 3 > 2"},
  };
  for (const Case& c : cases) {
    auto table = build_class_table(c.classes, c.max_classes, kMaxClassId);
    ASSERT_FALSE(table.ok());
    EXPECT_EQ(table.error().display(), c.text);
  }
  EXPECT_TRUE(build_class_table(classes_with_ids({65535}), kMaxClasses, kMaxClassId).ok());
}

TEST(ClassTable, EveryInstallHasAFreshToken) {
  auto a = build_class_table(classes_with_ids({1}), kMaxClasses, kMaxClassId);
  auto b = build_class_table(classes_with_ids({1}), kMaxClasses, kMaxClassId);
  ASSERT_TRUE(a.ok() && b.ok());
  // Two builds of identical input still get different tokens. Code that caches per table relies on
  // this to tell installs apart.
  EXPECT_NE(a->classes_generation, b->classes_generation);
  ClassTable copy = *a;
  EXPECT_EQ(copy.classes_generation, a->classes_generation);
  EXPECT_EQ(copy.classes[0].network_name, a->classes[0].network_name);  // shared, not copied
}

TEST(SerializerRegistry, FindsByExactName) {
  SerializerRegistry registry;
  EXPECT_EQ(find_serializer(registry, "CCitadelPlayerPawn"), nullptr);
  // The stored value is nullptr, yet the lookup below returns non-null, so `find_serializer`
  // reports whether the entry exists rather than the stored pointer.
  registry.emplace("CCitadelPlayerPawn", nullptr);
  EXPECT_NE(find_serializer(registry, "CCitadelPlayerPawn"), nullptr);
  EXPECT_EQ(find_serializer(registry, "CCitadelPlayerPaw"), nullptr);
  EXPECT_EQ(find_serializer(registry, "ccitadelplayerpawn"), nullptr);
}

}  // namespace
}  // namespace quarn
