/*
 * Checks a flattened-serializer message against the decode limits and its symbol bounds, then
 * builds the serializer registry from it. check_message runs first, and only because of it can
 * RegistryBuilder index symbols without checks. Field indices are checked later, in field_at.
 * RegistryBuilder walks the serializers in message order and builds each referenced field once
 * through a cache keyed by field index. It wraps array and vector fields in synthetic child
 * serializers.
 */
#include "demo_format/entity/send_tables.h"

#include <string>

#include "demo_format/entity/serializer.h"

namespace quarn {

namespace {

// An absent symbol passes. A present one must lie in 0..count-1, so with 3 symbols both index 3
// and index -1 fail, each with its own message.
Status<DemoError> check_symbol(std::optional<int32_t> symbol, const char* label, size_t count) {
  if (!symbol) return {};
  const int32_t index = *symbol;
  if (index < 0)
    return make_err(DemoError::parse(std::string("negative ") + label + " symbol index " +
                                     std::to_string(index)));
  if (static_cast<size_t>(index) >= count)
    return make_err(DemoError::parse(std::string(label) + " symbol index " + std::to_string(index) +
                                     " out of range (" + std::to_string(count) + " symbols)"));
  return {};
}

// Every symbol index is in range after this succeeds, and build and text rely on that. The field
// indices a serializer lists are checked later, in field_at.
Status<DemoError> check_message(const FlattenedSerializerMessage& message, const DecodeLimits& limits) {
  QUARN_TRY(check_limit(message.serializers.size(), limits.flattened_serializers,
                        "flattened serializers"));
  QUARN_TRY(check_limit(message.fields.size(), limits.flattened_serializer_fields,
                        "flattened serializer fields"));
  QUARN_TRY(check_limit(message.symbols.size(), limits.flattened_serializer_symbols,
                        "flattened serializer symbols"));
  // Each symbol is measured alone against the decoded-bytes limit, not as part of a total.
  for (const std::string& symbol : message.symbols)
    QUARN_TRY(check_limit(symbol.size(), limits.decoded_bytes, "flattened serializer symbol bytes"));
  const size_t symbols = message.symbols.size();
  for (const FlatSerializerRecord& serializer : message.serializers) {
    QUARN_TRY(check_limit(serializer.fields_index.size(), limits.flattened_serializer_fields,
                          "fields in one serializer"));
    // An absent serializer name is checked as symbol 0, matching the value_or(0) in build, so a
    // message with no symbols fails here.
    QUARN_TRY(check_symbol(serializer.serializer_name_sym.value_or(0), "serializer name", symbols));
  }
  for (const FlatFieldRecord& field : message.fields) {
    QUARN_TRY(check_symbol(field.var_type_sym, "field type", symbols));
    QUARN_TRY(check_symbol(field.var_name_sym, "field name", symbols));
    QUARN_TRY(check_symbol(field.field_serializer_name_sym, "nested serializer", symbols));
    QUARN_TRY(check_symbol(field.send_node_sym, "send node", symbols));
    QUARN_TRY(check_symbol(field.var_encoder_sym, "field encoder", symbols));
  }
  return {};
}

class RegistryBuilder {
 public:
  // Holds references to the message and limits, which must outlive the builder. The cache has one
  // empty slot per message field.
  RegistryBuilder(const FlattenedSerializerMessage& message, const DecodeLimits& limits)
      : message_(message), limits_(limits), cache_(message.fields.size()) {}

  // Serializers are built in message order and keyed by name, and a later serializer with a name
  // already present replaces the earlier entry. The registry is moved out, so one builder yields
  // one result.
  DemoResult<SerializerRegistry> build() {
    for (const FlatSerializerRecord& record : message_.serializers) {
      auto serializer = std::make_shared<Serializer>();
      serializer->name = message_.symbols[static_cast<size_t>(record.serializer_name_sym.value_or(0))];
      serializer->fields.reserve(record.fields_index.size());
      for (int32_t index : record.fields_index)
        serializer->fields.push_back(QUARN_TRY(field_at(index)));
      std::string name = serializer->name;
      registry_.insert_or_assign(std::move(name), std::move(serializer));
    }
    return std::move(registry_);
  }

 private:
  std::optional<std::string> text(std::optional<int32_t> symbol) const {
    if (!symbol) return std::nullopt;
    return message_.symbols[static_cast<size_t>(*symbol)];
  }

