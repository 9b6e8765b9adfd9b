// Flattened serializers and their field tree: each field's parsed type, how its value is read
// (decoder) and what makes it more than one value (fixed array, growable vector, vector of nested
// serializers, pointer). Everything is decided once when serializers are built; the trees are then
// shared read-only by every copy of the parser state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "demo_format/entity/field_decoder.h"
#include "demo_format/entity/field_path.h"

namespace quarn {

// The structure of a type text such as "CUtlVector< int32 >", "int32[48]" or "CEntity*".
struct FieldType {
  std::optional<uint64_t> count;          // a decimal bracket text
  std::string base;                       // name without pointer mark, brackets or argument
  std::optional<std::string> count_text;  // a bracket text that is not a decimal number
  std::shared_ptr<const FieldType> generic;  // the template argument, immutable once parsed
  bool pointer = false;
};

struct FieldSpecial {
  enum class Kind : uint8_t { FixedArray, DynamicArray, DynamicSerializerArray, Pointer };
  Kind kind = Kind::Pointer;
  uint64_t length = 0;   // FixedArray
  FieldDecoder decoder;  // DynamicArray: the element decoder

  static FieldSpecial fixed_array(uint64_t length);
  static FieldSpecial dynamic_array(FieldDecoder element);
  static FieldSpecial dynamic_serializer_array();
  static FieldSpecial pointer_field();

  bool is_pointer() const { return kind == Kind::Pointer; }
  // Growable vectors: every element shares the one element field of the child serializer.
  bool is_vector() const { return kind == Kind::DynamicArray || kind == Kind::DynamicSerializerArray; }
  const uint64_t* fixed_array_length() const { return kind == Kind::FixedArray ? &length : nullptr; }
  const FieldDecoder* dynamic_array_decoder() const {
    return kind == Kind::DynamicArray ? &decoder : nullptr;
  }
};

struct Serializer;

struct SerializerField {
  // Read for every value of the field: first, so they share cache lines.
  FieldDecoder decoder;
  std::shared_ptr<const Serializer> child;
  std::optional<FieldSpecial> special;

  FieldType field_type;
  std::string var_type;
  std::string var_name;
  std::optional<std::string> field_serializer_name;
  std::optional<std::string> send_node;
  std::optional<std::string> var_encoder;
  std::optional<int32_t> bit_count;
  std::optional<float> low_value;
  std::optional<float> high_value;
  std::optional<int32_t> encode_flags;

  bool is_vector() const { return special && special->is_vector(); }
};

// A flattened serializer: its name (empty for the array and vector sub-trees) and ordered shared
// fields.
struct Serializer {
  std::string name;
  std::vector<std::shared_ptr<const SerializerField>> fields;
};

// `field_at_path` for the keys of one delta, in order: neighbouring keys mostly differ only in
// their last component, so the serializer holding the last component is remembered by the rest
// of the key, and such a key costs one step instead of a walk from the top.
class FieldResolver {
 public:
  explicit FieldResolver(const Serializer& top)
      : top_fields_(top.fields.data()), top_size_(top.fields.size()) {}

  const SerializerField* resolve(FieldKey key) {
    if (key < top_size_) return top_fields_[key].get();  // a depth-1 key is its only component
    const uint64_t shift = 8 * (key >> 56);
    if ((key & ~(uint64_t{0xFF} << shift)) == parent_prefix_) [[likely]]
      return in_parent(static_cast<uint8_t>(key >> shift));
    return walk(key);
  }

 private:
  const SerializerField* in_parent(uint8_t component) const {
    if (parent_is_vector_) return parent_->fields.empty() ? nullptr : parent_->fields[0].get();
    return component < parent_->fields.size() ? parent_->fields[component].get() : nullptr;
  }
  const SerializerField* walk(FieldKey key);  // inline, below

  const std::shared_ptr<const SerializerField>* top_fields_;
  uint64_t top_size_;
  FieldKey parent_prefix_ = ~FieldKey{0};  // never a key's prefix: depth byte 0xFF
  const Serializer* parent_ = nullptr;
  bool parent_is_vector_ = false;
};

inline const SerializerField* FieldResolver::walk(FieldKey key) {
  // The walk of field_at_path, remembering the serializer it takes the last component from.
  const auto component = [key](uint64_t i) { return static_cast<uint8_t>(key >> (8 * i)); };
  if (component(0) >= top_size_) [[unlikely]] return nullptr;
  const SerializerField* field = top_fields_[component(0)].get();
  const uint64_t last = key >> 56;
  for (uint64_t i = 1; i <= last; ++i) {
    const Serializer* child = field->child.get();
    if (!child) return field;
    if (i == last) {
      parent_prefix_ = key & ~(uint64_t{0xFF} << (8 * last));
      parent_ = child;
      parent_is_vector_ = field->is_vector();
      return in_parent(component(i));
    }
    if (field->is_vector()) {
      if (child->fields.empty()) [[unlikely]] return nullptr;
      field = child->fields[0].get();
    } else {
      if (component(i) >= child->fields.size()) [[unlikely]] return nullptr;
      field = child->fields[component(i)].get();
    }
  }
  return field;
}

// The field a path reaches in `serializer`'s tree; a path deeper than the tree stops at the last
// field that has no child.
DemoResult<const SerializerField*> resolve_field_path(const Serializer& serializer, FieldKey path);
// The same without the error: null where `resolve_field_path` fails.
const SerializerField* field_at_path(const Serializer& serializer, FieldKey path);

struct ArrayLengthConstant {
  std::string_view name;
  uint64_t value;
};

// Constant configuration of the decoder choice.
struct DecoderProfile {
  std::optional<std::string_view> ammo_field_name;
  std::span<const ArrayLengthConstant> array_length_constants;
  std::span<const std::string_view> pointer_types;
  std::span<const std::string_view> serializer_array_types;
  bool char_as_integer = true;
  bool pitch_yaw_angles = true;
  bool raw_precise_angles = true;
};

const DecoderProfile& builtin_decoder_profile();

struct DecoderChoice {
  FieldDecoder decoder;
  std::optional<FieldSpecial> special;
};

FieldType parse_field_type(std::string_view type_text);

// Never fails: unknown types read as U64, unknown array lengths as 64, an unusable float bit
// count as an unscaled float.
DecoderChoice choose_field_decoder(const DecoderProfile& profile, std::string_view type_text,
                                   std::string_view field_name, std::optional<int32_t> bit_count,
                                   std::optional<float> low_value, std::optional<float> high_value,
                                   std::optional<int32_t> encode_flags,
                                   std::optional<std::string_view> encoder,
                                   bool has_field_serializer);

FieldDecoder choose_float_decoder(std::string_view field_name, std::optional<int32_t> bit_count,
                                  std::optional<float> low_value, std::optional<float> high_value,
                                  std::optional<int32_t> encode_flags,
                                  std::optional<std::string_view> encoder);

// Leading and trailing white space removed (ASCII and the other Unicode white-space characters).
std::string_view trim_text(std::string_view text);

// An optional "+" then one or more digits "0" to "9", below 2^64; nothing else.
std::optional<uint64_t> parse_decimal(std::string_view text);

}  // namespace quarn
