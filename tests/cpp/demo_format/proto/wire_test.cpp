// The wire engine on a probe message that holds every field kind, with fixtures from the
// independent test encoder.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "demo_format/proto/wire.h"
#include "proto_encoder.h"

namespace quarn {
namespace {

using testing::Enc;

// Nested message with two scalars and a repeated int, used to check how repeated occurrences
// merge.
struct ProbeInner {
  std::optional<int32_t> a;
  std::optional<int32_t> b;
  std::vector<int32_t> list;
  static const proto::MessageSpec& spec();
};

// Holds one field of each kind the engine supports. `children` lets the message nest itself for
// the nesting-budget tests, and `sparse` at number 40 needs a two-byte key.
struct Probe {
  std::optional<int32_t> i32;
  std::optional<uint64_t> i64;
  std::optional<bool> flag;
  std::optional<float> f;
  std::optional<std::string> text;
  std::optional<Bytes> blob;
  std::optional<ProbeInner> inner;
  std::vector<int32_t> ints;
  std::vector<uint64_t> longs;
  std::vector<float> floats;
  std::vector<std::string> texts;
  std::vector<Probe> children;
  std::optional<int32_t> sparse;
  static const proto::MessageSpec& spec();
};

// Entries must be in strictly increasing field-number order, which FieldTablesAreSortedByNumber
// checks.
constexpr proto::FieldSpec kInnerFields[] = {
    proto::field<&ProbeInner::a>(1, "a"),
    proto::field<&ProbeInner::b>(2, "b"),
    proto::field<&ProbeInner::list>(3, "list"),
};
// A function-local static constexpr spec, so every call returns a reference to the same object.
const proto::MessageSpec& ProbeInner::spec() {
  static constexpr proto::MessageSpec s{"ProbeInner", kInnerFields};
  return s;
}

constexpr proto::FieldSpec kProbeFields[] = {
    proto::field<&Probe::i32>(1, "i32"),       proto::field<&Probe::i64>(2, "i64"),
    proto::field<&Probe::flag>(3, "flag"),     proto::field<&Probe::f>(4, "f"),
    proto::field<&Probe::text>(5, "text"),     proto::field<&Probe::blob>(6, "blob"),
    proto::field<&Probe::inner>(7, "inner"),   proto::field<&Probe::ints>(8, "ints"),
    proto::field<&Probe::longs>(9, "longs"),   proto::field<&Probe::floats>(10, "floats"),
    proto::field<&Probe::texts>(11, "texts"),  proto::field<&Probe::children>(12, "children"),
    proto::field<&Probe::sparse>(40, "sparse"),
};
const proto::MessageSpec& Probe::spec() {
  static constexpr proto::MessageSpec s{"Probe", kProbeFields};
  return s;
}

ProtoResult<Probe> decode(const std::vector<uint8_t>& bytes) {
  return decode_message<Probe>(bytes);
}

// "<ok>" stands for success, so one string comparison covers both outcomes; failures give the
// display text, which begins with `kPrefix`.
std::string error_text(const std::vector<uint8_t>& bytes) {
  auto result = decode(bytes);
  if (result.ok()) return "<ok>";
  return result.error().display();
}

const std::string kPrefix = "failed to decode Protobuf message: ";

// Every field appears once with the wire type its kind expects; the text holds a two-byte UTF-8
// sequence, and the blob holds bytes that would not be valid UTF-8.
TEST(WireEngine, DecodesEveryKind) {
  Enc all;
  all.int32(1, -7)
      .varint(2, 0xFFFFFFFFFFFFFFFFull)
      .varint(3, 2)
      .float32(4, 1.5f)
      .bytes(5, "h\xC3\xA9llo")
      .bytes(6, std::vector<uint8_t>{0, 0xFF, 3})
      .message(7, Enc().varint(1, 4).varint(2, 5).varint(3, 6))
      .varint(8, 9)
      .varint(9, 1ull << 40)
      .float32(10, -2.0f)
      .bytes(11, "x")
      .message(12, Enc().varint(1, 3))
      .varint(40, 11);
  auto result = decode(all);
  ASSERT_TRUE(result.ok()) << result.error().display();
  const Probe& p = *result;
  EXPECT_EQ(p.i32, -7);
  EXPECT_EQ(p.i64, 0xFFFFFFFFFFFFFFFFull);
  // The varint 2 reads as true, so any nonzero value gives true.
  EXPECT_EQ(p.flag, true);
  EXPECT_EQ(p.f, 1.5f);
  EXPECT_EQ(p.text, "h\xC3\xA9llo");
  EXPECT_EQ(p.blob, (Bytes{0, 0xFF, 3}));
  ASSERT_TRUE(p.inner.has_value());
  EXPECT_EQ(p.inner->a, 4);
  EXPECT_EQ(p.inner->b, 5);
  EXPECT_EQ(p.inner->list, (std::vector<int32_t>{6}));
  // A single unpacked varint is appended to the repeated field.
  EXPECT_EQ(p.ints, (std::vector<int32_t>{9}));
  EXPECT_EQ(p.longs, (std::vector<uint64_t>{1ull << 40}));
  EXPECT_EQ(p.floats, (std::vector<float>{-2.0f}));
  EXPECT_EQ(p.texts, (std::vector<std::string>{"x"}));
  ASSERT_EQ(p.children.size(), 1u);
  EXPECT_EQ(p.children[0].i32, 3);
  EXPECT_EQ(p.sparse, 11);
}

// Optional fields stay empty when absent but hold a value when a zero is actually encoded. An
// empty nested message still makes `inner` present, with its own fields absent.
TEST(WireEngine, PresenceTellsAbsentFromZero) {
  auto empty = decode({});
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty->i32 || empty->i64 || empty->flag || empty->f || empty->text ||
               empty->blob || empty->inner || empty->sparse);
  EXPECT_TRUE(empty->ints.empty() && empty->children.empty() && empty->texts.empty());

