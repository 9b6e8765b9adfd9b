// The entries of the "ActiveModifiers" string table (one buff or debuff on a unit each) and the
// small vector message that they, the Damage user message and the datasets' own decoders share.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "demo_format/proto/wire.h"

namespace quarn {

struct CMsgVector {
  std::optional<float> x;
  std::optional<float> y;
  std::optional<float> z;
  std::optional<float> w;
  static const proto::MessageSpec& spec();
};

struct CModifierTableEntry {
  std::optional<int32_t> entry_type;
  std::optional<int32_t> parent;
  std::optional<int32_t> serial_number;
  std::optional<int32_t> modifier_subclass;
  std::optional<int32_t> stack_count;
  std::optional<int32_t> max_stack_count;
  std::optional<float> last_applied_time;
  std::optional<float> duration;
  std::optional<int32_t> caster;
  std::optional<int32_t> ability;
  std::optional<int32_t> aura_provider_serial_number;
  std::optional<int32_t> aura_provider_ehandle;
  std::optional<int32_t> ability_subclass;
  std::optional<bool> in_aura_range;
  std::optional<float> creation_time;
  std::optional<int32_t> attributes;
  std::optional<bool> bool1, bool2, bool3, bool4;
  std::optional<int32_t> int1, int2, int3, int4;
  std::optional<float> float1, float2, float3, float4;
  std::optional<uint64_t> uint1, uint2, uint3, uint4;
  std::optional<CMsgVector> vec1, vec2, vec3, vec4;
  std::optional<std::string> string1, string2, string3, string4;
  std::optional<float> float5, float6, float7, float8, float9, float10, float11, float12, float13,
      float14, float15, float16;
  static const proto::MessageSpec& spec();
};

// Merges one length-delimited CMsgVector occurrence into `target`, creating it when absent.
// `budget` is that of the message holding the vector. The caller adds its own stack pair.
ProtoStatus decode_msg_vector(WireType wire_type, std::optional<CMsgVector>& target,
                              proto::WireCursor& in, int budget = kProtoNestingBudget);

ProtoResult<CModifierTableEntry> decode_modifier_table_entry(std::span<const uint8_t> data);
// Merges every field of `data` into `entry`.
ProtoStatus decode_modifier_entry_fields(CModifierTableEntry& entry,
                                         std::span<const uint8_t> data);

}  // namespace quarn
