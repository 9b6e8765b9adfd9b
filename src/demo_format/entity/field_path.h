// Field paths: the address of one field in a serializer's field tree. An entity delta lists the
// paths it changes, each derived from the one before by one of 40 operations whose Huffman code
// is built once per process from fixed weights. Codes of up to 8 bits resolve with one peek into
// a 256-entry table; longer ones walk the tree.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "demo_format/container/bit_reader.h"
#include "demo_format/container/demo_stream.h"

namespace quarn {

inline constexpr uint64_t kFieldPathMaxDepth = 7;

struct FieldPath {
  uint64_t last = 0;    // index of the last valid component (depth - 1)
  uint64_t packed = 0;  // component i in byte i, zero above `last`
  bool finished = false;

  // The path every delta starts from: the first IncLast1 makes it [0].
  static FieldPath start() {
    FieldPath p;
    p.packed = 255;
    return p;
  }
  uint64_t depth() const { return last + 1; }
  // The components live in one word rather than a byte array so the path stays in registers
  // while a delta's operations are applied: byte writes followed by whole-path copies stall.
  uint8_t component(uint64_t i) const { return static_cast<uint8_t>(packed >> (8 * i)); }
  void set_component(uint64_t i, uint8_t value) {
    const uint64_t shift = 8 * i;
    packed = (packed & ~(uint64_t{0xFF} << shift)) | (uint64_t{value} << shift);
  }
};

// A field path packed into 64 bits: component i in byte i, depth - 1 in the top byte.
using FieldKey = uint64_t;

inline FieldKey field_key(const FieldPath& path) {
  // Components above `last` are always zero, so the seven bytes can be taken whole.
  return (path.last << 56) | path.packed;
}

enum class FieldPathOp : uint8_t {
  IncLast1,
  IncLast2,
  IncLast3,
  IncLast4,
  IncLastVarPlus5,
  PushZero,
  PushVar,
  IncLast1PushZero,
  IncLast1PushVar,
  IncLastVarPushZero,
  IncLastVarPushVar,
  IncLastPush3Bit,
  IncLastPush4Bit,
  PushTwoVar,
  PushTwo5Bit,
  PushThreeVar,
  PushThree5Bit,
  IncLast1PushTwoVar,
  IncLast1PushTwo5Bit,
  IncLast1PushThreeVar,
  IncLast1PushThree5Bit,
  IncLastVarPushTwoVar,
  IncLastVarPushTwo5Bit,
  IncLastVarPushThreeVar,
  IncLastVarPushThree5Bit,
  IncLastPushCount,
  AdjustAllPushCount,
  PopOneIncLast1,
  PopOneIncLastVar,
  PopToRootInc1,
  PopToRootIncVar,
  PopToRootInc3Bit,
  PopToRootInc6Bit,
  PopVarIncLast1,
  PopVarIncLastSigned,
  PopVarAdjustAll,
  AdjustAll,
  IncParent1,
  AdjustAll4Bit,
  Finish,
};
inline constexpr size_t kFieldPathOpCount = 40;

struct FieldPathOpRow {
  const char* name;
  uint64_t weight;
};
// Rows by operation id; the weights fix the Huffman code.
extern const std::array<FieldPathOpRow, kFieldPathOpCount> kFieldPathOps;

// The Huffman tree as a node array: leaves 0..39 are the operations by id, inner nodes follow in
// order of creation, the root is last.
struct FieldPathNode {
  int16_t child[2] = {-1, -1};
  int16_t op = -1;  // the operation of a leaf; -1 for inner nodes
};
struct FieldPathLookupEntry {
  FieldPathOp op = FieldPathOp::Finish;
  uint8_t length = 0;  // code bits; 0 when the code is longer than 8 bits
};
struct FieldPathTree {
  std::array<FieldPathNode, 2 * kFieldPathOpCount - 1> nodes;
  int16_t root = 0;
};

FieldPathTree build_field_path_tree();
std::array<FieldPathLookupEntry, 256> build_field_path_lookup(const FieldPathTree& tree);

// Process-wide, built on first use; safe to call from any thread.
const FieldPathTree& field_path_tree();
const std::array<FieldPathLookupEntry, 256>& field_path_lookup();

// The field-path bit varint: prefixes select 2, 4, 10, 17 or 31 value bits.
DemoResult<uint32_t> read_ubitvar_fp(BitReader& reader);

Status<DemoError> push_component(FieldPath& path, uint64_t value);

// Applies one operation to the working path, reading its operands.
Status<DemoError> apply_field_path_op(FieldPathOp op, FieldPath& path, BitReader& reader);

// Refills `paths` with the keys of one delta's paths in stream order (capacity kept). At most
// `limits.entity_field_paths` paths are accepted.
Status<DemoError> read_field_paths(BitReader& reader, std::vector<FieldKey>& paths,
                                   const DecodeLimits& limits);

// The keys of one delta as `read_field_keys` leaves them: in `block` while they fit there (most
// deltas), else all of them in the caller's `spill` vector; so the common delta is never copied.
struct FieldKeyBlock {
  static constexpr size_t kSize = 256;
  FieldKey block[kSize];  // written up to `count`
  size_t count = 0;
  bool spilled = false;

  std::span<const FieldKey> keys(const std::vector<FieldKey>& spill) const {
    return spilled ? std::span<const FieldKey>(spill) : std::span<const FieldKey>(block, count);
  }
};

// `read_field_paths` into a block, `spill` holding the keys only when they pass the block.
Status<DemoError> read_field_keys(BitReader& reader, FieldKeyBlock& out,
                                  std::vector<FieldKey>& spill, const DecodeLimits& limits);

}  // namespace quarn
