// The small JSON readings the hero-stat code shares: numbers written as text, finite catalog
// numbers, and values rendered back as compact JSON text for failure messages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/catalog/json_value.h"

namespace quarn {

// The whole text as a decimal float (an optional sign, "inf" and "nan" included; no surrounding
// spaces); overflow gives an infinity and underflow zero. None when it does not parse.
std::optional<double> parse_float_text(std::string_view text);

// A JSON number, or a text that parses as a float, when the result is finite. A null pointer
// (an absent member) is no number.
std::optional<double> finite_number(const JsonValue* value);

// The member of an object, or null (absent) for anything else.
inline const JsonValue* member(const JsonValue* value, std::string_view key) {
  return value ? value->find(key) : nullptr;
}

// The member's text, or null when it is absent or not a text.
inline const std::string* member_text(const JsonValue* value, std::string_view key) {
  const JsonValue* m = member(value, key);
  return m && m->is_string() ? &m->as_string() : nullptr;
}

// An array with at least one item; a null pointer (an absent member) is none.
inline bool nonempty_array(const JsonValue* value) {
  return value && value->is_array() && !value->items().empty();
}

// Compact JSON: strings quoted with escapes, integers in decimal, floats in their shortest
// round-trip form (integral ones with ".0"); an absent value as null.
std::string json_text(const JsonValue* value);

}  // namespace quarn
