/*
 * Tests resolving dotted field names to keys against a small serializer tree, and the typed
 * getters that read a FieldStateMap by key. key_of builds keys in the same layout as field_key:
 * the last component's index in the top byte and component i in byte i. The table tests drive
 * FieldStateMap through growth, erase, clear and reset, and through maps laid over a shared const
 * baseline. They also check the release of strings and float lists. Each result is compared
 * against a plain map written the same way.
 */
#include "demo_format/entity/field_state.h"

#include <gtest/gtest.h>

#include <functional>

#include "demo_format/entity/serializer.h"

namespace quarn {
namespace {

std::shared_ptr<SerializerField> field(std::string name) {
  auto f = std::make_shared<SerializerField>();
  f->var_name = std::move(name);
  return f;
}

std::shared_ptr<Serializer> serializer(std::string name,
                                       std::vector<std::shared_ptr<SerializerField>> fields) {
  auto s = std::make_shared<Serializer>();
  s->name = std::move(name);
  for (auto& f : fields) s->fields.push_back(f);
  return s;
}

FieldKey key_of(std::initializer_list<uint8_t> components) {
  // For {4, 7, 1}, the top byte is 2 and bytes 0 to 2 hold 4, 7 and 1. The list needs at least one
  // component.
  FieldKey key = (components.size() - 1) << 56;
  size_t i = 0;
  for (uint8_t c : components) key |= FieldKey{c} << (8 * i++);
  return key;
}

// Top: [0] a (fixed array of 2), [1] p (pointer to Inner), [2] v (vector of int),
// [3] h (plain), [4] s (vector of Inner), [5] c with send node "a.b".
struct Tree {
  // Shared by p and by the element of s, so both reach x and y at component indices 0 and 1.
  std::shared_ptr<Serializer> inner = serializer("Inner", {field("x"), field("y")});
  std::shared_ptr<Serializer> top;