  auto zeros = decode(Enc().varint(1, 0).varint(3, 0).float32(4, 0).bytes(5, "").bytes(6, "")
                          .message(7, Enc()));
  ASSERT_TRUE(zeros.ok());
  EXPECT_EQ(zeros->i32, 0);
  EXPECT_EQ(zeros->flag, false);
  EXPECT_EQ(zeros->f, 0.0f);
  EXPECT_EQ(zeros->text, "");
  EXPECT_EQ(zeros->blob, Bytes{});
  ASSERT_TRUE(zeros->inner.has_value());
  EXPECT_FALSE(zeros->inner->a.has_value());
}

// int32 fields take the low 32 bits of the varint with no zigzag step: -5 encoded as a 64-bit
// varint comes back as -5, and 1<<40 in the int list keeps only its zero low bits.
TEST(WireEngine, IntegersKeepLowBitsWithoutZigzag) {
  auto p = decode(Enc().int32(1, -5).varint(2, 1ull << 63).int32(8, -1).varint(8, 1ull << 40));
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->i32, -5);
  EXPECT_EQ(p->i64, 1ull << 63);
  EXPECT_EQ(p->ints, (std::vector<int32_t>{-1, 0}));
  // A 10-byte varint of -1: nine bytes 0xFF and a final 0x01.
  Enc ten;
  ten.key(1, 0).raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
  // One key byte plus the ten value bytes gives 11.
  EXPECT_EQ(ten.out.size(), 11u);
  // The 64-bit value is all ones, and its low 32 bits read as int32 give -1.
  EXPECT_EQ(decode(ten)->i32, -1);
}

// Scalars and byte fields keep only their last occurrence, so "ab" then "c" leaves "c" with no
// concatenation. Each occurrence of a nested message merges into the one already present: `a` goes
// 10 then 11, `b` keeps 20 from the middle one, and `list` collects 1 and 2.
TEST(WireEngine, LastScalarWinsAndNestedMessagesMerge) {
  auto p = decode(Enc()
                      .varint(1, 1).varint(1, 2)
                      .varint(3, 1).varint(3, 0)
                      .float32(4, 1).float32(4, 3)
                      .bytes(5, "first").bytes(5, "second")
                      .bytes(6, "ab").bytes(6, "c")
                      .message(7, Enc().varint(1, 10).varint(3, 1))
                      .message(7, Enc().varint(2, 20).varint(3, 2))
                      .message(7, Enc().varint(1, 11)));
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->i32, 2);
  EXPECT_EQ(p->flag, false);
  EXPECT_EQ(p->f, 3.0f);
  EXPECT_EQ(p->text, "second");
  EXPECT_EQ(p->blob, (Bytes{'c'}));
  EXPECT_EQ(p->inner->a, 11);
  EXPECT_EQ(p->inner->b, 20);
  EXPECT_EQ(p->inner->list, (std::vector<int32_t>{1, 2}));
}

