/*
 * Reads numbers out of catalog JSON and writes JSON values back as compact text. parse_float_text
 * feeds finite_number, which accepts either a JSON number or a text that parses as a number, and
 * rejects infinities and NaN. json_text walks a value recursively through append_value, and
 * append_float keeps integral floats recognisable as floats.
 */
#include "core/hero_stats/catalog_json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/json_writer.h"

namespace quarn {

std::optional<double> parse_float_text(std::string_view text) {
  // One leading "+" is accepted as the sign of a number, as decimal readers usually do.
  if (text.size() > 1 && text[0] == '+' && text[1] != '+' && text[1] != '-') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed. "1.5x" stops at 'x' and gives none, and so does a text that
  // does not parse at all, because from_chars leaves ptr at its start.
  if (r.ptr != text.data() + text.size()) return std::nullopt;
  // An out-of-range text such as "1e999" still matches the number pattern, so ptr reached the end
  // above. strtod needs a NUL-terminated buffer, which a string_view does not guarantee, hence the
  // copy.
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value unset out of range; strtod gives the infinity or the zero.
    const std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
  }
  if (r.ec != std::errc()) return std::nullopt;
  return value;
}

std::optional<double> finite_number(const JsonValue* value) {
  if (!value) return std::nullopt;
  std::optional<double> number;
  if (value->is_number()) number = value->number_value();
  else if (value->is_string()) number = parse_float_text(value->as_string());
  // "inf" and "nan" parse as text but are dropped here, as are non-finite JSON numbers.
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

namespace {

void append_float(std::string& out, double value) {
  // JSON has no literal for infinity or NaN, so they are written as null.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[32];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string_view digits(buffer, static_cast<size_t>(r.ptr - buffer));
  out += digits;
  // The shortest form of 3.0 is "3", which would read back as an integer, so ".0" makes it "3.0".
  // "1e+20" already contains 'e' and is left as it is.
  if (digits.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

void append_value(std::string& out, const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::Null: out += "null"; break;
    case JsonValue::Kind::Bool: out += value.as_bool() ? "true" : "false"; break;
    case JsonValue::Kind::UInt: write_json_uint(out, value.as_uint()); break;
    case JsonValue::Kind::Int: write_json_int(out, value.as_int()); break;
    case JsonValue::Kind::Float: append_float(out, value.as_float()); break;
    case JsonValue::Kind::String: write_json_string(out, value.as_string()); break;
    case JsonValue::Kind::Array: {
      out += '[';
      for (size_t i = 0; i < value.items().size(); ++i) {
        if (i) out += ',';
        append_value(out, value.items()[i]);
      }
      out += ']';
      break;
    }
    case JsonValue::Kind::Object: {
      out += '{';
      bool first = true;
      for (const JsonMember& m : value.members()) {
        if (!first) out += ',';
        first = false;
        write_json_string(out, m.key);
        out += ':';
        append_value(out, m.value);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

std::string json_text(const JsonValue* value) {
  std::string out;
  if (!value) return "null";
  append_value(out, *value);
  return out;
}

}  // namespace quarn