  Tree() {
    auto a = field("a");
    a->special = FieldSpecial::fixed_array(2);
    // The element copies a before a gets its child, so it is named a and has no child. Both
    // entries of the array serializer are this one field.
    auto a_element = std::make_shared<SerializerField>(*a);
    a->child = serializer("", {a_element, a_element});

    auto p = field("p");
    p->special = FieldSpecial::pointer_field();
    p->child = inner;

    auto v = field("v");
    v->special = FieldSpecial::dynamic_array(FieldDecoder(FieldDecoderKind::I64));
    // The child serializer holds the single element field, which any numeric index reaches.
    v->child = serializer("", {field("")});

    auto s = field("s");
    s->special = FieldSpecial::dynamic_serializer_array();
    auto s_element = field("");
    s_element->child = inner;
    s->child = serializer("", {s_element});

    auto c = field("c");
    // c is found by its send node prefixed to its name, as a.b.c, and not by c alone.
    c->send_node = "a.b";
    top = serializer("Top", {a, p, v, field("h"), s, c});
  }
};

TEST(FieldKeys, ResolveNames) {
  const Tree tree;
  // Numeric parts must be plain decimals, with an optional leading +, that fit in a byte. 256 and
  // above are rejected rather than wrapped. a.a matches the array's element by its name at index
  // 0.
  const std::pair<const char*, std::optional<FieldKey>> cases[] = {
      {"h", key_of({3})},
      {"h.x", std::nullopt},
      {"p.y", key_of({1, 1})},
      {"v.7", key_of({2, 7})},
      {"v.+7", key_of({2, 7})},
      {"v.255", key_of({2, 255})},
      {"v.256", std::nullopt},  // not element 0
      {"v.300", std::nullopt},  // not element 44
      {"v.65535", std::nullopt},
      {"s.256.y", std::nullopt},
      {"v.-7", std::nullopt},
      {"v.", std::nullopt},
      {"v.+", std::nullopt},
      {"v.7a", std::nullopt},
      {"s.7.y", key_of({4, 7, 1})},
      {"a.3", std::nullopt},
      {"a.a", key_of({0, 0})},
      {"a.b.c", key_of({5})},
      {"c", std::nullopt},
      {"nothing", std::nullopt},
      {"", std::nullopt},
      {"a.a.a.a.a.a.a.a", std::nullopt},
  };
  for (const auto& [name, key] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(resolve_field_key(*tree.top, name), key);
  }
  // The top byte holds the depth minus one: 0 for h and 1 for v.7.
  EXPECT_EQ(*resolve_field_key(*tree.top, "h") >> 56, 0u);
  EXPECT_EQ(*resolve_field_key(*tree.top, "v.7") >> 56, 1u);
}

TEST(FieldKeys, PathKeyMatchesNameKey) {
  // Builds [4,7,1] by pushes, the same path that s.7.y names.
  FieldPath path = FieldPath::start();
  path.set_component(0, 4);
  ASSERT_TRUE(push_component(path, 7).ok());
  ASSERT_TRUE(push_component(path, 1).ok());
  const Tree tree;
  EXPECT_EQ(field_key(path), resolve_field_key(*tree.top, "s.7.y"));
}

TEST(FieldGetters, ConversionsByKind) {
  FieldStateMap fields;
  fields[1] = FieldValue(int32_t{-1});
  fields[2] = FieldValue(uint32_t{4294967295u});
  fields[3] = FieldValue(uint64_t{1} << 63);
  fields[4] = FieldValue((int64_t{1} << 32) + 5);
  fields[5] = FieldValue(uint64_t{1});
  fields[6] = FieldValue(2.5f);
  fields[7] = FieldValue(true);
  fields[8] = FieldValue(QAngle{1.0f, 2.0f, 3.0f});

  EXPECT_EQ(field_i64(fields, 1), -1);
  // uint32 max widens to 4294967295, not -1. uint64 2^63 reinterprets to INT64_MIN.
  EXPECT_EQ(field_i64(fields, 2), 4294967295);
  EXPECT_EQ(field_i64(fields, 3), INT64_MIN);
  // field_u32 keeps the low 32 bits: 2^32 + 5 gives 5, and int32 -1 gives 4294967295.
  EXPECT_EQ(field_u32(fields, 4), 5u);
  EXPECT_EQ(field_u32(fields, 1), 4294967295u);
  // field_f32 does not convert integers, so an int32 gives 0.
  EXPECT_EQ(field_f32(fields, 1), 0.0f);
  EXPECT_EQ(field_f32(fields, 6), 2.5f);
  // Only a stored bool counts as true, so uint64 1 gives false.
  EXPECT_FALSE(field_bool(fields, 5));
  EXPECT_TRUE(field_bool(fields, 7));
  EXPECT_EQ(field_qangle(fields, 8), (QAngle{1.0f, 2.0f, 3.0f}));
  // Optional getters give nullopt both for a value of another kind and for an absent key.
  EXPECT_EQ(field_opt_i64(fields, 6), std::nullopt);
  EXPECT_EQ(field_opt_u32(fields, 99), std::nullopt);

  // An unset optional key and a key missing from the map both give the zero or empty default.
  for (std::optional<FieldKey> missing : {std::optional<FieldKey>(), std::optional<FieldKey>(99)}) {
    EXPECT_EQ(field_i64(fields, missing), 0);
    EXPECT_EQ(field_opt_i64(fields, missing), std::nullopt);
    EXPECT_EQ(field_u32(fields, missing), 0u);
    EXPECT_EQ(field_f32(fields, missing), 0.0f);
    EXPECT_FALSE(field_bool(fields, missing));
    EXPECT_EQ(field_qangle(fields, missing), QAngle{});
    EXPECT_EQ(field_value(fields, missing), nullptr);
  }
  EXPECT_EQ(field_value(FieldStateMap{}, 1), nullptr);
}

TEST(FieldGetters, ByNameAndWorldPosition) {
  const Tree tree;
  FieldStateMap fields;
  fields[key_of({1, 0})] = FieldValue(int32_t{32});   // p.x: the x cell
  fields[key_of({1, 1})] = FieldValue(0.5f);          // p.y: the x offset
  ASSERT_NE(field_value(fields, resolve_field_key(*tree.top, "p.x")), nullptr);
  EXPECT_EQ(field_value(fields, resolve_field_key(*tree.top, "p.z")), nullptr);

  WorldPositionKeys keys;
  keys.cell_x = resolve_field_key(*tree.top, "p.x");
  keys.offset_x = resolve_field_key(*tree.top, "p.y");
  // offset_y reuses p.y, so the same 0.5 lands on both x and y.
  keys.offset_y = resolve_field_key(*tree.top, "p.y");
  // Cell x 32 with offset 0.5 gives x = 0.5. With no cell key, y comes out as -16384 plus its
  // offset, and z, which has neither key, is -16384.
  const Vector3 position = entity_world_position(fields, keys);
  EXPECT_EQ(position.x, 0.5f);
  EXPECT_EQ(position.y, -16384.0f + 0.5f);
  EXPECT_EQ(position.z, -16384.0f);
}

TEST(FieldGetters, MapCopiesAreIndependent) {
  FieldStateMap fields;
  fields[1] = FieldValue(std::string("abc"));
  // The copy owns its values, so overwriting the original leaves the copy's string in place.
  FieldStateMap copy = fields;
  fields[1] = FieldValue(int64_t{3});
  EXPECT_EQ(std::get<std::string>(*field_value(copy, 1)), "abc");
}

}  // namespace
}  // namespace quarn

