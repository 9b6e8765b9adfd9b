// A JSON value held as it stood in a catalog file: numbers keep the form they were written in,
// arrays keep file order, objects are ordered by key bytes (a repeated key keeps its later value).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog/json_reader.h"

namespace quarn {

struct JsonMember;

class JsonValue {
 public:
  enum class Kind : uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };

  JsonValue() = default;
  static JsonValue boolean(bool b);
  static JsonValue uint(uint64_t u);
  static JsonValue integer(int64_t i);
  static JsonValue number(double f);
  static JsonValue string(std::string s);
  static JsonValue array(std::vector<JsonValue> items);
  // Members in any order; sorted here, a repeated key keeping its last value.
  static JsonValue object(std::vector<JsonMember> members);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }
  bool is_number() const {
    return kind_ == Kind::UInt || kind_ == Kind::Int || kind_ == Kind::Float;
  }

  bool as_bool() const { return bool_; }
  uint64_t as_uint() const { return uint_; }
  int64_t as_int() const { return int_; }
  double as_float() const { return float_; }
  // Any number as a double (integers converted).
  double number_value() const;
  const std::string& as_string() const { return string_; }
  const std::vector<JsonValue>& items() const { return items_; }
  std::vector<JsonValue>& items() { return items_; }
  const std::vector<JsonMember>& members() const { return members_; }

  // Object member by key, or null when this is no object or lacks the key.
  const JsonValue* find(std::string_view key) const;
  JsonValue* find(std::string_view key);
  // Inserts or replaces a member of an object, keeping key order.
  void set(std::string key, JsonValue value);
  // RFC 6901 lookup ("/a/b/0"); null when any step is missing.
  const JsonValue* pointer(std::string_view path) const;

  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  uint64_t uint_ = 0;
  int64_t int_ = 0;
  double float_ = 0;
  std::string string_;
  std::vector<JsonValue> items_;
  std::vector<JsonMember> members_;
};

struct JsonMember {
  std::string key;
  JsonValue value;
  friend bool operator==(const JsonMember&, const JsonMember&) = default;
};

// Reads one value into a tree; containers count against the reader's depth limit.
JsonResult<JsonValue> read_json_value(JsonReader& in);

}  // namespace quarn
