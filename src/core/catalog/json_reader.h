// A pull reader over one JSON document held in memory, for the catalog files. Typed readers map
// records onto it field by field; every rejection carries the line and column where reading
// stopped. Values of unknown keys are skipped iteratively, so no nesting depth can exhaust the
// stack; values read into a model may nest at most 127 levels. A reader given an interrupt polls
// it once per value and ends with an "interrupted" error when it says stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "core/playback/pass_interrupt.h"
#include "demo_format/result.h"

namespace quarn {

struct JsonError {
  std::string message;
  uint64_t line = 1;
  uint64_t column = 0;
};

// The message followed by " at line L column C".
std::string json_error_display(const JsonError& error);

template <class T>
using JsonResult = Result<T, JsonError>;

// A JSON number as written: integers keep their sign class, anything with a fraction or an
// exponent (or beyond the 64-bit integer range) is a float.
struct JsonNumber {
  enum class Kind : uint8_t { UInt, Int, Float };
  Kind kind = Kind::UInt;
  uint64_t u = 0;  // UInt
  int64_t i = 0;   // Int (always negative)
  double f = 0;    // Float
  bool integral = false;  // written without fraction or exponent ("-0" and huge integers)
};

class JsonReader {
 public:
  static constexpr int kEnd = -1;
  static constexpr int kMaxDepth = 127;

  explicit JsonReader(std::string_view text, PassInterrupt* interrupt = nullptr)
      : text_(text), interrupt_(interrupt) {}

  // The next byte after whitespace, or kEnd; consumes only the whitespace.
  int peek();
  void bump() { ++pos_; }

  // An error at the byte just peeked (or at the end of input).
  JsonError error_at_next(std::string message) const;
  // An error right after the last byte consumed.
  JsonError error_at_last(std::string message) const;

  // Nothing but whitespace may remain.
  Status<JsonError> expect_end();

  // Reads and drops one well-formed value of any depth.
  Status<JsonError> skip_value();

  // Model containers count against the depth limit; call around '[' / '{'.
  Status<JsonError> enter_container();
  void leave_container() { ++remaining_depth_; }

  // After '[' was consumed: true when an element follows (its separator consumed), false once
  // the closing bracket has been consumed.
  JsonResult<bool> next_element(bool first);
  // After '{' was consumed: true when a key and its colon were consumed (see key()), false once
  // the closing brace has been consumed.
  JsonResult<bool> next_key(bool first);
  const std::string& key() const { return key_; }
  // After the last element a fixed-length array may hold: only the closing bracket may follow.
  Status<JsonError> end_fixed_array();

  // Consumes a null when one comes next.
  JsonResult<bool> take_null();
  Status<JsonError> read_string(std::string& out);
  JsonResult<uint32_t> read_u32();
  JsonResult<int64_t> read_i64();
  JsonResult<bool> read_bool();
  JsonResult<JsonNumber> read_number();

  // The reader's invalid-type error for the value that comes next ("invalid type: <what was
  // found>, expected <expected>"); scalars are consumed so the error stands after them.
  JsonError invalid_type(std::string_view expected);

 private:
  Status<JsonError> parse_string_body(std::string& out);  // after the opening quote
  Status<JsonError> parse_literal(std::string_view word);
  JsonResult<JsonNumber> parse_number_token();
  Status<JsonError> read_object_key();
  Status<JsonError> poll_stop();

  std::string_view text_;
  PassInterrupt* interrupt_;
  size_t pos_ = 0;
  int remaining_depth_ = kMaxDepth + 1;
  std::string key_;
  std::string scratch_;
};

// One record type of the catalog files: its field names in declaration order (the element order
// of the array form) and which of them must be present.
struct StructShape {
  std::string_view type_text;   // "struct Hero"
  std::string_view array_text;  // "struct Hero with 3 elements"
  std::span<const std::string_view> fields;
  uint32_t required = 0;    // bit i: field i must appear in the object form
  size_t min_elements = 0;  // the array form may end after this many elements

  size_t find(std::string_view name) const {
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i] == name) return i;
    return fields.size();
  }
};

// Reads a record in its object or array form; read_field(i) reads the value of field i.
template <class ReadField>
Status<JsonError> read_struct(JsonReader& in, const StructShape& shape, ReadField&& read_field) {
  const int c = in.peek();
  if (c == '{') {
    QUARN_TRY(in.enter_container());
    in.bump();
    uint32_t seen = 0;
    for (bool first = true;; first = false) {
      if (!QUARN_TRY(in.next_key(first))) break;
      const size_t index = shape.find(in.key());
      if (index == shape.fields.size()) {
        QUARN_TRY(in.skip_value());
        continue;
      }
      if (seen & (1u << index))
        return make_err(in.error_at_last("duplicate field `" + in.key() + "`"));
      seen |= 1u << index;
      QUARN_TRY(read_field(index));
    }
    in.leave_container();
    for (size_t i = 0; i < shape.fields.size(); ++i)
      if ((shape.required & (1u << i)) && !(seen & (1u << i)))
        return make_err(in.error_at_last("missing field `" + std::string(shape.fields[i]) + "`"));
    return {};
  }
  if (c == '[') {
    QUARN_TRY(in.enter_container());
    in.bump();
    for (size_t i = 0; i < shape.fields.size(); ++i) {
      if (!QUARN_TRY(in.next_element(i == 0))) {
        if (i < shape.min_elements)
          return make_err(in.error_at_last("invalid length " + std::to_string(i) + ", expected " +
                                           std::string(shape.array_text)));
        in.leave_container();
        return {};
      }
      QUARN_TRY(read_field(i));
    }
    QUARN_TRY(in.end_fixed_array());
    in.leave_container();
    return {};
  }
  return make_err(in.invalid_type(shape.type_text));
}

// An object of decimal keys ("0" to "4294967295") to strings; a repeated key keeps the later
// value. Ordered so that every walk over it is the same.
using NumberNameTable = std::map<uint32_t, std::string>;
Status<JsonError> read_number_name_table(JsonReader& in, NumberNameTable& out);

}  // namespace quarn
