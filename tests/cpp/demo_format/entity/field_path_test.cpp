/*
 * Checks the Huffman-coded field path operations against the tree built from their weights and
 * against the 8-bit lookup table. It then decodes hand-built and random bit streams through
 * read_field_paths and read_field_keys. Streams are written with BitWriter, where code() emits
 * each operation's bits as found by walking field_path_tree(), and are read back with BitReader.
 * Each decoded FieldKey is printed by path_text so it can be compared as text. Other tests apply
 * single operations with apply_field_path_op and check their error texts, enforce the path count
 * limit, and resolve keys against a small Serializer tree, both by a fresh walk and through one
 * FieldResolver reused across neighbouring keys.
 */
#include "demo_format/entity/field_path.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "bit_writer.h"
#include "demo_format/entity/serializer.h"

namespace quarn {
namespace {

using testing::BitWriter;
using O = FieldPathOp;

// Each operation's code as the bits read from the stream, first bit first.
std::map<int, std::string> codes() {
  // Maps each operation's number to its code string; an operation with no leaf in the tree simply
  // has no entry.
  std::map<int, std::string> out;
  const FieldPathTree& tree = field_path_tree();
  struct Walk {
    const FieldPathTree& tree;
    std::map<int, std::string>& out;
    void operator()(int node, const std::string& prefix) const {
      const FieldPathNode& n = tree.nodes[static_cast<size_t>(node)];
      // A node with a non-negative op is a leaf. Any other node is inner and both of its children
      // are followed, with child[0] adding '0' to the code, so each leaf's string is the bits read
      // on the way down from the root.
      if (n.op >= 0) {
        out[n.op] = prefix;
        return;
      }
      (*this)(n.child[0], prefix + "0");
      (*this)(n.child[1], prefix + "1");
    }
  };
  // The walk starts at the root with an empty prefix. Every code ends at a leaf of one binary
  // tree, so no code is a prefix of another.
  Walk{tree, out}(tree.root, "");
  return out;
}

BitWriter& code(BitWriter& w, O op) {
  // Built once on first use and shared by every later call. at() throws for an operation that has
  // no leaf.
  static const std::map<int, std::string> all = codes();
  for (char c : all.at(static_cast<int>(op))) w.bit(c == '1');
  return w;
}

std::string path_text(FieldKey key) {
  std::string s = "[";
  // The top byte of a key is the index of the last component, and byte i holds component i. For
  // example, 0x0100000000000503 prints as [3,5].
  for (uint64_t i = 0; i <= key >> 56; ++i)
    s += (i ? "," : "") + std::to_string(static_cast<uint8_t>(key >> (8 * i)));
  return s + "]";
}

std::string path_text(const FieldPath& p) { return path_text(field_key(p)); }

TEST(FieldPathHuffman, CodesFromTheWeights) {
  const std::map<int, std::string> c = codes();
  const std::pair<O, const char*> expected[] = {
      {O::IncLast1, "0"},           {O::Finish, "10"},
      {O::IncLast2, "1110"},        {O::IncLastPush3Bit, "1111"},
      {O::IncLast1PushVar, "11000"}, {O::IncLastVarPlus5, "11010"},
      {O::PopToRootInc1, "110011"},
  };
  for (const auto& [op, bits] : expected) EXPECT_EQ(c.at(static_cast<int>(op)), bits);
  // The root's position in nodes is pinned, so any change in how the tree is built shows up here.
  EXPECT_EQ(field_path_tree().root, 78);
  size_t short_codes = 0, longest = 0;
  for (const auto& [op, bits] : c) {
    if (bits.size() <= 8) ++short_codes;
    longest = std::max(longest, bits.size());
  }
  // Only codes of at most 8 bits can be resolved by the 8-bit lookup. Longer codes, up to 17 bits,
  // need the tree walk.
  EXPECT_EQ(short_codes, 13u);
  EXPECT_EQ(longest, 17u);
  // Operations 14 through 23 all share the longest length.
  for (int op = 14; op <= 23; ++op) EXPECT_EQ(c.at(op).size(), 17u) << op;
}

TEST(FieldPathHuffman, LookupAgreesWithTheTree) {
  const auto& lookup = field_path_lookup();
  const std::map<int, std::string> c = codes();
  // Each of the 256 entries stands for the next 8 bits of the stream, with the first bit read held
  // in bit 0. So bit b of i is compared with character b of a code.
  for (size_t i = 0; i < 256; ++i) {
    const FieldPathLookupEntry& e = lookup[i];
    bool matched = false;
    for (const auto& [op, bits] : c) {
      if (bits.size() > 8) continue;
      bool prefix = true;
      for (size_t b = 0; b < bits.size(); ++b) prefix &= ((i >> b) & 1) == size_t(bits[b] == '1');
      // At most one prefix-free code can match. Any even i matches IncLast1 "0" with length 1. i =
      // 5 has bits 1 then 0, so it matches Finish "10" with length 2.
      if (prefix) {
        EXPECT_EQ(static_cast<int>(e.op), op);
        EXPECT_EQ(e.length, bits.size());
        matched = true;
      }
    }
    // No short code fits these 8 bits, so the entry must carry length 0.
    if (!matched) {
      EXPECT_EQ(e.length, 0) << i;
    }
  }
}

// A named bit stream and the paths it must decode to, each written as path_text prints it.
struct PathsCase {
  const char* name;
  BitWriter bits;
  std::vector<std::string> paths;
};

TEST(FieldPaths, ReadsDeltas) {
  BitWriter two_incs;
  // Bits 0, 0 are two IncLast1 codes and 1, 0 is Finish. The start path holds 255, so the two
  // increments give [0] and then [1].
  two_incs.bit(0).bit(0).bit(1).bit(0);
  BitWriter finish_only;
  // Finish as the very first code yields no path at all.
  finish_only.bit(1).bit(0);
  BitWriter pushes;
  code(pushes, O::IncLast1);                                 // [0]
  code(pushes, O::IncLastPush3Bit).bits(1, 3).bits(4, 3);    // +3, push 5
  code(pushes, O::PushTwo5Bit).bits(7, 5).bits(31, 5);       // push 7, 31
  code(pushes, O::PopVarIncLast1).bit(0).bit(1).bits(2, 4);  // V=2: pop 2, +1
  code(pushes, O::AdjustAll4Bit).bit(1).bits(0, 4).bit(0);   // component 0 gains -7
  code(pushes, O::PopToRootInc6Bit).bits(3, 6);              // 252 + 4 wraps to 0
  code(pushes, O::IncLast1PushZero);
  code(pushes, O::IncParent1);
  code(pushes, O::IncLastPushCount).ubitvar(0).ubitvar(9);   // count 0: only +9
  // Z = zigzag(3) = -2, plus 1; then one push of V = 2.
  code(pushes, O::AdjustAllPushCount).bit(1).varint(3).bit(0).ubitvar(1).bit(1).bits(2, 2);
  code(pushes, O::Finish);
  // Every operation before Finish yields exactly one path. For example, [3,6] is [3,5,7,31] popped
  // by 2 and then incremented, and the 4-bit 0 on component 0 takes 3 to 252 by wrapping.
  const PathsCase cases[] = {
      {"finish alone", finish_only, {}},
      {"two increments", two_incs, {"[0]", "[1]"}},
      {"operations", pushes,
       {"[0]", "[3,5]", "[3,5,7,31]", "[3,6]", "[252,6]", "[0]", "[1,0]", "[2,0]", "[2,9]",
        "[1,9,2]"}},
  };
  for (const PathsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The reader is bounded to the exact bit count, so any read past Finish would either fail or
    // show up in the position.
    BitReader r(c.bits.bytes(), c.bits.size_bits());
    std::vector<FieldKey> paths;
    const auto status = read_field_paths(r, paths, DecodeLimits{});
    ASSERT_TRUE(status.ok()) << status.error().display();
    std::vector<std::string> got;
    for (const FieldKey p : paths) got.push_back(path_text(p));
    EXPECT_EQ(got, c.paths);
    // The reader must stop right after Finish and take no bit beyond it.
    EXPECT_EQ(r.position(), c.bits.size_bits());
  }
}

TEST(FieldPaths, ComponentsWrapModulo256) {
  FieldPath p = FieldPath::start();
  const std::vector<uint8_t> none;
  BitReader r(none);
  // FieldPath::start() holds 255 in component 0, so IncLast1 wraps it to 0.
  ASSERT_TRUE(apply_field_path_op(O::IncLast1, p, r).ok());
  EXPECT_EQ(p.component(0), 0);
  BitWriter w;
  // A set flag followed by the 4-bit value 0 adds -7 to component 0, so 0 - 7 wraps to 249.
  w.bit(1).bits(0, 4);
  BitReader r4(w.bytes(), w.size_bits());
  ASSERT_TRUE(apply_field_path_op(O::AdjustAll4Bit, p, r4).ok());
  EXPECT_EQ(p.component(0), 249);
}

TEST(FieldPaths, OperationFailures) {
  struct Case {
    const char* name;
    uint64_t depth;
    O op;
    BitWriter operands;
    const char* text;
  };
  // Depth 7 is the most a path may hold, and a pop must leave at least one component. The
  // push-count case has only three pushes present, yet it must report the depth error rather than
  // running out of data. The PushVar case selects a 10-bit body but only 3 bits follow.
  const Case cases[] = {
      {"push at depth 7", 7, O::PushZero, BitWriter(),
       "parse error: field path exceeds maximum depth of 7"},
      {"pop at depth 1", 1, O::PopOneIncLast1, BitWriter(),
       "parse error: cannot pop 1 levels from field path at depth 1"},
      {"pop var past depth", 3, O::PopVarIncLast1, BitWriter().bit(1).bits(3, 2),
       "parse error: cannot pop 3 levels from field path at depth 3"},
      {"parent at depth 1", 1, O::IncParent1, BitWriter(),
       "parse error: field path has no parent component to increment"},
      {"push count past depth", 5, O::IncLastPushCount,
       BitWriter().ubitvar(1000).ubitvar(0).bits(1, 1).bits(0, 2).bits(1, 1).bits(0, 2).bits(1, 1).bits(0, 2),
       "parse error: field path exceeds maximum depth of 7"},
      {"var body short", 1, O::PushVar, BitWriter().bit(0).bit(0).bit(1).bits(0, 3),
       "unexpected end of data: needed 10 bits, have 3"},
      {"code bit missing", 1, O::PushTwo5Bit, BitWriter().bits(0, 5),
       "unexpected end of data: needed 5 bits, have 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds a path of the requested depth: component 0 is set to 0, and push_component adds
    // components 1 through depth - 1.
    FieldPath p = FieldPath::start();
    p.set_component(0, 0);
    for (uint64_t d = 1; d < c.depth; ++d) ASSERT_TRUE(push_component(p, d).ok());
    BitReader r(c.operands.bytes(), c.operands.size_bits());
    const auto status = apply_field_path_op(c.op, p, r);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().display(), c.text);
  }
  FieldPath p = FieldPath::start();
  p.set_component(0, 0);
  ASSERT_TRUE(push_component(p, 1).ok());
  ASSERT_TRUE(push_component(p, 2).ok());
  BitWriter w;
  w.bit(1).bits(2, 2);  // V = 2 = last
  BitReader r(w.bytes(), w.size_bits());
  // Popping 2 from [0,1,2] leaves [0], and the increment then gives [1]. The popped component
  // reads 0 again rather than keeping its old value of 1.
  ASSERT_TRUE(apply_field_path_op(O::PopVarIncLast1, p, r).ok());
  EXPECT_EQ(path_text(p), "[1]");
  EXPECT_EQ(p.component(1), 0);
}

TEST(FieldPaths, SlowPathAndEnd) {
  BitWriter w;
  code(w, O::PushTwo5Bit);  // 17-bit code through the tree walk
  w.bits(1, 5).bits(2, 5);
  code(w, O::Finish);  // the last 2 bits
  BitReader r(w.bytes(), w.size_bits());
  std::vector<FieldKey> paths;
  // Starting from [255], PushTwo5Bit pushes 1 and 2 and leaves the last component untouched.
  ASSERT_TRUE(read_field_paths(r, paths, DecodeLimits{}).ok());
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(path_text(paths[0]), "[255,1,2]");

  BitWriter cut;
  // A lone 0 is IncLast1. The reader then needs the first bit of the next code and finds none, so
  // a stream without Finish fails.
  cut.bit(0);
  BitReader c(cut.bytes(), cut.size_bits());
  EXPECT_EQ(read_field_paths(c, paths, DecodeLimits{}).error().display(),
            "unexpected end of data: needed 1 bits, have 0");
}

// Codes are resolved by table lookups when the longest code fits before the end and by the tree
// near the end; both read the same operations.
TEST(FieldPaths, CodesReadAlikeWithAndWithoutRoomAfter) {
  const O ops[] = {O::IncLast1, O::IncLast2,       O::IncLast3,      O::IncLast4,
                   O::PushZero, O::IncLast1PushZero, O::PopToRootInc1, O::IncParent1,
                   O::PopOneIncLast1};
  for (O op : ops) {
    SCOPED_TRACE(static_cast<int>(op));
    std::vector<std::string> results[2];
    for (int padded = 0; padded < 2; ++padded) {
      BitWriter w;
      code(w, O::IncLast1PushZero);  // [0, 0]
      code(w, op);
      code(w, O::Finish);
      // These 30 bits after Finish give the table room to read ahead, but they must stay unread.
      if (padded) w.bits(0x2AAAAAAA, 30);
      BitReader r(w.bytes(), w.size_bits());
      std::vector<FieldKey> paths;
      ASSERT_TRUE(read_field_paths(r, paths, DecodeLimits{}).ok());
      for (const FieldKey p : paths) results[padded].push_back(path_text(p));
      // With or without padding, the reader stops exactly at the end of Finish.
      EXPECT_EQ(r.position(), w.size_bits() - (padded ? 30 : 0));
    }
    EXPECT_EQ(results[0], results[1]);
    // IncLast1PushZero and the operation under test each yield one path, and Finish yields none.
    EXPECT_EQ(results[0].size(), 2u);
  }
}

// Operations with room for their widest form are read without per-read checks: random streams
// must give the same paths, position and errors either way.
TEST(FieldPaths, RandomStreamsReadAlikeWithAndWithoutRoomAfter) {
  std::mt19937_64 rng(1214);
  size_t compared = 0;
  for (int round = 0; round < 4000; ++round) {
    std::vector<uint8_t> bytes(1 + rng() % 40);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> padded = bytes;
    // 100 bytes of padding give the roomy reader space for the widest operation at any point in
    // the random stream.
    padded.resize(bytes.size() + 100, 0x55);
    BitReader bare(bytes);
    BitReader roomy(padded);
    std::vector<FieldKey> bare_paths, roomy_paths;
    const auto a = read_field_paths(bare, bare_paths, DecodeLimits{});
    const auto b = read_field_paths(roomy, roomy_paths, DecodeLimits{});
    // When the bare reader runs out of data, the roomy one reads on into the padding and may
    // decode more, so such rounds cannot be compared.
    if (!a.ok() && a.error().get<demo_error::UnexpectedEnd>()) continue;  // padding reads on
    ++compared;
    ASSERT_EQ(a.ok(), b.ok());
    if (!a.ok()) {
      EXPECT_EQ(a.error().display(), b.error().display());
      continue;
    }
    EXPECT_EQ(bare_paths, roomy_paths);
    EXPECT_EQ(bare.position(), roomy.position());
  }
  // Guards against most rounds being skipped, which would leave the comparison untested.
  EXPECT_GT(compared, 1000u);
}

// The widest operand forms right at the end of the data: every cut of such a stream must fail
// for want of bits, however many bits its operations may read unchecked elsewhere.
TEST(FieldPaths, WidestOperandsAtTheEnd) {
  // Writes a variable operand as four 0 bits followed by 31 value bits.
  const auto var31 = [](BitWriter& w, uint32_t v) { w.bits(0, 4).bits(v, 31); };
  std::vector<BitWriter> streams;
  {
    BitWriter w;
    // The path becomes [0,0] first, so the three pushes end at depth 5, below the limit of 7.
    code(w, O::IncLast1PushZero);
    code(w, O::PushThreeVar);
    for (int i = 0; i < 3; ++i) var31(w, 0x40000001u);
    code(w, O::Finish);
    streams.push_back(w);
  }
  {
    BitWriter w;
    code(w, O::IncLast1PushZero);
    code(w, O::AdjustAllPushCount);
    // Each of the two components of [0,0] gets a set flag and a large varint. Then a count of 2
    // precedes two pushes.
    for (int i = 0; i < 2; ++i) w.bit(1).varint(0xFFFFFFF0u);
    w.ubitvar(2);
    for (int i = 0; i < 2; ++i) var31(w, 0x7FFFFFFFu);
    code(w, O::Finish);
    streams.push_back(w);
  }
  {
    BitWriter w;
    // From [255] the three pushes reach depth 4, which leaves room for the variable pop that
    // follows.
    code(w, O::IncLastVarPushThreeVar);
    w.ubitvar(0x0FFFFFFF);
    for (int i = 0; i < 3; ++i) var31(w, 5);
    code(w, O::PopVarIncLastSigned);
    var31(w, 2);
    w.varint(0xFFFFFFFFu);
    code(w, O::Finish);
    streams.push_back(w);
  }
  for (size_t n = 0; n < streams.size(); ++n) {
    SCOPED_TRACE(n);
    const BitWriter& w = streams[n];
    BitReader whole(w.bytes(), w.size_bits());
    std::vector<FieldKey> paths;
    ASSERT_TRUE(read_field_paths(whole, paths, DecodeLimits{}).ok());
    EXPECT_EQ(whole.position(), w.size_bits());
    // Every shorter length must end in an UnexpectedEnd error, never in success or in another kind
    // of error.
    for (uint64_t cut = 0; cut < w.size_bits(); ++cut) {
      BitReader r(w.bytes(), cut);
      const auto status = read_field_paths(r, paths, DecodeLimits{});
      ASSERT_FALSE(status.ok()) << "cut at " << cut;
      EXPECT_NE(status.error().get<demo_error::UnexpectedEnd>(), nullptr) << status.error().display();
      EXPECT_LE(r.position(), cut);  // no bit past the end was ever taken
    }
  }
}

TEST(FieldPaths, PathLimit) {
  // Runs of IncLast1 and single operations, each with and without room after them, and limits
  // below and past the block in which keys are gathered.
  struct Case {
    uint64_t limit, paths;
    bool single_ops;
  };
  const Case cases[] = {{5, 5, false},     {5, 6, false},     {5, 6, true},
                        {300, 300, false}, {300, 301, false}, {300, 301, true},
                        {256, 256, true},  {256, 257, false}, {600, 600, true}};
  for (const Case& c : cases) {
    for (const uint32_t padding : {0u, 700u}) {
      SCOPED_TRACE(std::to_string(c.limit) + " " + std::to_string(c.paths) + " " +
                   std::to_string(c.single_ops) + " " + std::to_string(padding));
      DecodeLimits limits;
      limits.entity_field_paths = c.limit;
      BitWriter w;
      // IncLast1 is 1 bit and IncLast2 is 4 bits, so the same count of paths gives streams of very
      // different lengths.
      for (uint64_t i = 0; i < c.paths; ++i) code(w, c.single_ops ? O::IncLast2 : O::IncLast1);
      code(w, O::Finish);
      // A padding of 700 writes 22 words of 32 bits.
      for (uint32_t i = 0; i < padding; i += 32) w.bits(0x2AAAAAAA, 32);
      BitReader r(w.bytes(), w.size_bits());
      std::vector<FieldKey> paths;
      const auto status = read_field_paths(r, paths, limits);
      // The same through a key block: in the block while they fit, else all spilled.
      BitReader b(w.bytes(), w.size_bits());
      FieldKeyBlock block;
      std::vector<FieldKey> spill;
      const auto block_status = read_field_keys(b, block, spill, limits);
      EXPECT_EQ(block_status.ok(), status.ok());
      if (block_status.ok()) {
        EXPECT_EQ(block.spilled, c.paths > FieldKeyBlock::kSize);
        // keys(spill) yields whichever of the block or the spill holds the keys, in stream order.
        const auto keys = block.keys(spill);
        EXPECT_EQ(std::vector<FieldKey>(keys.begin(), keys.end()), paths);
        EXPECT_EQ(b.position(), r.position());
      }
      if (c.paths <= c.limit) {
        ASSERT_TRUE(status.ok()) << status.error().display();
        ASSERT_EQ(paths.size(), c.paths);
        const uint8_t step = c.single_ops ? 2 : 1;
        // Depth stays 1, so each key equals its component 0. Starting at 255, a step s gives s *
        // (i + 1) - 1 mod 256. IncLast2 therefore gives 1, 3, 5 and wraps past 255 when there are
        // 600 paths.
        for (uint64_t i = 0; i < c.paths; ++i)
          EXPECT_EQ(paths[i], static_cast<uint8_t>(step * (i + 1) - 1)) << i;
      } else {
        // The limit is checked as each path is added, so the error names limit + 1.
        EXPECT_EQ(status.error().display(), "entity field paths exceeds decode limit: " +
                                                std::to_string(c.limit + 1) + " > " +
                                                std::to_string(c.limit));
      }
    }
  }
}

std::shared_ptr<SerializerField> make_field(std::string name) {
  auto f = std::make_shared<SerializerField>();
  f->var_name = std::move(name);
  return f;
}

TEST(FieldPaths, Resolve) {
  auto inner = std::make_shared<Serializer>();
  inner->name = "Inner";
  inner->fields = {make_field("a"), make_field("b")};

  auto element = make_field("");
  auto vector_child = std::make_shared<Serializer>();
  vector_child->fields = {element};
  auto vector = make_field("v");
  vector->special = FieldSpecial::dynamic_array(FieldDecoder(FieldDecoderKind::U64));
  vector->child = vector_child;

  auto pointer = make_field("p");
  pointer->special = FieldSpecial::pointer_field();
  pointer->child = inner;

  auto plain = make_field("h");
  Serializer top;
  top.name = "Top";
  top.fields = {plain, vector, pointer};

  const auto at = [&](std::vector<uint8_t> components) {
    FieldPath p;
    // last holds the index of the final component, the same value the key's top byte carries.
    p.last = components.size() - 1;
    for (size_t i = 0; i < components.size(); ++i) p.set_component(i, components[i]);
    return resolve_field_path(top, field_key(p));
  };
  EXPECT_EQ(at({0}).value(), plain.get());
  // Resolution stops at a field with no child, so extra components are ignored.
  EXPECT_EQ(at({0, 5, 9}).value(), plain.get());  // deeper than the tree
  // Any index into the dynamic array resolves to its one element field.
  EXPECT_EQ(at({1, 200}).value(), element.get());
  EXPECT_EQ(at({2, 1}).value(), inner->fields[1].get());
  for (auto bad : {std::vector<uint8_t>{3}, std::vector<uint8_t>{2, 2}}) {
    EXPECT_EQ(at(bad).error().display(),
              "parse error: field path out of range for serializer 'Top' (3 fields)");
  }

  // A delta's keys in order through one resolver, neighbours sharing all but their last
  // component or not: each resolves as a walk from the top would.
  auto deep = std::make_shared<Serializer>();
  deep->fields = {make_field("x")};
  auto holder = make_field("d");
  holder->child = deep;
  // inner is shared with p, so Top.p now has a third field d whose child holds x.
  inner->fields.push_back(holder);  // Top.p.d.x: depth 3
  const auto key = [](std::vector<uint8_t> components) {
    FieldPath p;
    p.last = components.size() - 1;
    for (size_t i = 0; i < components.size(); ++i) p.set_component(i, components[i]);
    return field_key(p);
  };
  // Neighbours here differ either in their last component or in earlier ones. The list includes a
  // key past the tree ({2,2,0,4}), keys through the vector ({1,3,1}), and keys out of range
  // ({3,1}, and {2,3} now that inner has three fields).
  const std::vector<std::vector<uint8_t>> sequence = {
      {2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 1}, {1, 0}, {1, 7}, {1, 255}, {2, 0}, {0, 5},
      {0, 6}, {0},    {2, 2, 0}, {2, 2, 1}, {2, 2, 0}, {2, 2, 0, 4}, {2, 0, 3}, {2, 0, 4},
      {1, 3, 1}, {1, 3, 2}, {3, 1}, {2, 1},
  };
  FieldResolver resolver(top);
  for (const auto& components : sequence) {
    SCOPED_TRACE(path_text(key(components)));
    // The reused resolver must give exactly what a fresh walk from the top gives.
    EXPECT_EQ(resolver.resolve(key(components)), field_at_path(top, key(components)));
  }
}

}  // namespace
}  // namespace quarn