namespace quarn {
namespace {

TEST(FieldStateMapTable, InsertFindEraseAcrossGrowth) {
  FieldStateMap fields;
  EXPECT_EQ(fields.find(5), fields.end());
  // Keys i * 0x0101 are 3000 distinct values, enough to force the table to grow.
  for (uint64_t i = 0; i < 3000; ++i) fields.insert_or_assign(i * 0x0101, FieldValue(i));
  EXPECT_EQ(fields.size(), 3000u);
  for (uint64_t i = 0; i < 3000; ++i) {
    ASSERT_TRUE(fields.contains(i * 0x0101));
    EXPECT_EQ(std::get<uint64_t>(fields.find(i * 0x0101)->second), i);
  }
  fields.insert_or_assign(0x0101, FieldValue(true));  // replaces, keeps the position
  EXPECT_EQ(fields.size(), 3000u);
  // Iteration follows insertion order. Key 0x0101 was inserted second, so it stays at begin() + 1
  // after its value is replaced.
  EXPECT_EQ((fields.begin() + 1)->first, 0x0101u);
  EXPECT_TRUE(std::get<bool>(fields.find(0x0101)->second));

  // erase returns how many entries it removed: 1, then 0 for a key already gone. The neighbours
  // must stay findable afterwards.
  EXPECT_EQ(fields.erase(0x0101), 1u);
  EXPECT_EQ(fields.erase(0x0101), 0u);
  EXPECT_FALSE(fields.contains(0x0101));
  EXPECT_EQ(std::get<uint64_t>(fields.find(2 * 0x0101)->second), 2u);
  EXPECT_EQ(fields.size(), 2999u);

  fields.clear();
  EXPECT_TRUE(fields.empty());
  EXPECT_FALSE(fields.contains(0));
  fields[7] = FieldValue(1.5f);
  EXPECT_EQ(field_f32(fields, 7), 1.5f);

  FieldStateMap reserved;
  reserved.reserve(size_t{1} << 40);  // a count from the file is only a capped hint
  reserved.insert_or_assign(1, FieldValue(int32_t{1}));
  EXPECT_EQ(field_i64(reserved, 1), 1);
}

}  // namespace
}  // namespace quarn

