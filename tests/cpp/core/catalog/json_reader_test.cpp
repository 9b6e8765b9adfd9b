/*
 * Tests the catalog JSON reader along two paths, read_json_value building a value tree and
 * skip_value passing over a value, both followed by expect_end so that text after the document
 * counts as an error. One table of syntax faults runs through both paths, which must give
 * identical messages with identical line and column. Further tests fix the depth rules (skipping
 * has no limit, trees stop at 127 levels), which numbers stay integers, key order and repeated
 * keys, escape decoding, pointer lookup, and the key rules of read_number_name_table.
 */
#include "core/catalog/json_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "core/catalog/json_value.h"

namespace quarn {
namespace {

// "ok" or the error text of reading one whole document as a value tree.
std::string read_tree(std::string_view text) {
  // "ok" needs both a complete value and nothing after it but whitespace.
  JsonReader in(text);
  auto value = read_json_value(in);
  // A value error returns at once, so any text after a broken value is not examined.
  if (!value.ok()) return json_error_display(value.error());
  // After a good value this reports trailing text, e.g. "{} x" gives column 4, the position of the
  // x.
  auto end = in.expect_end();
  return end.ok() ? "ok" : json_error_display(end.error());
}

// "ok" or the error text of skipping one whole document as an unknown value.
std::string skip_all(std::string_view text) {
  JsonReader in(text);
  // Mirrors read_tree step for step so the two paths can be held to the same messages.
  auto skipped = in.skip_value();
  if (!skipped.ok()) return json_error_display(skipped.error());
  auto end = in.expect_end();
  return end.ok() ? "ok" : json_error_display(end.error());
}

struct SyntaxCase {
  const char* label;
  std::string text;
  const char* expected;
};

TEST(JsonReader, SyntaxErrorsStopAtTheirLineAndColumn) {
  const SyntaxCase cases[] = {
      {"empty", "", "EOF while parsing a value at line 1 column 0"},
      {"whitespace only", "  \n ", "EOF while parsing a value at line 2 column 1"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"second value", "{} x", "trailing characters at line 1 column 4"},
      {"two objects", "{}\n{}", "trailing characters at line 2 column 1"},
      {"trailing comma in list", "[1,]", "trailing comma at line 1 column 4"},
      {"trailing comma in object", R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"missing comma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"missing colon", R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"number key", "{1:2}", "key must be a string at line 1 column 2"},
      {"cut literal", "tru", "EOF while parsing a value at line 1 column 3"},
      {"bad literal", "trux", "expected ident at line 1 column 4"},
      {"leading zero", "01", "invalid number at line 1 column 2"},
      {"bare minus", "-x", "invalid number at line 1 column 2"},
      {"empty fraction", "1.e5", "invalid number at line 1 column 3"},
      {"huge float", "1e400", "number out of range at line 1 column 5"},
      {"control character", "\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"bad escape", R"("\x")", "invalid escape at line 1 column 3"},
      {"bad hex escape", R"("\u12G4")", "invalid escape at line 1 column 6"},
      {"invalid utf-8", "\"ab\xff\"", "invalid unicode code point at line 1 column 4"},
      {"cut utf-8", "\"\xc3\"", "invalid unicode code point at line 1 column 2"},
      {"overlong utf-8", "\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},
      {"encoded surrogate", "\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"beyond U+10FFFF", "\"\xf4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2"},
      {"invalid utf-8 after a long ascii run", "\"abcdefghijkl\xff\"", "invalid unicode code point at line 1 column 14"},
      {"lone lead surrogate", R"("\ud800x")", "lone leading surrogate in hex escape at line 1 column 7"},
      {"lone trail surrogate", R"("\udc00")", "invalid unicode code point at line 1 column 7"},
      {"open list", "[", "EOF while parsing a list at line 1 column 1"},
      {"open object", R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {"open string", "\"abc", "EOF while parsing a string at line 1 column 4"},
  };
  // Every case runs through both paths; a message that differs between tree and skip fails the
  // test.
  for (const auto& c : cases) {
    EXPECT_EQ(read_tree(c.text), c.expected) << c.label;
    EXPECT_EQ(skip_all(c.text), c.expected) << c.label << " (skipped)";
  }
}

// Accepted on both paths, including "1e-400", which is too small rather than too large, unlike
// "1e400" in the error table, and "-0".
TEST(JsonReader, ValidDocumentsReadAndSkip) {
  for (std::string text : {"null", " true ", "[]", "{}", R"({"a":[1,-2,3.5e-2,"x",{"b":null}]})",
                           "\"\xc3\xa9\xf0\x9f\x98\x80\"", "1e-400", "-0"}) {
    EXPECT_EQ(read_tree(text), "ok") << text;
    EXPECT_EQ(skip_all(text), "ok") << text;
  }
}

// A million levels of arrays and of objects are skipped without a depth error.
TEST(JsonReader, SkippingHasNoDepthLimitAndUsesNoRecursion) {
  const size_t depth = 1000000;
  std::string deep = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_EQ(skip_all(deep), "ok");
  std::string deep_objects;
  for (size_t i = 0; i < depth; ++i) deep_objects += R"({"k":)";
  deep_objects += "1" + std::string(depth, '}');
  EXPECT_EQ(skip_all(deep_objects), "ok");
  // An unclosed run of a million "[" fails at the end of input, at column 1000000, the last byte
  // read.
  EXPECT_EQ(skip_all(std::string(depth, '[')),
            "EOF while parsing a list at line 1 column " + std::to_string(depth));
}

// 127 nested arrays are read; the 128th "[" is refused at column 128.
TEST(JsonReader, ValueTreesNestAtMost127Levels) {
  EXPECT_EQ(read_tree(std::string(127, '[') + std::string(127, ']')), "ok");
  EXPECT_EQ(read_tree(std::string(128, '[') + std::string(128, ']')),
            "recursion limit exceeded at line 1 column 128");
  // The limit is checked as each "[" is read, so a million unclosed brackets stop at column 128
  // instead of at the end of input.
  EXPECT_EQ(read_tree(std::string(1000000, '[')), "recursion limit exceeded at line 1 column 128");
}

// Integers without fraction or exponent stay UInt from 0 up to 18446744073709551615 and Int down
// to -9223372036854775808; one beyond either end becomes Float, as does any fraction or exponent,
// even "5.0".
TEST(JsonValue, NumbersKeepTheirWrittenForm) {
  struct Case {
    const char* text;
    JsonValue::Kind kind;
  } cases[] = {
      {"0", JsonValue::Kind::UInt},
      {"18446744073709551615", JsonValue::Kind::UInt},
      {"18446744073709551616", JsonValue::Kind::Float},
      {"-1", JsonValue::Kind::Int},
      {"-9223372036854775808", JsonValue::Kind::Int},
      {"-9223372036854775809", JsonValue::Kind::Float},
      {"5.0", JsonValue::Kind::Float},
      {"1e2", JsonValue::Kind::Float},
  };
  for (const auto& c : cases) {
    JsonReader in(c.text);
    auto value = read_json_value(in);
    ASSERT_TRUE(value.ok()) << c.text;
    EXPECT_EQ(value->kind(), c.kind) << c.text;
  }
  // The lowest Int keeps its exact value through as_int.
  JsonReader in("-9223372036854775808");
  EXPECT_EQ(read_json_value(in)->as_int(), INT64_MIN);
}

TEST(JsonValue, ObjectsAreOrderedByKeyAndKeepTheLaterOfTwoEqualKeys) {
  JsonReader in(R"({"b":1,"a":2,"b":3,"\u0061b":4})");
  auto value = read_json_value(in);
  ASSERT_TRUE(value.ok());
  ASSERT_EQ(value->members().size(), 3u);
  EXPECT_EQ(value->members()[0].key, "a");
  EXPECT_EQ(value->members()[1].key, "ab");
  EXPECT_EQ(value->members()[2].key, "b");
  EXPECT_EQ(value->find("b")->as_uint(), 3u);
}

TEST(JsonValue, EscapesAreDecoded) {
  JsonReader in(R"("\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
  auto value = read_json_value(in);
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value->as_string(), "\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
}

// In a pointer, "~1" stands for "/" and "~0" for "~"; the empty pointer returns the root itself.
TEST(JsonValue, PointerWalksObjectsAndArrays) {
  JsonReader in(R"({"a":{"b/c":[10,{"~x":5}]}})");
  auto value = read_json_value(in);
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value->pointer("/a/b~1c/0")->as_uint(), 10u);
  EXPECT_EQ(value->pointer("/a/b~1c/1/~0x")->as_uint(), 5u);
  EXPECT_EQ(value->pointer(""), &value.value());
  // A missing key, an index past the end (the array has two elements) and an index with a leading
  // zero each give nullptr.
  EXPECT_EQ(value->pointer("/a/missing"), nullptr);
  EXPECT_EQ(value->pointer("/a/b~1c/2"), nullptr);
  EXPECT_EQ(value->pointer("/a/b~1c/01"), nullptr);
}

// Only the message before the position is compared; keys must be plain decimal text from 0 to
// 4294967295, without sign, leading zero, fraction, exponent or space, and each value must be a
// string.
TEST(NumberNameTable, KeysMustBeUnsigned32BitIntegers) {
  struct Case {
    const char* text;
    const char* expected;  // "ok" or the message before the position
  } cases[] = {
      {R"({"0":"a","4294967295":"b"})", "ok"},
      {R"({"-1":"a"})", "invalid value: integer `-1`, expected u32"},
      {R"({"4294967296":"a"})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"07":"a"})", "invalid value: expected key to be a number in quotes"},
      {R"({"1.0":"a"})", "invalid value: expected key to be a number in quotes"},
      {R"({"1e2":"a"})", "invalid value: expected key to be a number in quotes"},
      {R"({"12a":"a"})", "invalid value: expected key to be a number in quotes"},
      {R"({" 1":"a"})", "invalid value: expected key to be a number in quotes"},
      {R"({"x":"a"})", "invalid value: expected key to be a number in quotes"},
      {R"({"1":null})", "invalid type: null, expected a string"},
      {R"({"1":5})", "invalid type: integer `5`, expected a string"},
      {"null", "invalid type: null, expected a map"},
      {"[]", "invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) {
    JsonReader in(c.text);
    NumberNameTable table;
    auto status = read_number_name_table(in, table);
    EXPECT_EQ(status.ok() ? "ok" : status.error().message, c.expected) << c.text;
  }
  // A repeated key is accepted and the later value replaces the earlier one.
  JsonReader in(R"({"7":"first","7":"second"})");
  NumberNameTable table;
  ASSERT_TRUE(read_number_name_table(in, table).ok());
  EXPECT_EQ(table.at(7), "second");
}

}  // namespace
}  // namespace quarn
