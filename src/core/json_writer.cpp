/*
 * Appends compact JSON text to a caller's string. Strings are copied in runs between the bytes
 * that need escaping. Integers go through std::to_chars. Floats are rebuilt from to_chars'
 * shortest scientific digits into either plain decimal or exponent form. Every function only
 * appends, so calls made in order build one document.
 */
#include "core/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace quarn {

void write_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Plain bytes are not pushed one by one: each escape first flushes the pending run, and the
  // final append after the loop flushes the tail.
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    out.push_back('\\');
    switch (c) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case 0x08: out.push_back('b'); break;
      case 0x09: out.push_back('t'); break;
      case 0x0A: out.push_back('n'); break;
      case 0x0C: out.push_back('f'); break;
      case 0x0D: out.push_back('r'); break;
      default:
        out.append("u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void write_json_int(std::string& out, int64_t value) {
  // 24 chars hold any 64-bit value (at most 20 digits, or 19 plus a sign), so to_chars cannot run
  // out of room and result.ptr marks the end.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void write_json_uint(std::string& out, uint64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void write_json_float(std::string& out, double value) {
  if (!std::isfinite(value)) {
    write_json_null(out);
    return;
  }
  // The sign is written here and the digits come from the magnitude. For zero, "0e+00" gives
  // digits "0" and e = 1, so 0.0 writes "0.0" and -0.0 writes "-0.0".
  if (std::signbit(value)) out.push_back('-');
  // Shortest round-trip digits in scientific form: "d[.ddd]e[+-]xx".
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  const size_t e_at = text.find('e');
  char digits[24];
  int n = 0;
  for (size_t i = 0; i < e_at; ++i)
    if (text[i] != '.') digits[n++] = text[i];
  int exponent = 0;
  // from_chars rejects a leading '+', so it is skipped. A '-' is left for from_chars to read.
  std::from_chars(text.data() + e_at + 1 + (text[e_at + 1] == '+'), text.data() + text.size(),
                  exponent);
  // For 150.0, "1.5e+02" gives digits "15", n = 2 and e = 3, so the first branch writes "15", one
  // '0' and ".0". For 0.001234, e = -2 and the third branch writes "0.001234".
  const int e = exponent + 1;  // the value is d1.d2..dn x 10^(e-1)

  // For 1e16, e = 17, so it falls through to exponent form and writes "1e16".
  if (e >= n && e <= 16) {
    out.append(digits, static_cast<size_t>(n));
    out.append(static_cast<size_t>(e - n), '0');
    out.append(".0");
  } else if (e > 0 && e <= 16) {
    out.append(digits, static_cast<size_t>(e));
    out.push_back('.');
    out.append(digits + e, static_cast<size_t>(n - e));
  } else if (e > -5 && e <= 0) {
    out.append("0.");
    out.append(static_cast<size_t>(-e), '0');
    out.append(digits, static_cast<size_t>(n));
  } else {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits + 1, static_cast<size_t>(n - 1));
    }
    out.push_back('e');
    // The exponent goes out as a plain integer with no '+': 1.5e-7 has e = -6 and writes "e-7".
    write_json_int(out, e - 1);
  }
}

void write_json_bool(std::string& out, bool value) { out.append(value ? "true" : "false"); }

void write_json_null(std::string& out) { out.append("null"); }

}  // namespace quarn