namespace quarn {
namespace {

// Lists the entries in iteration order, so equal results mean equal contents in equal order.
std::vector<std::pair<FieldKey, FieldValue>> entries_of(const FieldStateMap& fields) {
  return {fields.begin(), fields.end()};
}

// A map over a shared baseline reads, counts and iterates exactly like a copy of the baseline
// written over the same way, and never changes the shared map.
TEST(FieldStateMapTable, OverSharedBaselineActsLikeACopy) {
  FieldStateMap baseline;
  for (uint64_t i = 0; i < 40; ++i) baseline.insert_or_assign(i * 3, FieldValue(i));
  // The baseline is held as a shared const map, which is how a map laid over it receives it.
  const auto shared = std::make_shared<const FieldStateMap>(baseline);

  // over reads through to shared and keeps its own writes apart from it.
  FieldStateMap over(shared);
  FieldStateMap copy = baseline;
  const std::pair<FieldKey, FieldValue> writes[] = {
      {3, FieldValue(std::string("a"))},  // over a shared key
      {100, FieldValue(1.5f)},            // a new key
      {3, FieldValue(int32_t{-2})},       // the same shared key again
      {0, FieldValue(true)},
      {101, FieldValue(Vector3{1.0f, 2.0f, 3.0f})},
      {100, FieldValue(2.5f)},  // the new key again
  };
  for (const auto& [key, value] : writes) {
    over.insert_or_assign(key, FieldValue(value));
    copy.insert_or_assign(key, FieldValue(value));
    // Checked after every write, so size and order agree at each step, not only at the end.
    ASSERT_EQ(over.size(), copy.size());
    ASSERT_EQ(entries_of(over), entries_of(copy));
  }
  // 0, 3 and 6 are baseline keys, with 0 and 3 overwritten. 100 is new, and 7 is in neither map.
  for (FieldKey key : {FieldKey{0}, FieldKey{3}, FieldKey{6}, FieldKey{100}, FieldKey{7}}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(over.contains(key), copy.contains(key));
    const FieldValue* a = field_value(over, key);
    const FieldValue* b = field_value(copy, key);
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (a) {
      EXPECT_EQ(*a, *b);
    }
    const auto found = std::as_const(over).find(key);
    ASSERT_EQ(found == std::as_const(over).end(), !b);
    if (b) {
      EXPECT_EQ(found->second, *b);
    }
  }
  // Writes through over never reach the shared baseline.
  EXPECT_EQ(entries_of(*shared), entries_of(baseline));

  FieldStateMap owned = over;  // mutable access copies the shared values in
  owned[6] = FieldValue(int64_t{9});
  copy[6] = FieldValue(int64_t{9});
  EXPECT_EQ(entries_of(owned), entries_of(copy));
  // 9 = 3 * 3 is a baseline key. Erasing it from owned leaves over and shared as they were.
  EXPECT_EQ(owned.erase(9), 1u);
  EXPECT_EQ(owned.size(), copy.size() - 1);
  // over still reads 2 at key 6, the baseline's value for i = 2, not the 9 written to owned.
  EXPECT_EQ(std::get<uint64_t>(*field_value(over, 6)), 2u);
  EXPECT_EQ(entries_of(*shared), entries_of(baseline));

  // An empty base gives an empty map.
  EXPECT_EQ(FieldStateMap(std::make_shared<const FieldStateMap>()).size(), 0u);
  FieldStateMap nested(std::make_shared<const FieldStateMap>(over));  // over a map that lies over another
  EXPECT_EQ(entries_of(nested), entries_of(over));
  // Clearing hides the base's entries too, including key 0.
  nested.clear();
  EXPECT_TRUE(nested.empty());
  EXPECT_EQ(field_value(nested, 0), nullptr);
}

// A cleared or reset map keeps its storage for the next entity and reads like a new map.
TEST(FieldStateMapTable, ResetReadsLikeANewMap) {
  FieldStateMap baseline;
  for (uint64_t i = 0; i < 10; ++i) baseline.insert_or_assign(i * 5, FieldValue(i));
  const auto shared = std::make_shared<const FieldStateMap>(baseline);
  FieldStateMap nested_base(shared);
  nested_base.insert_or_assign(77, FieldValue(std::string("n")));
  const auto nested = std::make_shared<const FieldStateMap>(nested_base);

  const std::shared_ptr<const FieldStateMap> bases[] = {
      nullptr, std::make_shared<const FieldStateMap>(), shared, nested};
  // Each base is tried in turn: none, an empty one, shared, and a map over shared with one extra
  // key.
  for (const auto& base : bases) {
    SCOPED_TRACE(base ? base->size() : 999);
    // reused starts over shared and is filled with 300 long strings, so reset must drop both its
    // own entries and its old base.
    FieldStateMap reused(shared);
    for (uint64_t i = 0; i < 300; ++i)
      reused.insert_or_assign(i * 7 + 1, FieldValue(std::string(20, 'x')));
    reused.reset(base);
    FieldStateMap fresh(base);
    EXPECT_EQ(reused.size(), fresh.size());
    EXPECT_EQ(entries_of(reused), entries_of(fresh));
    // 8 = 1 * 7 + 1 was written before the reset and is in no base, so it must be gone.
    EXPECT_FALSE(reused.contains(8));
    for (FieldStateMap* map : {&reused, &fresh}) {
      // Key 5 is in shared, so on bases built from shared this write overwrites a base value. On
      // the others it adds a new key.
      map->insert_or_assign(5, FieldValue(int32_t{-1}));
      map->insert_or_assign(8, FieldValue(2.0f));
    }
    EXPECT_EQ(entries_of(reused), entries_of(fresh));
    reused.clear();
    EXPECT_TRUE(reused.empty());
    EXPECT_FALSE(reused.contains(5));
  }
  // No reset or write ever reached the shared baseline.
  EXPECT_EQ(entries_of(*shared), entries_of(baseline));
}

// Maps skip visiting plain values when they clear, so every way of storing a string or a float
// list must be seen; the sanitizer build reports what is missed as a leak.
TEST(FieldStateMapTable, TextsAndListsSurviveGrowthAndAreReleased) {
  const std::string text(40, 't');  // too long to be stored inside the string
  const std::vector<float> list(12, 0.5f);
  // Each entry is one way of putting a heap value at key 1: a direct insert, an insert over a
  // plain value, operator[], or an iterator from find or begin.
  const std::function<void(FieldStateMap&)> stores[] = {
      [&](FieldStateMap& m) { m.insert_or_assign(1, std::string(text)); },
      [&](FieldStateMap& m) { m.insert_or_assign(1, FieldValue(list)); },
      [&](FieldStateMap& m) {
        m.insert_or_assign(1, int32_t{3});
        m.insert_or_assign(1, std::vector<float>(list));  // replaces a plain value
      },
      [&](FieldStateMap& m) {
        m.insert_or_assign(1, 1.0f);
        m.insert_or_assign(1, FieldValue(text));
      },
      [&](FieldStateMap& m) { m[1] = FieldValue(text); },
      [&](FieldStateMap& m) {
        m.insert_or_assign(1, true);
        m.find(1)->second = FieldValue(list);
      },
      [&](FieldStateMap& m) {
        m.insert_or_assign(1, true);
        m.begin()->second = FieldValue(text);
      },
  };
  for (size_t i = 0; i < std::size(stores); ++i) {
    SCOPED_TRACE(i);
    FieldStateMap map;
    stores[i](map);
    for (uint64_t k = 2; k < 200; ++k) map.insert_or_assign(k, int64_t(k));  // grows, moves
    // The value is read after the growth has moved it, to check that it survived the move.
    const FieldValue stored = *map.value(1);
    // Copying from a const map must duplicate the heap value, not share it.
    FieldStateMap copy = std::as_const(map);
    EXPECT_EQ(*copy.value(1), stored);
    map.clear();
    EXPECT_FALSE(map.contains(1));
    stores[i](map);  // the released storage again
    EXPECT_EQ(*map.value(1), stored);
    // Changing and erasing in the copy must leave map's value alone, so the two never share its
    // storage.
    copy.insert_or_assign(1, 2.0f);  // a plain value over the copied one
    EXPECT_EQ(copy.erase(7), 1u);
    EXPECT_EQ(*map.value(1), stored);
  }
}

}  // namespace
}  // namespace quarn
