/*
 * Tests the steps of state-mask decoding. field_path_by_name resolves a dotted name to the keys of
 * a fixed array's elements. read_field_words reads those keys of an entity as 32-bit words.
 * decode_state_mask turns the words of one of three masks into byte-sorted names plus unnamed bit
 * numbers. key_of packs expected keys the way the resolved paths must compare. Further tests check
 * that decoded results are shared through the keys' cache, and that missing serializers or fields
 * leave keys and masks absent.
 */
#include "core/players/state_masks.h"

#include <gtest/gtest.h>

#include <string>

#include "player_fixtures.h"

namespace quarn {
namespace {

using testing::fixed_array;
using testing::make_serializer;
using testing::node;
using testing::PlayerWorld;

// The top byte holds the component count minus one, and each component takes one byte from the
// lowest up, so at most seven components fit. For {1, 0, 2} the key is 0x0200000000020001.
FieldKey key_of(std::initializer_list<uint8_t> components) {
  FieldKey key = FieldKey{components.size() - 1} << 56;
  int i = 0;
  for (uint8_t c : components) key |= FieldKey{c} << (8 * i++);
  return key;
}

// Arrays of 4 and of 256 elements resolve to one key per element; a plain field, a non-array node,
// an array of 0 or of 257 elements, and an unknown name do not. `six` sits at six components, so
// its element keys have seven; `seven` would need eight and fails.
TEST(FieldPathByName, TableOfCases) {
  // Field 1 holds the arrays under two levels; field 2 nests five levels deep.
  const auto deep = node("a", {node("b", {node("c", {node("d", {node("e", {fixed_array("six", 2),
                                                                           node("f", {fixed_array("seven", 2)})})})})})});
  const auto s = make_serializer(
      "S", {node("plain"), node("outer", {fixed_array("four", 4), fixed_array("none", 0),
                                          fixed_array("big", 257), fixed_array("max", 256)}),
            deep});
  struct Case {
    const char* name;
    std::optional<std::vector<FieldKey>> expected;
  };
  std::vector<FieldKey> max_keys;
  // outer.max is field 1, child 3, with element indices 0 through 255.
  for (int i = 0; i < 256; ++i) max_keys.push_back(key_of({1, 3, static_cast<uint8_t>(i)}));
  const Case cases[] = {
      {"outer.four", std::vector<FieldKey>{key_of({1, 0, 0}), key_of({1, 0, 1}),
                                          key_of({1, 0, 2}), key_of({1, 0, 3})}},
      {"outer.max", max_keys},
      {"plain", std::nullopt},
      {"outer", std::nullopt},
      {"outer.none", std::nullopt},
      {"outer.big", std::nullopt},
      {"missing", std::nullopt},
      {"a.b.c.d.e.six", std::vector<FieldKey>{key_of({2, 0, 0, 0, 0, 0, 0}),
                                             key_of({2, 0, 0, 0, 0, 0, 1})}},
      {"a.b.c.d.e.f.seven", std::nullopt},  // already 7 components deep
  };
  for (const Case& c : cases) EXPECT_EQ(field_path_by_name(*s, c.name), c.expected) << c.name;
}

// Any integer type from 0 to 2^32-1 is read as a word. Negative values, values of 2^32 or more,
// floats and missing keys make the whole read fail.
TEST(ReadFieldWords, TableOfCases) {
  const std::vector<FieldKey> keys = {key_of({0, 0}), key_of({0, 1})};
  struct Case {
    const char* name;
    std::vector<FieldValue> values;  // for keys 0, 1; fewer values leave keys missing
    std::optional<std::vector<uint32_t>> expected;
  };
  const Case cases[] = {
      {"every integer kind", {int32_t{1}, uint64_t{4294967295u}},
       std::vector<uint32_t>{1, 4294967295u}},
      {"I64 and U32", {int64_t{7}, uint32_t{8}}, std::vector<uint32_t>{7, 8}},
      {"I32 -1", {int32_t{-1}, uint32_t{0}}, std::nullopt},
      {"I64 -5", {uint32_t{0}, int64_t{-5}}, std::nullopt},
      {"U64 2^32", {uint32_t{0}, uint64_t{4294967296ull}}, std::nullopt},
      {"I64 2^32", {uint32_t{0}, int64_t{4294967296ll}}, std::nullopt},
      {"a float", {uint32_t{0}, 1.0f}, std::nullopt},
      {"a missing word", {uint32_t{0}}, std::nullopt},
      {"no values", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    Entity e;
    for (size_t i = 0; i < c.values.size(); ++i) e.fields[keys[i]] = c.values[i];
    // Prefilled with 99, so a success must replace the contents rather than append to them.
    std::vector<uint32_t> words = {99};
    const bool ok = read_field_words(keys, e, words);
    EXPECT_EQ(ok, c.expected.has_value()) << c.name;
    if (ok && c.expected) {
      EXPECT_EQ(words, *c.expected) << c.name;
    }
  }
  Entity empty;
  std::vector<uint32_t> words = {99};
  // With no keys the read succeeds and leaves the words empty.
  EXPECT_TRUE(read_field_words({}, empty, words));
  EXPECT_TRUE(words.empty());
}

std::string text(const DecodedStates& d) {
  std::string out;
  for (const auto& n : d.names) out += *n + ",";
  out += "|";
  for (uint32_t u : d.unknown) out += std::to_string(u) + ",";
  return out;
}

ModifierStateNames names(std::initializer_list<std::pair<uint32_t, const char*>> items) {
  ModifierStateNames out;
  for (const auto& [n, s] : items) out.emplace(n, std::make_shared<const std::string>(s));
  return out;
}

TEST(DecodeStateMask, NamesSortedByBytesAndUnnamedNumbers) {
  // Two words per mask, so mask bits run from 0 to 63, bit b of word w being state 32*w+b.
  PlayerWorld w;  // two words per mask
  const ModifierStateNames state_names =
      names({{33, "STUNNED"}, {1, "SILENCED"}, {2, "SILENCED_X"}, {3, "SILENCEDA"},
             {4, "SILENCED9"}, {5, "S"}});
  PlayerStateKeys keys = resolve_player_state_keys(w.state, state_names);
  Entity& p = w.pawn(4);
  struct Case {
    uint32_t word0, word1;
    const char* expected;
  };
  const Case cases[] = {
      {0, 0, "|"},
      {1, 2, "STUNNED,|0,"},  // bits 0 and 33, only 33 named
      {0b111110, 0, "S,SILENCED,SILENCED9,SILENCEDA,SILENCED_X,|"},
      {0x80000000u, 0x80000000u, "|31,63,"},
  };
  // Each case runs on all three masks, which must decode alike.
  for (size_t mask = 0; mask < 3; ++mask) {
    for (const Case& c : cases) {
      const auto& elements = *keys.mask_elements[mask];
      p.fields[elements[0]] = c.word0;
      p.fields[elements[1]] = c.word1;
      const auto decoded = decode_state_mask(keys, mask, &p);
      ASSERT_TRUE(decoded);
      EXPECT_EQ(text(*decoded), c.expected) << mask << " " << c.word0 << " " << c.word1;
    }
  }
}

// The same word list [1, 0] gives the same shared result across pawns and masks, even when the
// words come from int64 and uint64 fields. Names point to the catalog's own strings, and the cache
// holds one entry.
TEST(DecodeStateMask, SharedPerDistinctWordList) {
  PlayerWorld w;
  const ModifierStateNames state_names = names({{0, "A"}});
  PlayerStateKeys keys = resolve_player_state_keys(w.state, state_names);
  Entity& a = w.pawn(4);
  Entity& b = w.pawn(5);
  const auto& enabled = *keys.mask_elements[1];
  const auto& disabled = *keys.mask_elements[2];
  for (Entity* e : {&a, &b}) {
    e->fields[enabled[0]] = uint32_t{1};
    e->fields[enabled[1]] = uint32_t{0};
  }
  b.fields[disabled[0]] = int64_t{1};
  b.fields[disabled[1]] = uint64_t{0};
  const auto first = decode_state_mask(keys, 1, &a);
  const auto second = decode_state_mask(keys, 1, &b);
  const auto third = decode_state_mask(keys, 2, &b);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(first.get(), third.get());
  EXPECT_EQ(first->names[0].get(), state_names.at(0).get());
  EXPECT_EQ(keys.decoded_cache.size(), 1u);
}

// A null entity, no words, one word of two, or a negative word each give no decoded states.
TEST(DecodeStateMask, AbsentCases) {
  PlayerWorld w;
  const ModifierStateNames state_names;
  PlayerStateKeys keys = resolve_player_state_keys(w.state, state_names);
  Entity& p = w.pawn(4);
  EXPECT_FALSE(decode_state_mask(keys, 0, nullptr));
  EXPECT_FALSE(decode_state_mask(keys, 0, &p));  // no words
  const auto& predicted = *keys.mask_elements[0];
  p.fields[predicted[0]] = uint32_t{0};
  EXPECT_FALSE(decode_state_mask(keys, 0, &p));  // one word of two
  p.fields[predicted[1]] = int32_t{-1};
  EXPECT_FALSE(decode_state_mask(keys, 0, &p));

  // A pawn serializer without the modifier properties resolves no masks.
  w.install(make_serializer("CCitadelPlayerPawn", {node("m_iHealth")}));
  PlayerStateKeys bare = resolve_player_state_keys(w.state, state_names);
  EXPECT_FALSE(bare.mask_elements[0] || bare.mask_elements[1] || bare.mask_elements[2]);
  EXPECT_TRUE(bare.hero_id && bare.steam_id && bare.hero_pawn && bare.pawn);
  EXPECT_FALSE(decode_state_mask(bare, 1, &p));

  // With no serializers at all, nothing resolves.
  w.state.serializers.clear();
  PlayerStateKeys none = resolve_player_state_keys(w.state, state_names);
  EXPECT_FALSE(none.hero_id || none.steam_id || none.hero_pawn || none.pawn);
  EXPECT_FALSE(none.mask_elements[0]);
}

}  // namespace
}  // namespace quarn
