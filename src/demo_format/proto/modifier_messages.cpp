/*
 * Binds the modifier-table entry and its small vector message to field tables that the shared
 * proto decoder walks, then exposes three decoding entry points over them. decode_msg_vector
 * checks the wire type of one vector occurrence before handing it to the generic optional-message
 * codec. The two entry functions decode a whole entry either into a fresh value or merged onto an
 * existing one. Each spec() wraps a namespace-local table in a function-local constexpr
 * MessageSpec, so the returned reference stays valid for the whole program.
 */
#include "demo_format/proto/modifier_messages.h"

namespace quarn {

using proto::field;
using proto::FieldSpec;
using proto::MessageSpec;

namespace {

// Each row pairs a member pointer with its wire number and its name; numbers 1 to 4 map to x, y, z
// and w in order.
constexpr FieldSpec kVectorFields[] = {
    field<&CMsgVector::x>(1, "x"),
    field<&CMsgVector::y>(2, "y"),
    field<&CMsgVector::z>(3, "z"),
    field<&CMsgVector::w>(4, "w"),
};

using E = CModifierTableEntry;
// Numbers rise in order but have gaps: 17 to 19, 24, 29, 34, 39 and 44 have no row, and 49 to 60
// continue the float series after the string series.
constexpr FieldSpec kEntryFields[] = {
    field<&E::entry_type>(1, "entry_type"),
    field<&E::parent>(2, "parent"),
    field<&E::serial_number>(3, "serial_number"),
    field<&E::modifier_subclass>(4, "modifier_subclass"),
    field<&E::stack_count>(5, "stack_count"),
    field<&E::max_stack_count>(6, "max_stack_count"),
    field<&E::last_applied_time>(7, "last_applied_time"),
    field<&E::duration>(8, "duration"),
    field<&E::caster>(9, "caster"),
    field<&E::ability>(10, "ability"),
    field<&E::aura_provider_serial_number>(11, "aura_provider_serial_number"),
    field<&E::aura_provider_ehandle>(12, "aura_provider_ehandle"),
    field<&E::ability_subclass>(13, "ability_subclass"),
    field<&E::in_aura_range>(14, "in_aura_range"),
    field<&E::creation_time>(15, "creation_time"),
    field<&E::attributes>(16, "attributes"),
    field<&E::bool1>(20, "bool1"),
    field<&E::bool2>(21, "bool2"),
    field<&E::bool3>(22, "bool3"),
    field<&E::bool4>(23, "bool4"),
    field<&E::int1>(25, "int1"),
    field<&E::int2>(26, "int2"),
    field<&E::int3>(27, "int3"),
    field<&E::int4>(28, "int4"),
    field<&E::float1>(30, "float1"),
    field<&E::float2>(31, "float2"),
    field<&E::float3>(32, "float3"),
    field<&E::float4>(33, "float4"),
    field<&E::uint1>(35, "uint1"),
    field<&E::uint2>(36, "uint2"),
    field<&E::uint3>(37, "uint3"),
    field<&E::uint4>(38, "uint4"),
    field<&E::vec1>(40, "vec1"),
    field<&E::vec2>(41, "vec2"),
    field<&E::vec3>(42, "vec3"),
    field<&E::vec4>(43, "vec4"),
    field<&E::string1>(45, "string1"),
    field<&E::string2>(46, "string2"),
    field<&E::string3>(47, "string3"),
    field<&E::string4>(48, "string4"),
    field<&E::float5>(49, "float5"),
    field<&E::float6>(50, "float6"),
    field<&E::float7>(51, "float7"),
    field<&E::float8>(52, "float8"),
    field<&E::float9>(53, "float9"),
    field<&E::float10>(54, "float10"),
    field<&E::float11>(55, "float11"),
    field<&E::float12>(56, "float12"),
    field<&E::float13>(57, "float13"),
    field<&E::float14>(58, "float14"),
    field<&E::float15>(59, "float15"),
    field<&E::float16>(60, "float16"),
};
// The count is 16 rows for numbers 1 to 16, six groups of four for the bool, int, float, uint, vec
// and string series, and 12 for float5 to float16, giving 52. Adding or dropping a row without
// changing this number fails the build.
static_assert(std::size(kEntryFields) == 52);

}  // namespace

const MessageSpec& CMsgVector::spec() {
  static constexpr MessageSpec s{"CMsgVector", kVectorFields};
  return s;
}
const MessageSpec& CModifierTableEntry::spec() {
  static constexpr MessageSpec s{"CModifierTableEntry", kEntryFields};
  return s;
}

ProtoStatus decode_msg_vector(WireType wire_type, std::optional<CMsgVector>& target,
                              proto::WireCursor& in, int budget) {
  // Any occurrence that is not length-delimited fails here with a message naming the wire type
  // received, and this function returns before reading anything from the cursor.
  if (wire_type != WireType::LengthDelimited)
    return make_err(ProtoDecodeError(std::string("invalid wire type: ") +
                                     wire_type_name(wire_type) + " (expected LengthDelimited)"));
  // The caller's budget is passed through unchanged.
  return proto::FieldCodec<std::optional<CMsgVector>>::read(target, in, wire_type, budget);
}

ProtoResult<CModifierTableEntry> decode_modifier_table_entry(std::span<const uint8_t> data) {
  return decode_message<CModifierTableEntry>(data);
}

ProtoStatus decode_modifier_entry_fields(CModifierTableEntry& entry,
                                         std::span<const uint8_t> data) {
  return decode_message_into(entry, data);
}

}  // namespace quarn
