/*
 * Checks the JSON writer's text for floats, strings, integers and object members. Floats take the
 * shortest digits that read back to the same double, with a trailing .0 on whole values. They are
 * written in plain decimal from 0.00001 up to 1e15, in exponent form with no plus sign outside
 * that range, and as null for NaN and infinities.
 */
#include "core/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quarn {
namespace {

// Both helpers write into a fresh string, so each case sees only its own output.
std::string float_text(double value) {
  std::string out;
  write_json_float(out, value);
  return out;
}

std::string string_text(std::string_view value) {
  std::string out;
  write_json_string(out, value);
  return out;
}

TEST(JsonWriter, FloatsTakeTheShortestDigitsInTheDocumentsLayout) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},
      {150.0, "150.0"},
      {0.5, "0.5"},
      {12.75, "12.75"},
      {0.001234, "0.001234"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1234567890123456.7, "1234567890123456.8"},
      {1e21, "1e21"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {25.4, "25.4"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.text;
}

TEST(JsonWriter, StringsEscapeOnlyQuotesBackslashesAndControlBytes) {
  const struct {
    std::string value;
    const char* text;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"/", "\"/\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(string_text(c.value), c.text) << c.text;
}

TEST(JsonWriter, IntegersAreWrittenInPlainDecimal) {
  std::string out;
  write_json_int(out, -9223372036854775807 - 1);
  out.push_back(' ');
  write_json_int(out, 0);
  out.push_back(' ');
  write_json_uint(out, 18446744073709551615ull);
  EXPECT_EQ(out, "-9223372036854775808 0 18446744073709551615");
}

// Members come out in write order, with a comma before every member but the first; close() adds
// the closing brace.
TEST(JsonWriter, ObjectsSeparateMembersInTheOrderWritten) {
  std::string out;
  JsonObjectWriter object(out);
  write_json_null(object.key("b"));
  write_json_bool(object.key("a"), true);
  object.close();
  EXPECT_EQ(out, "{\"b\":null,\"a\":true}");
}

}  // namespace
}  // namespace quarn
