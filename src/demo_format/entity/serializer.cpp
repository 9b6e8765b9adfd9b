/*
 * Parses the type texts of serializer fields and chooses each field's decoder and special
 * handling. trim_text strips ASCII spaces and the listed wide spaces. parse_type splits a text
 * into a pointer, a fixed array with its count, or a generic with its inner type, recursing on
 * generics up to kMaxTypeDepth. choose checks those same shapes and returns a FieldDecoder plus an
 * optional FieldSpecial, using a DecoderProfile for array-length constants, pointer types and
 * serializer-array types. Field-path lookups go through FieldResolver, and a null result becomes
 * an error naming the serializer.
 */
#include "demo_format/entity/serializer.h"

#include <algorithm>
#include <string>

namespace quarn {
namespace {

using K = FieldDecoderKind;

// Type texts come from the file: nesting deeper than this is not a real type, and each level
// costs a stack frame, so deeper texts stop being taken apart (the rest reads as one name).
constexpr int kMaxTypeDepth = 32;

constexpr ArrayLengthConstant kArrayLengthConstants[] = {
    {"MAX_ABILITY_DRAFT_ABILITIES", 48},
    {"DOTA_ABILITY_DRAFT_HEROES_PER_GAME", 10},
};
constexpr std::string_view kPointerTypes[] = {"CBodyComponentDCGBaseAnimating"};
constexpr std::string_view kSerializerArrayTypes[] = {"m_SpeechBubbles",
                                                      "DOTA_CombatLogQueryProgress"};

// Unicode white space in UTF-8 beyond the ASCII blank, tab and line ends.
constexpr std::string_view kWideSpaces[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// Covers blank plus tab, line feed, vertical tab, form feed and carriage return ('\t' through
// '\r').
bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Returns the length of one leading space: 1 for an ASCII space, or the byte length of a listed
// wide space. trim_text calls it until it returns 0.
size_t leading_space(std::string_view t) {
  if (t.empty()) return 0;
  if (ascii_space(t.front())) return 1;
  for (std::string_view w : kWideSpaces)
    if (t.starts_with(w)) return w.size();
  return 0;
}

size_t trailing_space(std::string_view t) {
  if (t.empty()) return 0;
  if (ascii_space(t.back())) return 1;
  for (std::string_view w : kWideSpaces)
    if (t.ends_with(w)) return w.size();
  return 0;
}

}  // namespace

// Accepts one optional '+' followed only by digits. "+12" gives 12, while "", "+", "-1", "1 2" and
// values above the uint64 maximum give nullopt.
std::optional<uint64_t> parse_decimal(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, uint64_t{10}, &value) ||
        __builtin_add_overflow(value, static_cast<uint64_t>(c - '0'), &value))
      return std::nullopt;
  }
  return value;
}

