#include "demo_format/entity/field_path.h"

#include <algorithm>
#include <bit>
#include <queue>
#include <string>


namespace quarn {

const std::array<FieldPathOpRow, kFieldPathOpCount> kFieldPathOps = {{
    {"IncLast1", 36271},
    {"IncLast2", 10334},
    {"IncLast3", 1375},
    {"IncLast4", 646},
    {"IncLastVarPlus5", 4128},
    {"PushZero", 35},
    {"PushVar", 3},
    {"IncLast1PushZero", 521},
    {"IncLast1PushVar", 2942},
    {"IncLastVarPushZero", 560},
    {"IncLastVarPushVar", 471},
    {"IncLastPush3Bit", 10530},
    {"IncLastPush4Bit", 251},
    {"PushTwoVar", 1},
    {"PushTwo5Bit", 1},
    {"PushThreeVar", 1},
    {"PushThree5Bit", 1},
    {"IncLast1PushTwoVar", 1},
    {"IncLast1PushTwo5Bit", 1},
    {"IncLast1PushThreeVar", 1},
    {"IncLast1PushThree5Bit", 1},
    {"IncLastVarPushTwoVar", 1},
    {"IncLastVarPushTwo5Bit", 1},
    {"IncLastVarPushThreeVar", 1},
    {"IncLastVarPushThree5Bit", 1},
    {"IncLastPushCount", 1},
    {"AdjustAllPushCount", 310},
    {"PopOneIncLast1", 2},
    {"PopOneIncLastVar", 1},
    {"PopToRootInc1", 1837},
    {"PopToRootIncVar", 149},
    {"PopToRootInc3Bit", 300},
    {"PopToRootInc6Bit", 634},
    {"PopVarIncLast1", 1},
    {"PopVarIncLastSigned", 1},
    {"PopVarAdjustAll", 1},
    {"AdjustAll", 76},
    {"IncParent1", 271},
    {"AdjustAll4Bit", 99},
    {"Finish", 25474},
}};

FieldPathTree build_field_path_tree() {
  struct Entry {
    uint64_t weight;
    int16_t id;
  };
  // The entry taken first has the smallest weight and, among equal weights, the largest id.
  const auto later = [](const Entry& a, const Entry& b) {
    return a.weight != b.weight ? a.weight > b.weight : a.id < b.id;
  };
  std::priority_queue<Entry, std::vector<Entry>, decltype(later)> queue(later);
  FieldPathTree tree;
  for (size_t i = 0; i < kFieldPathOpCount; ++i) {
    tree.nodes[i].op = static_cast<int16_t>(i);
    queue.push({kFieldPathOps[i].weight, static_cast<int16_t>(i)});
  }
  int16_t next_id = kFieldPathOpCount;
  while (queue.size() > 1) {
    const Entry a = queue.top();
    queue.pop();
    const Entry b = queue.top();
    queue.pop();
    FieldPathNode& node = tree.nodes[static_cast<size_t>(next_id)];
    node.child[0] = a.id;
    node.child[1] = b.id;
    queue.push({a.weight + b.weight, next_id});
    ++next_id;
  }
  tree.root = queue.top().id;
  return tree;
}

std::array<FieldPathLookupEntry, 256> build_field_path_lookup(const FieldPathTree& tree) {
  std::array<FieldPathLookupEntry, 256> table{};
  for (size_t i = 0; i < 256; ++i) {
    const FieldPathNode* node = &tree.nodes[static_cast<size_t>(tree.root)];
    if (node->op >= 0) {
      table[i] = {static_cast<FieldPathOp>(node->op), 0};
      continue;
    }
    for (uint8_t d = 0; d < 8; ++d) {
      node = &tree.nodes[static_cast<size_t>(node->child[(i >> d) & 1])];
      if (node->op >= 0) {
        table[i] = {static_cast<FieldPathOp>(node->op), static_cast<uint8_t>(d + 1)};
        break;
      }
    }
  }
  return table;
}

const FieldPathTree& field_path_tree() {
  static const FieldPathTree tree = build_field_path_tree();
  return tree;
}

const std::array<FieldPathLookupEntry, 256>& field_path_lookup() {
  static const std::array<FieldPathLookupEntry, 256> table =
      build_field_path_lookup(field_path_tree());
  return table;
}

namespace {

[[gnu::cold, gnu::noinline]] Err<DemoError> depth_exceeded() {
  return make_err(DemoError::parse("field path exceeds maximum depth of " +
                                   std::to_string(kFieldPathMaxDepth)));
}

[[gnu::cold, gnu::noinline]] Err<DemoError> too_many_paths(uint64_t held, uint64_t max_paths) {
  return make_err(DemoError::limit_exceeded("entity field paths", held + 1, max_paths));
}

[[gnu::cold, gnu::noinline]] Err<DemoError> pop_too_far(uint64_t n, uint64_t last) {
  return make_err(DemoError::parse("cannot pop " + std::to_string(n) +
                                   " levels from field path at depth " + std::to_string(last + 1)));
}

// Component arithmetic is modulo 256, so operands are taken modulo 2^32 too: the low byte is all
// that counts, and no sum can overflow.
[[gnu::always_inline]] inline void add_last(FieldPath& p, uint32_t k) {
  p.set_component(p.last, static_cast<uint8_t>(p.component(p.last) + k));
}

// The path's first `depth` components, the rest cleared.
inline uint64_t low_components(uint64_t packed, uint64_t depth) {
  return packed & ((uint64_t{1} << (8 * depth)) - 1);  // depth is at most 7
}

[[gnu::always_inline]] inline Status<DemoError> push(FieldPath& p, uint32_t v) {
  if (p.last + 1 >= kFieldPathMaxDepth) [[unlikely]] return depth_exceeded();
  p.last += 1;
  p.set_component(p.last, static_cast<uint8_t>(v));
  return {};
}

[[gnu::always_inline]] inline Status<DemoError> pop(FieldPath& p, uint64_t n) {
  if (n > p.last) [[unlikely]] return pop_too_far(n, p.last);
  p.last -= n;
  p.packed = low_components(p.packed, p.last + 1);
  return {};
}

[[gnu::always_inline]] inline void pop_to_root(FieldPath& p) {
  p.packed &= 0xFF;
  p.last = 0;
}

template <class Reader>
[[gnu::always_inline]] inline ReadResult<Reader, uint32_t> read_zigzag32(Reader& r) {
  const uint32_t v = QUARN_TRY(r.read_varint32());
  return (v >> 1) ^ (~(v & 1) + 1);
}

template <class Reader>
[[gnu::always_inline]] inline ReadResult<Reader, uint32_t> read_n(Reader& r, uint32_t n) {
  return static_cast<uint32_t>(QUARN_TRY(r.read_bits(n)));
}

// The field-path bit varint: prefixes select 2, 4, 10, 17 or 31 value bits.
template <class Reader>
[[gnu::always_inline]] inline ReadResult<Reader, uint32_t> read_fp_varint(Reader& reader) {
  static constexpr uint32_t kWidths[4] = {2, 4, 10, 17};
  for (uint32_t width : kWidths) {
    if (QUARN_TRY(reader.read_bit())) return read_n(reader, width);
  }
  return read_n(reader, 31);
}

// Adds `delta()` to every component whose flag bit is set.
template <class Reader, class Delta>
[[gnu::always_inline]] inline Status<DemoError> adjust_all(FieldPath& p, Reader& r, Delta delta) {
  for (uint64_t i = 0; i <= p.last; ++i) {
    if (QUARN_TRY(r.read_bit())) {
      const uint32_t d = QUARN_TRY(delta());
      p.set_component(i, static_cast<uint8_t>(p.component(i) + d));
    }
  }
  return {};
}

template <class Read>
[[gnu::always_inline]] inline Status<DemoError> push_n(FieldPath& p, uint64_t times, Read read) {
  for (uint64_t i = 0; i < times; ++i) QUARN_TRY(push(p, QUARN_TRY(read())));
  return {};
}

// The operations that are rare in replays: out of line, so the reader and path of the common ones
// never have their address taken and stay in registers.
template <class Reader>
[[gnu::noinline]] Status<DemoError> apply_rare_op(FieldPathOp op, FieldPath& p, Reader& r) {
  using O = FieldPathOp;
  const auto var = [&r]() { return read_fp_varint(r); };
  const auto five = [&r]() { return read_n(r, 5); };
  switch (op) {
    case O::PushTwoVar:
      return push_n(p, 2, var);
    case O::PushTwo5Bit:
      return push_n(p, 2, five);
    case O::PushThreeVar:
      return push_n(p, 3, var);
    case O::PushThree5Bit:
      return push_n(p, 3, five);
    case O::IncLast1PushTwoVar:
      add_last(p, 1);
      return push_n(p, 2, var);
    case O::IncLast1PushThreeVar:
      add_last(p, 1);
      return push_n(p, 3, var);
    case O::IncLast1PushThree5Bit:
      add_last(p, 1);
      return push_n(p, 3, five);
    case O::IncLastVarPushThreeVar:
      add_last(p, QUARN_TRY(r.read_ubitvar()) + 2);
      return push_n(p, 3, var);
    case O::IncLastVarPushThree5Bit:
      add_last(p, QUARN_TRY(r.read_ubitvar()) + 2);
      return push_n(p, 3, five);
    case O::IncLastPushCount: {
      // The count comes from the stream; the depth check ends the loop by the eighth push.
      const uint32_t n = QUARN_TRY(r.read_ubitvar());
      add_last(p, QUARN_TRY(r.read_ubitvar()));
      return push_n(p, n, var);
    }
    case O::AdjustAllPushCount: {
      QUARN_TRY(adjust_all(p, r, [&r]() -> ReadResult<Reader, uint32_t> {
        return QUARN_TRY(read_zigzag32(r)) + 1;
      }));
      const uint32_t n = QUARN_TRY(r.read_ubitvar());
      return push_n(p, n, var);
    }
    case O::PopOneIncLast1:
      QUARN_TRY(pop(p, 1));
      add_last(p, 1);
      return {};
    case O::PopVarIncLast1:
      QUARN_TRY(pop(p, QUARN_TRY(var())));
      add_last(p, 1);
      return {};
    case O::PopVarIncLastSigned:
      QUARN_TRY(pop(p, QUARN_TRY(var())));
      add_last(p, QUARN_TRY(read_zigzag32(r)));
      return {};
    case O::PopVarAdjustAll:
      QUARN_TRY(pop(p, QUARN_TRY(var())));
      return adjust_all(p, r, [&r]() { return read_zigzag32(r); });
    default:
      return {};  // the common operations, applied by apply_op
  }
}

template <class Reader>
[[gnu::always_inline]] inline Status<DemoError> apply_op(FieldPathOp op, FieldPath& p, Reader& r) {
  using O = FieldPathOp;
  const auto var = [&r]() __attribute__((always_inline)) { return read_fp_varint(r); };
  const auto five = [&r]() __attribute__((always_inline)) { return read_n(r, 5); };
  switch (op) {
    case O::IncLast1:
      add_last(p, 1);
      return {};
    case O::IncLast2:
      add_last(p, 2);
      return {};
    case O::IncLast3:
      add_last(p, 3);
      return {};
    case O::IncLast4:
      add_last(p, 4);
      return {};
    case O::IncLastVarPlus5:
      add_last(p, QUARN_TRY(var()) + 5);
      return {};
    case O::IncLast1PushZero:
      add_last(p, 1);
      return push(p, 0);
    case O::IncLast1PushVar:
      add_last(p, 1);
      return push(p, QUARN_TRY(var()));
    case O::IncLastVarPushZero:
      add_last(p, QUARN_TRY(var()));
      return push(p, 0);
    case O::IncLastVarPushVar:
      add_last(p, QUARN_TRY(var()) + 2);
      return push(p, QUARN_TRY(var()) + 1);
    case O::IncLastPush3Bit:
      add_last(p, QUARN_TRY(read_n(r, 3)) + 2);
      return push(p, QUARN_TRY(read_n(r, 3)) + 1);
    case O::IncLastPush4Bit:
      add_last(p, QUARN_TRY(read_n(r, 4)) + 2);
      return push(p, QUARN_TRY(read_n(r, 4)) + 1);
    case O::PopToRootInc1:
      pop_to_root(p);
      add_last(p, 1);
      return {};
    case O::PopToRootIncVar:
      pop_to_root(p);
      add_last(p, QUARN_TRY(var()) + 1);
      return {};
    case O::PopToRootInc3Bit:
      pop_to_root(p);
      add_last(p, QUARN_TRY(read_n(r, 3)) + 1);
      return {};
    case O::PopToRootInc6Bit:
      pop_to_root(p);
      add_last(p, QUARN_TRY(read_n(r, 6)) + 1);
      return {};
    case O::IncParent1:
      if (p.last == 0) [[unlikely]] {
        return make_err(DemoError::parse("field path has no parent component to increment"));
      }
      p.set_component(p.last - 1, static_cast<uint8_t>(p.component(p.last - 1) + 1));
      return {};
    case O::Finish:
      p.finished = true;
      return {};
    case O::PushZero:
      return push(p, 0);
    case O::PushVar:
      return push(p, QUARN_TRY(var()));
    case O::IncLast1PushTwo5Bit:
      add_last(p, 1);
      return push_n(p, 2, five);
    case O::IncLastVarPushTwoVar:
      add_last(p, QUARN_TRY(r.read_ubitvar()) + 2);
      return push_n(p, 2, var);
    case O::IncLastVarPushTwo5Bit:
      add_last(p, QUARN_TRY(r.read_ubitvar()) + 2);
      return push_n(p, 2, five);
    case O::PopOneIncLastVar:
      QUARN_TRY(pop(p, 1));
      add_last(p, QUARN_TRY(var()) + 1);
      return {};
    case O::AdjustAll:
      return adjust_all(p, r, [&r]() __attribute__((always_inline)) { return read_zigzag32(r); });
    case O::AdjustAll4Bit:
      return adjust_all(
          p, r, [&r]() __attribute__((always_inline)) -> ReadResult<Reader, uint32_t> {
            return QUARN_TRY(read_n(r, 4)) - 7;
          });
    default: {
      FieldPath path = p;
      Reader reader = r;
      Status<DemoError> status = apply_rare_op(op, path, reader);
      p = path;
      r = reader;
      return status;
    }
  }
}

constexpr uint32_t kLongestCode = 17;

// Codes longer than the 8-bit lookahead, resolved by the 9 bits after their first 8: one table
// per inner node the first 8 bits lead to. Built once from the same tree, so it answers exactly
// what the walk would.
struct LongCodeTables {
  static constexpr uint32_t kRestBits = kLongestCode - 8;
  std::array<int16_t, 256> table_of{};  // by the first 8 bits; -1 where the lookahead resolves
  std::vector<std::array<FieldPathLookupEntry, size_t{1} << kRestBits>> tables;
};

LongCodeTables build_long_code_tables(const FieldPathTree& tree) {
  LongCodeTables out;
  out.table_of.fill(-1);
  const FieldPathNode* root = &tree.nodes[static_cast<size_t>(tree.root)];
  if (root->op >= 0) return out;
  for (size_t i = 0; i < 256; ++i) {
    const FieldPathNode* node = root;
    for (uint32_t d = 0; d < 8 && node->op < 0; ++d)
      node = &tree.nodes[static_cast<size_t>(node->child[(i >> d) & 1])];
    if (node->op >= 0) continue;
    out.table_of[i] = static_cast<int16_t>(out.tables.size());
    auto& table = out.tables.emplace_back();
    for (size_t rest = 0; rest < table.size(); ++rest) {
      const FieldPathNode* n = node;
      uint32_t d = 0;
      while (n->op < 0 && d < LongCodeTables::kRestBits)
        n = &tree.nodes[static_cast<size_t>(n->child[(rest >> d++) & 1])];
      if (n->op >= 0) table[rest] = {static_cast<FieldPathOp>(n->op), static_cast<uint8_t>(8 + d)};
    }
  }
  return out;
}

const LongCodeTables& long_code_tables() {
  static const LongCodeTables tables = build_long_code_tables(field_path_tree());
  return tables;
}

// Both tables, built as the program starts, so that reading a delta's paths asks for neither.
const std::array<FieldPathLookupEntry, 256>& kLookup = field_path_lookup();
const LongCodeTables& kLongCodes = long_code_tables();

// A code longer than the lookahead, or one near the end of the stream: the tree, one level per
// bit. With room for the longest code the bits come from one peek.
[[gnu::noinline]] DemoResult<FieldPathOp> read_op_slowly(BitReader& reader) {
  const FieldPathTree& tree = field_path_tree();
  const FieldPathNode* node = &tree.nodes[static_cast<size_t>(tree.root)];
  if (reader.bits_left() >= kLongestCode) {
    const uint64_t bits = reader.peek_bits(kLongestCode);
    uint32_t used = 0;
    while (node->op < 0 && used < kLongestCode) {
      node = &tree.nodes[static_cast<size_t>(node->child[(bits >> used) & 1])];
      ++used;
    }
    if (node->op >= 0) {
      (void)reader.skip_bits(used);
      return static_cast<FieldPathOp>(node->op);
    }
    node = &tree.nodes[static_cast<size_t>(tree.root)];
  }
  while (node->op < 0) {
    const bool bit = QUARN_TRY(reader.read_bit());
    node = &tree.nodes[static_cast<size_t>(node->child[bit])];
  }
  return static_cast<FieldPathOp>(node->op);
}

// One operation's code: with room for the longest code, one peek and at most two table reads.
// The entry of the code at the start of `bits` (at least the longest code's length of them), or
// null where the tables do not resolve it.
[[gnu::always_inline]] inline const FieldPathLookupEntry* code_entry(
    uint64_t bits, const std::array<FieldPathLookupEntry, 256>& lookup,
    const LongCodeTables& long_codes) {
  const FieldPathLookupEntry* entry = &lookup[bits & 0xFF];
  if (entry->length != 0) [[likely]] return entry;
  const int16_t table = long_codes.table_of[bits & 0xFF];
  if (table < 0) return nullptr;
  entry = &long_codes.tables[static_cast<size_t>(table)]
                            [(bits >> 8) & ((uint64_t{1} << LongCodeTables::kRestBits) - 1)];
  return entry->length != 0 ? entry : nullptr;
}

[[gnu::always_inline]] inline DemoResult<FieldPathOp> read_op(
    BitReader& reader, const std::array<FieldPathLookupEntry, 256>& lookup,
    const LongCodeTables& long_codes) {
  const FieldPathLookupEntry* entry = nullptr;
  if (reader.bits_left() >= kLongestCode) [[likely]] {
    entry = code_entry(reader.peek_bits(kLongestCode), lookup, long_codes);
  } else if (reader.bits_left() >= 8) {
    entry = &lookup[reader.peek_bits(8)];
    if (entry->length == 0) entry = nullptr;
  }
  if (entry) [[likely]] {
    reader.read_bits_unchecked(entry->length);
    return entry->op;
  }
  return read_op_slowly(reader);
}

// The longest code and the most operand bits of any operation: AdjustAllPushCount adjusts up to
// 7 components (a flag and a varint32 each), reads a count and pushes up to 7 components.
constexpr uint64_t kUncheckedOpBits = kLongestCode + 7 * (1 + 40) + 34 + 7 * 35;

}  // namespace

DemoResult<uint32_t> read_ubitvar_fp(BitReader& reader) { return read_fp_varint(reader); }

Status<DemoError> push_component(FieldPath& path, uint64_t value) {
  return push(path, static_cast<uint32_t>(value));
}

Status<DemoError> apply_field_path_op(FieldPathOp op, FieldPath& path, BitReader& reader) {
  return apply_op(op, path, reader);
}

namespace {

// Gathers a delta's keys in a FieldKeyBlock, moving them to the spill vector if they pass the
// block, so the per-path cost is a store and a compare; also enforces the limit on paths.
class KeyOutput {
 public:
  KeyOutput(FieldKeyBlock& block, std::vector<FieldKey>& spill, uint64_t max_paths)
      : block_(block), spill_(spill), max_paths_(max_paths),
        room_(std::min<uint64_t>(FieldKeyBlock::kSize, max_paths)) {}