  // Builds a field on its first reference and returns that same shared record to every later
  // serializer that lists the index. A failed build leaves the slot empty.
  DemoResult<std::shared_ptr<const SerializerField>> field_at(int32_t index) {
    if (index < 0)
      return make_err(DemoError::parse("negative serializer field index " + std::to_string(index)));
    if (static_cast<size_t>(index) >= cache_.size())
      return make_err(DemoError::parse("serializer field index " + std::to_string(index) +
                                       " out of range (" + std::to_string(cache_.size()) +
                                       " fields)"));
    auto& cached = cache_[static_cast<size_t>(index)];
    if (!cached) cached = QUARN_TRY(build_field(message_.fields[static_cast<size_t>(index)]));
    return cached;
  }

  DemoResult<std::shared_ptr<const SerializerField>> build_field(const FlatFieldRecord& record) {
    SerializerField field;
    field.var_type = text(record.var_type_sym).value_or(std::string());
    field.var_name = text(record.var_name_sym).value_or(std::string());
    field.field_serializer_name = text(record.field_serializer_name_sym);
    field.send_node = text(record.send_node_sym);
    field.var_encoder = text(record.var_encoder_sym);
    field.bit_count = record.bit_count;
    field.low_value = record.low_value;
    field.high_value = record.high_value;
    field.encode_flags = record.encode_flags;
    // The decoder is chosen from the type text, name, quantization settings and encoder. A field
    // marked polymorphic takes the Poly decoder instead but keeps the chosen special.
    field.field_type = parse_field_type(field.var_type);
    DecoderChoice choice = choose_field_decoder(
        builtin_decoder_profile(), field.var_type, field.var_name, field.bit_count, field.low_value,
        field.high_value, field.encode_flags,
        field.var_encoder ? std::optional<std::string_view>(*field.var_encoder) : std::nullopt,
        field.field_serializer_name.has_value());
    field.decoder = record.has_polymorphic_types ? FieldDecoder(FieldDecoderKind::Poly) : std::move(choice.decoder);
    field.special = std::move(choice.special);

    // The nested serializer is looked up among those already registered, meaning those earlier in
    // message order. One not built yet leaves named null.
    std::shared_ptr<const Serializer> named;
    if (field.field_serializer_name)
      if (const auto* found = find_serializer(registry_, *field.field_serializer_name)) named = *found;
    QUARN_TRY(attach_tree(field, named));
    return std::shared_ptr<const SerializerField>(
        std::make_shared<const SerializerField>(std::move(field)));
  }

  // Element fields and child serializers below a field, by its special.
  Status<DemoError> attach_tree(SerializerField& field, const std::shared_ptr<const Serializer>& named) {
    // A plain or pointer field points straight at the nested serializer, or at null.
    if (!field.special || field.special->is_pointer()) {
      field.child = named;
      return {};
    }
    // A fixed array becomes a synthetic serializer holding length references to one shared element
    // record; for example, length 4 gives four references to the same element.
    if (const uint64_t* length = field.special->fixed_array_length()) {
      QUARN_TRY(check_limit(*length, limits_.fixed_array_elements, "fixed serializer array elements"));
      // Each field is checked alone; the total keeps many large arrays from adding up without
      // bound (one element reference each).
      array_elements_ += *length;
      QUARN_TRY(check_limit(array_elements_, limits_.flattened_serializer_fields,
                            "fixed serializer array elements"));
      SerializerField element = field;
      element.child = named;
      auto shared_element = std::make_shared<const SerializerField>(std::move(element));
      auto array = std::make_shared<Serializer>();
      array->fields.assign(static_cast<size_t>(*length), shared_element);
      field.child = std::move(array);
      return {};
    }
    // Any other special is a dynamic array with one element field. That field carries either the
    // special's element decoder or, for a vector of serializers, the default decoder with the
    // nested serializer as its child.
    SerializerField element;
    element.field_type = parse_field_type("");
    if (const FieldDecoder* decoder = field.special->dynamic_array_decoder()) {
      element.decoder = *decoder;
    } else {  // a growable vector of nested serializers
      element.decoder = FieldDecoder(FieldDecoderKind::Default);
      element.child = named;
    }
    auto vector = std::make_shared<Serializer>();
    vector->fields.push_back(std::make_shared<const SerializerField>(std::move(element)));
    field.child = std::move(vector);
    return {};
  }

  const FlattenedSerializerMessage& message_;
  const DecodeLimits& limits_;
  std::vector<std::shared_ptr<const SerializerField>> cache_;
  SerializerRegistry registry_;
  // Running total of fixed-array elements across every field this builder has built.
  uint64_t array_elements_ = 0;
};

}  // namespace

// Fails on the first limit or index violation and returns no partial registry.
DemoResult<SerializerRegistry> build_serializer_registry(const FlattenedSerializerMessage& message,
                                                         const DecodeLimits& limits) {
  QUARN_TRY(check_message(message, limits));
  return RegistryBuilder(message, limits).build();
}

}  // namespace quarn