namespace {

bool contains(std::span<const std::string_view> list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Order matters here. A trailing '*' is checked first, so "int32[4]*" is a pointer to base
// "int32[4]". Next, a closing ']' makes a fixed array whose base is the text before the first '['.
// Then generics use the first '<' and the last '>', so "A<B<C>>" parses "B<C>" recursively.
FieldType parse_type(std::string_view text, int depth) {
  FieldType type;
  const std::string_view t = trim_text(text);
  if (t.ends_with('*')) {
    type.base = trim_text(t.substr(0, t.size() - 1));
    type.pointer = true;
    return type;
  }
  const size_t bracket = t.find('[');
  if (bracket != std::string_view::npos && t.ends_with(']')) {
    type.base = trim_text(t.substr(0, bracket));
    const std::string_view c = trim_text(t.substr(bracket + 1, t.size() - bracket - 2));
    // A count that is not decimal, such as a constant name, is kept as text and count stays empty.
    if (auto n = parse_decimal(c)) {
      type.count = n;
    } else {
      type.count_text = std::string(c);
    }
    return type;
  }
  const size_t open = t.find('<');
  const size_t close = t.rfind('>');
  // Past kMaxTypeDepth, the whole remaining text becomes the base name.
  if (open != std::string_view::npos && close != std::string_view::npos && close > open &&
      depth < kMaxTypeDepth) {
    type.base = trim_text(t.substr(0, open));
    type.generic = std::make_shared<const FieldType>(
        parse_type(t.substr(open + 1, close - open - 1), depth + 1));
    return type;
  }
  type.base = t;
  return type;
}

// Bundles the per-field inputs so the recursive choice passes a single reference. The profile is
// held by reference and must outlive it.
struct ChoiceArgs {
  const DecoderProfile& profile;
  std::string_view field_name;
  std::optional<int32_t> bit_count;
  std::optional<float> low_value, high_value;
  std::optional<int32_t> encode_flags;
  std::optional<std::string_view> encoder;

  FieldDecoder float_decoder() const {
    return choose_float_decoder(field_name, bit_count, low_value, high_value, encode_flags, encoder);
  }
  bool encoder_is(std::string_view name) const { return encoder && *encoder == name; }
};

DecoderChoice plain(FieldDecoder decoder) { return {std::move(decoder), std::nullopt}; }
DecoderChoice plain(K kind) { return {FieldDecoder(kind), std::nullopt}; }
DecoderChoice pointer() { return {FieldDecoder(K::Bool), FieldSpecial::pointer_field()}; }

// qangle_precise wins over any bit count, and pitch-yaw is used only when the profile allows it.
// Otherwise a nonzero bit count selects bit-count angles, and 0 or absent selects coord angles.
DecoderChoice choose_angle(const ChoiceArgs& a) {
  const int64_t n = a.bit_count.value_or(0);
  if (a.encoder_is("qangle_precise"))
    return plain(a.profile.raw_precise_angles ? K::QAnglePreciseRaw : K::QAnglePrecise);
  // A negative count widens to a huge width, which every read refuses as a shortfall.
  const uint64_t width = static_cast<uint64_t>(n);
  if (a.encoder_is("qangle_pitch_yaw") && a.profile.pitch_yaw_angles)
    return plain(FieldDecoder::angle_bits(K::QAnglePitchYaw, width));
  if (n != 0) return plain(FieldDecoder::angle_bits(K::QAngleBitCount, width));
  return plain(K::QAngleCoord);
}

// Returns nullopt for unknown names, so choose can still try the serializer-array list and the
// integer fallbacks. All four signed sizes share one I64 decoder, and component types become
// pointers read as a Bool.
std::optional<DecoderChoice> choose_by_type_name(const ChoiceArgs& a, std::string_view t) {
  if (t == "bool") return plain(K::Bool);
  if (t == "int8" || t == "int16" || t == "int32" || t == "int64") return plain(K::I64);
  if (t == "char") return plain(a.profile.char_as_integer ? K::U64 : K::String);
  if (t == "float32" || t == "GameTime_t" || t == "CNetworkedQuantizedFloat")
    return plain(a.float_decoder());
  if (t == "Vector" || t == "VectorWS") {
    if (a.encoder_is("normal")) return plain(K::Vector3Normal);
    return plain(FieldDecoder::with_inner(K::Vector3, a.float_decoder()));
  }
  if (t == "Vector2D") return plain(FieldDecoder::with_inner(K::Vector2, a.float_decoder()));
  if (t == "Vector4D") return plain(FieldDecoder::with_inner(K::Vector4, a.float_decoder()));
  if (t == "QAngle") return choose_angle(a);
  if (t == "Quaternion") return plain(FieldDecoder::float_vec(4, a.float_decoder()));
  if (t == "CTransform") return plain(FieldDecoder::float_vec(6, a.float_decoder()));
  if (t == "CUtlString" || t == "CUtlSymbolLarge" || t == "CGlobalSymbol") return plain(K::String);
  if (t == "CUtlBinaryBlock") return plain(K::BinaryBlock);
  static constexpr std::string_view kComponents[] = {
      "CBodyComponent",
      "CLightComponent",
      "CRenderComponent",
      "CPhysicsComponent",
      "CBodyComponentPoint",
      "CBodyComponentBaseAnimating",
      "C_BodyComponentBaseAnimating",
      "CBodyComponentBaseModelEntity",
      "CBodyComponentSkeletonInstance",
      "CBodyComponentBaseAnimatingOverlay",
      "C_BodyComponentBaseAnimatingOverlay",
  };
  if (contains(kComponents, t)) return pointer();
  return std::nullopt;
}

// Checks run in a fixed order: depth limit, the profile's ammo field name (before any type text),
// pointer suffix, fixed arrays, generics, profile pointer types, the fixed8 encoder, known type
// names, serializer-array types, and finally U64 or U64Fixed64.
DecoderChoice choose(const ChoiceArgs& a, std::string_view type_text, bool has_serializer,
                     int depth) {
  if (depth > kMaxTypeDepth) return plain(K::U64);
  if (a.profile.ammo_field_name && *a.profile.ammo_field_name == a.field_name) return plain(K::Ammo);
  const std::string_view t = trim_text(type_text);
  if (t.ends_with('*')) return pointer();

  const size_t bracket = t.find('[');
  if (bracket != std::string_view::npos && t.ends_with(']')) {
    const std::string_view e = trim_text(t.substr(0, bracket));
    const std::string_view c = trim_text(t.substr(bracket + 1, t.size() - bracket - 2));
    if (e == "char") return plain(K::String);
    // Length defaults to 64 when the count is neither decimal nor a profile constant. With the
    // built-in profile, "X[MAX_ABILITY_DRAFT_ABILITIES]" gets 48.
    uint64_t length = 64;
    if (auto n = parse_decimal(c)) {
      length = *n;
    } else {
      for (const ArrayLengthConstant& constant : a.profile.array_length_constants) {
        if (constant.name == c) {
          length = constant.value;
          break;
        }
      }
    }
    // The element decoder is chosen from the base type one level deeper, and the array length goes
    // into the special.
    DecoderChoice element = choose(a, e, has_serializer, depth + 1);
    return {std::move(element.decoder), FieldSpecial::fixed_array(length)};
  }

  const size_t open = t.find('<');
  const size_t close = t.rfind('>');
  if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
    const std::string_view outer = trim_text(t.substr(0, open));
    const std::string_view inner = trim_text(t.substr(open + 1, close - open - 1));
    if (outer == "CUtlVector" || outer == "CNetworkUtlVectorBase" ||
        outer == "CUtlVectorEmbeddedNetworkVar") {
      // A vector reads its length as U64. With a nested serializer its elements are that
      // serializer; otherwise their decoder comes from the inner type.
      if (has_serializer) return {FieldDecoder(K::U64), FieldSpecial::dynamic_serializer_array()};
      DecoderChoice element = choose(a, inner, false, depth + 1);
      return {FieldDecoder(K::U64), FieldSpecial::dynamic_array(std::move(element.decoder))};
    }
    // Any other generic takes the outer type's decoder. For example, "CHandle<X>" resolves as
    // "CHandle", which no rule names, so it falls to U64.
    return choose(a, outer, has_serializer, depth + 1);
  }

  if (contains(a.profile.pointer_types, t)) return pointer();
  if (a.encoder_is("fixed8")) {
    // fixed8 is checked before the type names, so it overrides even float32 and bool. Only the
    // four signed integer names become signed.
    const bool is_signed = t == "int8" || t == "int16" || t == "int32" || t == "int64";
    return plain(is_signed ? K::I64Fixed8 : K::U64Fixed8);
  }
  if (auto by_name = choose_by_type_name(a, t)) return std::move(*by_name);
  if (contains(a.profile.serializer_array_types, t))
    return {FieldDecoder(K::U64), FieldSpecial::dynamic_serializer_array()};
  return plain(a.encoder_is("fixed64") ? K::U64Fixed64 : K::U64);
}

}  // namespace