// Packed runs and single values are appended in the order they appear; the empty packed run adds
// nothing. Every message occurrence in a repeated field adds an element, even an empty one.
TEST(WireEngine, ListsAppendPackedAndSingleInStreamOrder) {
  auto p = decode(Enc()
                      .packed(8, {1, 2, 3}).varint(8, 4).packed(8, {}).packed(8, {5})
                      .varint(9, 7).packed(9, {1ull << 50, 8})
                      .packed_floats(10, {1.0f, 2.0f}).float32(10, 3.0f)
                      .bytes(11, "a").bytes(11, "b")
                      .message(12, Enc().varint(1, 1)).message(12, Enc()));
  ASSERT_TRUE(p.ok()) << p.error().display();
  EXPECT_EQ(p->ints, (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(p->longs, (std::vector<uint64_t>{7, 1ull << 50, 8}));
  EXPECT_EQ(p->floats, (std::vector<float>{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(p->texts, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(p->children.size(), 2u);
  EXPECT_EQ(p->children[0].i32, 1);
  EXPECT_FALSE(p->children[1].i32.has_value());
}

// Fields 13 to 18 are not in the table and use every wire type, including group 16 with group 17
// nested inside it. All are skipped whole, and the listed fields around them still decode; inside
// `inner` the unknown fields 9 and 10 are skipped too.
TEST(WireEngine, SkipsUnlistedFieldsOfEveryWireType) {
  auto p = decode(Enc()
                      .varint(13, 1ull << 60)
                      .fixed64(14, 1)
                      .bytes(15, "skipped")
                      .key(16, 3).varint(1, 5).key(17, 3).fixed32(2, 0).key(17, 4).key(16, 4)
                      .fixed32(18, 7)
                      .varint(1, 42)
                      .message(7, Enc().varint(9, 1).bytes(10, "x").varint(1, 3)));
  ASSERT_TRUE(p.ok()) << p.error().display();
  EXPECT_EQ(p->i32, 42);
  EXPECT_EQ(p->inner->a, 3);
}

struct ErrorCase {
  const char* what;
  std::vector<uint8_t> input;
  std::string expected;  // after the common prefix
};

TEST(WireEngine, ErrorTextsAndStacks) {
  // Nine continuation bytes and then 0x02 in the tenth byte set a bit beyond 64, so the key fails
  // as an invalid varint.
  const std::vector<uint8_t> ten_byte_key_bad = {0x80, 0x80, 0x80, 0x80, 0x80,
                                                 0x80, 0x80, 0x80, 0x80, 0x02};
  // Errors in a key name no field. Wire-type mismatches name the field and both types. A nested
  // failure adds each enclosing "Message.field: " pair, innermost first. The "nested field past
  // its range" case shows that a value running past a one-byte nested length is charged to
  // Probe.inner alone, while reading past the input inside that range also names ProbeInner.list.
  // Case "wire type 7" shows the wire type is checked before field number 0.
  const std::vector<ErrorCase> cases = {
      {"key cut inside its varint", {0x80}, "invalid varint"},
      {"10th varint byte above 1", ten_byte_key_bad, "invalid varint"},
      {"11-byte varint", Enc().key(1, 0).raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0xFF, 0x81, 0x00}),
       "Probe.i32: invalid varint"},
      {"key of 2^32", Enc().raw_varint(1ull << 32), "invalid key value: 4294967296"},
      {"wire type 6", {0x0E}, "invalid wire type value: 6"},
      {"wire type 7 before the tag check", {0x07}, "invalid wire type value: 7"},
      {"field number 0", {0x00}, "invalid tag value: 0"},
      {"field number 0, length-delimited", {0x02, 0x00}, "invalid tag value: 0"},
      {"int32 as fixed32", Enc().fixed32(1, 0),
       "Probe.i32: invalid wire type: ThirtyTwoBit (expected Varint)"},
      {"int64 as bytes", Enc().bytes(2, ""),
       "Probe.i64: invalid wire type: LengthDelimited (expected Varint)"},
      {"bool as fixed64", Enc().fixed64(3, 0),
       "Probe.flag: invalid wire type: SixtyFourBit (expected Varint)"},
      {"float as varint", Enc().varint(4, 0),
       "Probe.f: invalid wire type: Varint (expected ThirtyTwoBit)"},
      {"string as varint", Enc().varint(5, 0),
       "Probe.text: invalid wire type: Varint (expected LengthDelimited)"},
      {"bytes as start group", Enc().key(6, 3).key(6, 4),
       "Probe.blob: invalid wire type: StartGroup (expected LengthDelimited)"},
      {"message as end group", Enc().key(7, 4),
       "Probe.inner: invalid wire type: EndGroup (expected LengthDelimited)"},
      {"int list as fixed32", Enc().fixed32(8, 0),
       "Probe.ints: invalid wire type: ThirtyTwoBit (expected Varint)"},
      {"float list as varint", Enc().varint(10, 0),
       "Probe.floats: invalid wire type: Varint (expected ThirtyTwoBit)"},
      {"string list as varint", Enc().varint(11, 0),
       "Probe.texts: invalid wire type: Varint (expected LengthDelimited)"},
      {"message list as fixed32", Enc().fixed32(12, 0),
       "Probe.children: invalid wire type: ThirtyTwoBit (expected LengthDelimited)"},
      {"int32 value cut", Enc().key(1, 0).raw({0x80}), "Probe.i32: invalid varint"},
      {"int32 value missing", Enc().key(1, 0), "Probe.i32: invalid varint"},
      {"float cut", Enc().key(4, 5).raw({1, 2, 3}), "Probe.f: buffer underflow"},
      {"bytes past the end", Enc().key(6, 2).raw({5, 1, 2}), "Probe.blob: buffer underflow"},
      {"string length cut", Enc().key(5, 2).raw({0x80}), "Probe.text: invalid varint"},
      {"string not UTF-8", Enc().bytes(5, "\xC3"),
       "Probe.text: invalid string value: data is not UTF-8 encoded"},
      {"string with a surrogate", Enc().bytes(11, "\xED\xA0\x80"),
       "Probe.texts: invalid string value: data is not UTF-8 encoded"},
      {"string overlong", Enc().bytes(5, "\xC0\xAF"),
       "Probe.text: invalid string value: data is not UTF-8 encoded"},
      {"string above U+10FFFF", Enc().bytes(5, "\xF4\x90\x80\x80"),
       "Probe.text: invalid string value: data is not UTF-8 encoded"},
      {"nested field past its range", Enc().key(7, 2).raw({1}).raw({0x08, 0x05}),
       "Probe.inner: delimited length exceeded"},
      {"nested value past the input", Enc().key(7, 2).raw({2, 0x1A, 0x05, 1}),
       "ProbeInner.list: Probe.inner: buffer underflow"},
      {"nested length past the input", Enc().key(7, 2).raw({3, 0x08}),
       "Probe.inner: buffer underflow"},
      {"nested key error", Enc().message(7, Enc().raw({0x00})),
       "Probe.inner: invalid tag value: 0"},
      {"nested wrong type", Enc().message(7, Enc().fixed32(2, 0)),
       "ProbeInner.b: Probe.inner: invalid wire type: ThirtyTwoBit (expected Varint)"},
      {"two levels", Enc().message(12, Enc().message(7, Enc().varint(3, 1).fixed32(3, 0))),
       "ProbeInner.list: Probe.inner: Probe.children: invalid wire type: ThirtyTwoBit "
       "(expected Varint)"},
      {"packed run past its range", Enc().key(8, 2).raw({1, 0x80, 0x01}),
       "Probe.ints: delimited length exceeded"},
      {"packed run cut", Enc().key(8, 2).raw({2, 0x01, 0x80}), "Probe.ints: invalid varint"},
      {"packed floats not a multiple of 4", Enc().key(10, 2).raw({2, 0, 0, 0, 0}),
       "Probe.floats: delimited length exceeded"},
      {"packed floats cut", Enc().key(10, 2).raw({3, 0, 0, 0}), "Probe.floats: buffer underflow"},
      {"skipped length past the end", Enc().key(20, 2).raw({4, 0}), "buffer underflow"},
      {"skipped fixed64 cut", Enc().key(20, 1).raw({1, 2, 3}), "buffer underflow"},
      {"skipped fixed32 cut", Enc().key(20, 5).raw({1}), "buffer underflow"},
      {"skipped varint cut", Enc().key(20, 0).raw({0xFF}), "invalid varint"},
      {"skipped inside nested adds only the outer pair",
       Enc().message(7, Enc().key(20, 2).raw({9})), "Probe.inner: buffer underflow"},
      {"end group with no open group", Enc().key(20, 4), "unexpected end group tag"},
      {"end group of another field", Enc().key(20, 3).key(21, 4), "unexpected end group tag"},
      {"group never closed", Enc().key(20, 3).varint(1, 1), "invalid varint"},
      {"group with a bad key inside", Enc().key(20, 3).raw({0x0F}), "invalid wire type value: 7"},
  };
  // `what` names the failing case in the output.
  for (const ErrorCase& c : cases) EXPECT_EQ(error_text(c.input), kPrefix + c.expected) << c.what;
}

// Two children levels, then `inner`, then a bytes value in varint field `b`, give four stack
// entries, with the field where the error occurred at index 0.
TEST(WireEngine, StackIsInnermostFirst) {
  auto result = decode(
      Enc().message(12, Enc().message(12, Enc().message(7, Enc().bytes(2, "")))));
  ASSERT_FALSE(result.ok());
  const auto& stack = result.error().stack();
  ASSERT_EQ(stack.size(), 4u);
  EXPECT_STREQ(stack[0].message, "ProbeInner");
  EXPECT_STREQ(stack[0].field, "b");
  EXPECT_STREQ(stack[1].field, "inner");
  EXPECT_STREQ(stack[2].field, "children");
  EXPECT_STREQ(stack[3].field, "children");
  EXPECT_EQ(result.error().description(), "invalid wire type: LengthDelimited (expected Varint)");
  EXPECT_EQ(result.error().display(),
            kPrefix + "ProbeInner.b: Probe.inner: Probe.children: Probe.children: "
                      "invalid wire type: LengthDelimited (expected Varint)");
  // A copied error must render the same display text as the original.
  ProtoDecodeError copy = result.error();
  EXPECT_EQ(copy.display(), result.error().display());
}

// Opens `depth` groups on field 20, optionally puts varint field 21 in the innermost one, then
// closes every group.
Enc nested_groups(int depth, bool field_inside) {
  Enc e;
  for (int i = 0; i < depth; ++i) e.key(20, 3);
  if (field_inside) e.varint(21, 1);
  for (int i = 0; i < depth; ++i) e.key(20, 4);
  return e;
}

// At top level, 100 open groups are allowed as long as nothing is read inside the innermost one,
// but reading a field there fails. Inside `inner` one level of budget is already used, so 98
// passes and 99 fails. At 100000 levels the same error comes back.
TEST(WireEngine, GroupSkippingIsBoundedByTheBudget) {
  EXPECT_EQ(error_text(nested_groups(99, true)), "<ok>");
  EXPECT_EQ(error_text(nested_groups(100, false)), "<ok>");
  EXPECT_EQ(error_text(nested_groups(100, true)), kPrefix + "recursion limit reached");
  // Inside a nested message the budget is one lower.
  EXPECT_EQ(error_text(Enc().message(7, nested_groups(98, true))), "<ok>");
  EXPECT_EQ(error_text(Enc().message(7, nested_groups(99, true))),
            kPrefix + "Probe.inner: recursion limit reached");
  // Far deeper than the budget fails the same way instead of exhausting the stack.
  EXPECT_EQ(error_text(nested_groups(100000, true)), kPrefix + "recursion limit reached");
}

// Wraps `innermost` in field 12 `depth` times, so the result is that many levels of `children`.
Enc nested_children(int depth, const Enc& innermost) {
  Enc e = innermost;
  for (int i = 0; i < depth; ++i) e = Enc().message(12, e);
  return e;
}

TEST(WireEngine, SelfNestingIsBoundedByTheBudget) {
  // Level n (top = 0) decodes with budget 100 - n; level 100 exists but can skip nothing.
  auto deepest = decode(nested_children(100, Enc().varint(1, 7)));
  ASSERT_TRUE(deepest.ok()) << deepest.error().display();
  const Probe* p = &*deepest;
  for (int i = 0; i < 100; ++i) p = &p->children.at(0);
  EXPECT_EQ(p->i32, 7);

  auto too_deep = decode(nested_children(101, Enc()));
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(too_deep.error().description(), "recursion limit reached");
  // Level 100 names the field it could not enter, then every level above it.
  EXPECT_EQ(too_deep.error().stack().size(), 101u);

  // Level 100 holds an unknown field 20, and skipping it needs budget that level no longer has;
  // only the 100 levels above appear on the stack.
  auto skip_at_zero = decode(nested_children(100, Enc().varint(20, 1)));
  ASSERT_FALSE(skip_at_zero.ok());
  EXPECT_EQ(skip_at_zero.error().description(), "recursion limit reached");
  EXPECT_EQ(skip_at_zero.error().stack().size(), 100u);

  auto very_deep = decode(nested_children(2000, Enc()));
  ASSERT_FALSE(very_deep.ok());
  EXPECT_EQ(very_deep.error().description(), "recursion limit reached");
}

// Joins fields of every kind, plus an unknown group and an unknown fixed64, and records each
// offset where a field ends, starting with 0 because empty input decodes. Every prefix must
// succeed exactly when it ends on one of these offsets, and otherwise fail with one of four
// descriptions.
TEST(WireEngine, TruncationAtEveryByteFailsCleanlyOrEndsOnAFieldBoundary) {
  std::vector<Enc> fields = {
      Enc().int32(1, -3), Enc().varint(2, 1ull << 62), Enc().varint(3, 1), Enc().float32(4, 2),
      Enc().bytes(5, "t\xC3\xA9xt"), Enc().bytes(6, "blob"),
      Enc().message(7, Enc().varint(1, 1).packed(3, {300, 2})), Enc().packed(8, {1, 1000, 3}),
      Enc().varint(9, 5), Enc().packed_floats(10, {1, 2}), Enc().bytes(11, "s"),
      Enc().message(12, Enc().message(7, Enc().varint(2, 9))), Enc().key(30, 3).varint(1, 2)
          .key(30, 4), Enc().fixed64(31, 9), Enc().varint(40, 77)};
  Enc whole;
  std::set<size_t> boundaries = {0};
  for (const Enc& f : fields) {
    whole.raw(f.out);
    boundaries.insert(whole.out.size());
  }
  const std::set<std::string> descriptions = {"invalid varint", "buffer underflow",
                                              "delimited length exceeded",
                                              "invalid string value: data is not UTF-8 encoded"};
  for (size_t n = 0; n <= whole.out.size(); ++n) {
    std::vector<uint8_t> cut(whole.out.begin(), whole.out.begin() + n);
    auto result = decode(cut);
    EXPECT_EQ(result.ok(), boundaries.count(n) == 1) << "length " << n;
    if (!result.ok()) {
      EXPECT_EQ(descriptions.count(result.error().description()), 1u)
          << n << ": " << result.error().display();
    }
  }
  auto full = decode(whole);
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->sparse, 77);
  EXPECT_EQ(full->ints, (std::vector<int32_t>{1, 1000, 3}));
  EXPECT_EQ(full->children.at(0).inner->b, 9);
}

// `varint(1, 5)` takes two bytes; key 40 needs two bytes (40 << 3 = 320) and its value 6 one more,
// so three bytes remain after exactly one field is read.
TEST(WireEngine, DecodeOneFieldTakesExactlyOneKey) {
  Enc two = Enc().varint(1, 5).varint(40, 6);
  proto::WireCursor in(two.out);
  Probe p;
  ASSERT_TRUE(proto::decode_one_field(Probe::spec(), &p, in, kProtoNestingBudget).ok());
  EXPECT_EQ(p.i32, 5);
  EXPECT_FALSE(p.sparse.has_value());
  EXPECT_EQ(in.remaining(), 3u);
}

// Covers the lowest and highest code point of each sequence length, and rejects overlong forms,
// surrogates, values above U+10FFFF, invalid lead bytes, sequences cut short, and bad continuation
// bytes.
TEST(WireEngine, Utf8Validation) {
  struct Case {
    std::string bytes;
    bool ok;
  };
  const Case cases[] = {
      {"", true},          {"plain", true},         {"\xC2\x80", true},
      {"\xDF\xBF", true},  {"\xE0\xA0\x80", true},  {"\xED\x9F\xBF", true},
      {"\xEF\xBF\xBF", true}, {"\xF0\x90\x80\x80", true}, {"\xF4\x8F\xBF\xBF", true},
      {"\x80", false},     {"\xC1\xBF", false},     {"\xE0\x9F\xBF", false},
      {"\xED\xA0\x80", false}, {"\xF0\x8F\xBF\xBF", false}, {"\xF4\x90\x80\x80", false},
      {"\xF5\x80\x80\x80", false}, {"\xE2\x82", false}, {"\xE2\x28\xA1", false},
      {"\xFF", false},
  };
  for (const Case& c : cases) {
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                   c.bytes.size());
    EXPECT_EQ(proto::is_utf8(bytes), c.ok) << c.bytes;
  }
}

// Uses a strict less-than, so a duplicate field number fails just as an out-of-order one does.
TEST(WireEngine, FieldTablesAreSortedByNumber) {
  for (const proto::MessageSpec* spec : {&Probe::spec(), &ProbeInner::spec()})
    for (size_t i = 1; i < spec->fields.size(); ++i)
      EXPECT_LT(spec->fields[i - 1].number, spec->fields[i].number) << spec->name;
}

}  // namespace
}  // namespace quarn
