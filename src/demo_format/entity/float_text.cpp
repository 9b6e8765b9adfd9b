/*
 * Turns a float into decimal text built from the shortest scientific form that std::to_chars
 * gives. shortest_digits splits that text into a sign, a string of digits and an exponent, and
 * then either fixed_text or the exponent branch places those digits. Non-finite values and zeros
 * are answered before any digits are computed, so shortest_digits only ever sees finite nonzero
 * values.
 */
#include "demo_format/entity/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quarn {
namespace {

// The shortest round-trip digits and the decimal exponent of the first digit: value = d.ddd × 10^exp.
struct Digits {
  bool negative;
  std::string digits;
  int exponent;
};

// Parses the scientific to_chars text. For 1023.0f the text is "1.023e+03", which gives negative
// false, digits "1023" and exponent 3; atoi accepts the leading '+'.
Digits shortest_digits(float value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string text(buffer, result.ptr);
  Digits d{text[0] == '-', {}, 0};
  const size_t start = d.negative ? 1 : 0;
  const size_t e = text.find('e');
  for (size_t i = start; i < e; ++i)
    if (text[i] != '.') d.digits.push_back(text[i]);
  d.exponent = std::atoi(text.c_str() + e + 1);
  return d;
}

std::string special_text(float value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

// Digits placed at their exponent without exponent notation.
std::string fixed_text(const Digits& d, bool point_zero) {
  std::string out = d.negative ? "-" : "";
  // For 0.00125 the digits are "125" and the exponent is -3, so point is -2 and the text is "0."
  // followed by two zeros and then "125".
  const int point = d.exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += d.digits;
  } else if (static_cast<size_t>(point) >= d.digits.size()) {
    out += d.digits;
    out.append(static_cast<size_t>(point) - d.digits.size(), '0');
    if (point_zero) out += ".0";
  } else {
    out += d.digits.substr(0, static_cast<size_t>(point));
    out += '.';
    out += d.digits.substr(static_cast<size_t>(point));
  }
  return out;
}

}  // namespace

std::string float_debug_text(float value) {
  if (!std::isfinite(value)) return special_text(value);
  if (value == 0.0f) return std::signbit(value) ? "-0.0" : "0.0";
  const Digits d = shortest_digits(value);
  const float magnitude = std::fabs(value);
  // The thresholds test the magnitude, so negative values switch at the same points.
  // std::to_string prints the exponent with no plus sign and no padding, as in "e-7".
  if (magnitude < 1e-4f || magnitude >= 1e16f) {
    std::string out = d.negative ? "-" : "";
    out += d.digits[0];
    if (d.digits.size() > 1) {
      out += '.';
      out += d.digits.substr(1);
    }
    out += 'e';
    out += std::to_string(d.exponent);
    return out;
  }
  return fixed_text(d, true);
}

std::string float_plain_text(float value) {
  if (!std::isfinite(value)) return special_text(value);
  if (value == 0.0f) return std::signbit(value) ? "-0" : "0";
  return fixed_text(shortest_digits(value), false);
}

}  // namespace quarn