// The length is stored unchecked; send_tables applies the limits when the registry is built.
FieldSpecial FieldSpecial::fixed_array(uint64_t length) {
  FieldSpecial s;
  s.kind = Kind::FixedArray;
  s.length = length;
  return s;
}

FieldSpecial FieldSpecial::dynamic_array(FieldDecoder element) {
  FieldSpecial s;
  s.kind = Kind::DynamicArray;
  s.decoder = std::move(element);
  return s;
}

FieldSpecial FieldSpecial::dynamic_serializer_array() {
  FieldSpecial s;
  s.kind = Kind::DynamicSerializerArray;
  return s;
}

FieldSpecial FieldSpecial::pointer_field() {
  FieldSpecial s;
  s.kind = Kind::Pointer;
  return s;
}

// Strips repeatedly from both ends, so mixed runs of ASCII and wide spaces all go, and an
// all-space text becomes empty.
std::string_view trim_text(std::string_view text) {
  while (size_t n = leading_space(text)) text.remove_prefix(n);
  while (size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

// A single static profile, built on first use and shared by all callers, carrying this file's
// constant, pointer-type and serializer-array tables.
const DecoderProfile& builtin_decoder_profile() {
  static const DecoderProfile profile{
      std::nullopt, kArrayLengthConstants, kPointerTypes, kSerializerArrayTypes, true, true, true};
  return profile;
}

FieldType parse_field_type(std::string_view type_text) { return parse_type(type_text, 0); }

DecoderChoice choose_field_decoder(const DecoderProfile& profile, std::string_view type_text,
                                   std::string_view field_name, std::optional<int32_t> bit_count,
                                   std::optional<float> low_value, std::optional<float> high_value,
                                   std::optional<int32_t> encode_flags,
                                   std::optional<std::string_view> encoder,
                                   bool has_field_serializer) {
  const ChoiceArgs args{profile, field_name, bit_count, low_value, high_value, encode_flags, encoder};
  return choose(args, type_text, has_field_serializer, 0);
}

// Named time fields win over encoders, and coord and normal encoders win over bit counts. An
// absent, 0 or 32 bit count gives an unscaled float. A bit count that build_quantized_float
// refuses, such as 40 or -3, also falls back to unscaled instead of failing.
FieldDecoder choose_float_decoder(std::string_view field_name, std::optional<int32_t> bit_count,
                                  std::optional<float> low_value, std::optional<float> high_value,
                                  std::optional<int32_t> encode_flags,
                                  std::optional<std::string_view> encoder) {
  if (field_name == "m_flAnimTime" || field_name == "m_flSimulationTime")
    return FieldDecoder(K::F32SimulationTime);
  if (encoder && *encoder == "coord") return FieldDecoder(K::F32Coord);
  if (encoder && *encoder == "normal") return FieldDecoder(K::F32Normal);
  if (!bit_count || *bit_count == 0 || *bit_count == 32) return FieldDecoder(K::F32NoScale);
  auto quantized = build_quantized_float(*bit_count, encode_flags, low_value, high_value);
  if (!quantized.ok()) return FieldDecoder(K::F32NoScale);
  return FieldDecoder::quantized_float(quantized.value());
}

namespace {

// Kept out of line and marked cold because only failing resolutions reach it.
[[gnu::cold, gnu::noinline]] Err<DemoError> out_of_range(const Serializer& s) {
  return make_err(DemoError::parse("field path out of range for serializer '" + s.name + "' (" +
                                   std::to_string(s.fields.size()) + " fields)"));
}

}  // namespace

// Returns null when the path does not lead to a field; resolve_field_path turns that null into an
// error.
const SerializerField* field_at_path(const Serializer& serializer, FieldKey path) {
  return FieldResolver(serializer).resolve(path);
}

DemoResult<const SerializerField*> resolve_field_path(const Serializer& serializer, FieldKey path) {
  const SerializerField* field = field_at_path(serializer, path);
  if (!field) [[unlikely]] return out_of_range(serializer);
  return field;
}

}  // namespace quarn