  [[gnu::always_inline]] Status<DemoError> add(FieldKey key) {
    if (count_ == room_) [[unlikely]] QUARN_TRY(make_room());
    block_.block[count_++] = key;
    return {};
  }
  // Room for `n` more keys without passing the limit (no more than a block).
  bool fits(uint64_t n) const { return n <= FieldKeyBlock::kSize && count_ + n <= room_; }
  // Adds keys already known to fit.
  [[gnu::always_inline]] void add_fitting(FieldKey key) { block_.block[count_++] = key; }
  void finish() {
    if (block_.spilled) {
      spill_.insert(spill_.end(), block_.block, block_.block + count_);
      count_ = 0;
    }
    block_.count = count_;
  }

 private:
  [[gnu::noinline]] Status<DemoError> make_room() {
    const uint64_t held = spill_.size() + count_;
    if (held >= max_paths_) return too_many_paths(held, max_paths_);
    spill_.insert(spill_.end(), block_.block, block_.block + count_);
    block_.spilled = true;
    count_ = 0;
    room_ = std::min<uint64_t>(FieldKeyBlock::kSize, max_paths_ - spill_.size());
    return {};
  }

  FieldKeyBlock& block_;
  std::vector<FieldKey>& spill_;
  const uint64_t max_paths_;
  uint64_t room_;
  uint64_t count_ = 0;
};

}  // namespace

Status<DemoError> read_field_paths(BitReader& reader, std::vector<FieldKey>& paths,
                                   const DecodeLimits& limits) {
  FieldKeyBlock block;
  QUARN_TRY(read_field_keys(reader, block, paths, limits));
  if (!block.spilled) paths.assign(block.block, block.block + block.count);
  return {};
}

Status<DemoError> read_field_keys(BitReader& reader, FieldKeyBlock& block,
                                  std::vector<FieldKey>& paths, const DecodeLimits& limits) {
  paths.clear();
  block.count = 0;
  block.spilled = false;
  const std::array<FieldPathLookupEntry, 256>& lookup = kLookup;
  const LongCodeTables& long_codes = kLongCodes;
  KeyOutput out(block, paths, limits.entity_field_paths);
  FieldPath path = FieldPath::start();
  for (;;) {
    // With room for the longest code and the most operands any operation reads, no read of
    // this operation needs a check.
    if (reader.bits_left() >= kUncheckedOpBits) [[likely]] {
      // A stretch of operations with room for the widest: read unchecked, from a register.
      BufferedBitReader bits(reader);
      const uint64_t last_roomy = reader.end() - kUncheckedOpBits;
      bool stopped = false;  // at Finish, or before a code the tables do not resolve
      while (!stopped && bits.position() <= last_roomy) {
        uint32_t held;
        const uint64_t window = bits.peek_held(kLongestCode, held);
        if ((window & 1) == 0) {
          // IncLast1 is the one-bit code 0, so a run of zero bits is a run of IncLast1: its
          // paths come without a table lookup per operation.
          const uint32_t run = std::min<uint32_t>(
              static_cast<uint32_t>(std::countr_zero(window | (uint64_t{1} << held))), held);
          if (out.fits(run)) [[likely]] {
            const uint64_t shift = 8 * path.last;
            const uint64_t rest = path.packed & ~(uint64_t{0xFF} << shift);
            uint64_t component = (path.packed >> shift) & 0xFF;
            for (uint32_t i = 0; i < run; ++i) {
              component = (component + 1) & 0xFF;
              out.add_fitting((path.last << 56) | rest | (component << shift));
            }
            path.packed = rest | (component << shift);
            bits.skip(run);
            continue;
          }
        }
        const FieldPathLookupEntry* entry = code_entry(window, lookup, long_codes);
        if (!entry) [[unlikely]] {
          stopped = true;  // left to the checked reads below
          break;
        }
        bits.skip(entry->length);
        if (entry->op <= FieldPathOp::IncLast4) {
          // IncLast2 to IncLast4 (IncLast1 outside a run too): a constant step, no dispatch.
          add_last(path, static_cast<uint32_t>(entry->op) + 1);
          const auto added = out.add(field_key(path));
          if (!added.ok()) [[unlikely]] {
            bits.sync();
            return added;
          }
          continue;
        }
        if (entry->op == FieldPathOp::Finish) {
          bits.sync();
          out.finish();
          return {};
        }
        Status<DemoError> applied = apply_op(entry->op, path, bits);
        if (!applied.ok()) [[unlikely]] {
          bits.sync();
          return applied;
        }
        if (path.finished) {
          bits.sync();
          out.finish();
          return {};
        }
        applied = out.add(field_key(path));
        if (!applied.ok()) [[unlikely]] {
          bits.sync();
          return applied;
        }
      }
      bits.sync();
      if (!stopped) continue;
    }
    {
      // The path is copied so that only the copy is ever handed to code that is not inlined.
      FieldPath checked_path = path;
      const FieldPathOp op = QUARN_TRY(read_op(reader, lookup, long_codes));
      QUARN_TRY(apply_op(op, checked_path, reader));
      path = checked_path;
    }
    if (path.finished) {
      out.finish();
      return {};
    }
    QUARN_TRY(out.add(field_key(path)));
  }
}

}  // namespace quarn
