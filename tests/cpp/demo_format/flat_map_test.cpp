/*
 * Checks FlatMap and FlatSet against std::map and direct expectations. Random runs of inserts,
 * erases and lookups use a fixed seed. They run once with the default hash and once with a hash
 * that sends every key to five values, comparing full contents every 997 steps. Other tests pin
 * down insertion-order iteration, swap-with-last erasure, string-key lookup through string_view,
 * and copy and equality behaviour.
 */
#include "demo_format/flat_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {
namespace {

// Few distinct hashes: long probe runs that wrap around the index, so erasing has to shift
// entries back across the wrap.
struct CollidingHash {
  size_t operator()(uint32_t key) const { return key % 5; }
};

// After the sizes agree, checks both directions: every model key is found with its value, and
// every map key exists in the model.
template <class Map>
void expect_same(const Map& map, const std::map<uint32_t, int>& model) {
  ASSERT_EQ(map.size(), model.size());
  for (const auto& [key, value] : model) {
    const auto it = map.find(key);
    ASSERT_NE(it, map.end()) << key;
    EXPECT_EQ(it->second, value) << key;
  }
  for (const auto& [key, value] : map) EXPECT_EQ(model.count(key), 1u) << key;
}

template <class Map>
void run_random_operations_against_std_map(uint32_t key_range) {
  // Seed 7 makes every run repeat the same sequence of operations.
  std::mt19937 random(7);
  Map map;
  std::map<uint32_t, int> model;
  for (int step = 0; step < 20000; ++step) {
    const uint32_t key = random() % key_range;
    // Cases 0 and 1 make half the steps inserts or overwrites, so the map keeps growing while
    // erases still hit keys that are present.
    switch (random() % 4) {
      case 0:
      case 1:
        map[key] = step;
        model[key] = step;
        break;
      case 2:
        // Erasing by key must return the same count, 0 or 1, as std::map.
        EXPECT_EQ(map.erase(key), model.erase(key)) << "step " << step;
        break;
      case 3:
        EXPECT_EQ(map.contains(key), model.count(key) == 1) << "step " << step;
        break;
    }
    if (step % 997 == 0) expect_same(map, model);
  }
  expect_same(map, model);
  // Erasing through the returned iterator must reach every entry even though each erase moves the
  // last entry into the hole.
  for (auto it = map.begin(); it != map.end();) it = map.erase(it);
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.find(1), map.end());
}

TEST(FlatMap, RandomInsertsAndErasesAgreeWithStdMap) {
  run_random_operations_against_std_map<FlatMap<uint32_t, int>>(3000);
}

TEST(FlatMap, ErasingFromCollidingRunsWrappingTheIndexKeepsEveryKeyFindable) {
  // Only 40 keys over five hash values produce long colliding runs.
  run_random_operations_against_std_map<FlatMap<uint32_t, int, CollidingHash>>(40);
}

TEST(FlatMap, WalksInInsertionOrderAndEraseMovesTheLastEntryIntoTheHole) {
  FlatMap<uint32_t, char> map;
  for (uint32_t key : {40u, 3u, 17u, 1000u, 8u}) map.try_emplace(key, static_cast<char>('a' + key % 26));
  std::vector<uint32_t> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<uint32_t>{40, 3, 17, 1000, 8}));

  // Erasing 3 at position 1 moves the last entry, 8, into that slot, giving 40, 8, 17, 1000.
  map.erase(3);
  keys.clear();
  for (const auto& [key, value] : map) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<uint32_t>{40, 8, 17, 1000}));
  // The value moved with its key: 'a' + 8 % 26 is 'i'.
  EXPECT_EQ(map.at(8), 'i');
}

TEST(FlatMap, TextKeysAreFoundByStringViewWithoutBuildingAString) {
  FlatMap<std::string, int> map;
  map.try_emplace(std::string_view("CCitadelPlayerPawn"), 1);
  map.emplace("CWorld", 2);
  // An existing key is not replaced, and second reports that nothing was inserted.
  EXPECT_FALSE(map.try_emplace(std::string("CWorld"), 9).second);
  const std::string_view name = "CCitadelPlayerPawn";
  ASSERT_NE(map.find(name), map.end());
  EXPECT_EQ(map.find(name)->second, 1);
  EXPECT_EQ(map.at("CWorld"), 2);
  EXPECT_EQ(map.erase(std::string_view("CWorld")), 1u);
  EXPECT_FALSE(map.contains(std::string_view("CWorld")));

  FlatSet<std::string> names{"a", "b"};
  EXPECT_FALSE(names.insert(std::string_view("a")).second);
  EXPECT_TRUE(names.contains(std::string_view("b")));
}

TEST(FlatMap, CopiesAreIndependentAndCompareByContent) {
  FlatMap<std::vector<uint32_t>, int> original;
  original[{1, 2}] = 1;
  original[{2, 1}] = 2;
  FlatMap<std::vector<uint32_t>, int> copy = original;
  copy[{3}] = 3;
  EXPECT_EQ(original.size(), 2u);
  EXPECT_FALSE(original.contains({3}));
  copy.erase({3});
  // Erasing the added key makes the copy equal the untouched original again.
  EXPECT_TRUE(copy == original);

  FlatMap<std::vector<uint32_t>, int> reordered;
  reordered[{2, 1}] = 2;
  reordered[{1, 2}] = 1;
  // Equality compares keys and values regardless of insertion order.
  EXPECT_TRUE(reordered == original);
  reordered[{1, 2}] = 5;
  EXPECT_FALSE(reordered == original);
}

}  // namespace
}  // namespace quarn
