/*
 * A pull reader over one JSON text: a caller peeks at the next byte, steps through arrays and
 * objects with next_element and next_key, and takes scalars with typed reads such as read_string,
 * read_u32 and read_i64; skip_value walks any value it does not want, keeping open containers in a
 * stack of its own rather than recursing. The position pos_ only moves forward, and an error works
 * out its line and column by rescanning the text up to it. Nesting is counted by enter_container
 * and leave_container, and poll_stop checks the interrupt at each element and key.
 * read_number_name_table shows the order the calls need: check '{', enter, bump, loop on next_key
 * and read each value, leave.
 */
#include "core/catalog/json_reader.h"

#include <charconv>
#include <limits>

#include "core/frame/utf8.h"

namespace quarn {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Returns -1 for a byte that is not a hex digit, so read_hex4 tests for a negative value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes one code point as one to four UTF-8 bytes; e.g. 0xE9 is below 0x800, so it becomes
// 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9. The largest value a surrogate pair can
// produce is 0x10FFFF, which fits in four bytes.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// std::to_chars gives the shortest text that reads back as the same double. ".0" is added only
// when that text has no point, no exponent and no 'n' (as in inf or nan), so 3.0 shows as "3.0"
// while 1e300 keeps its exponent form.
std::string describe_float(double f) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, f);
  std::string text(buf, r.ptr);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

// "-0": no fraction, no exponent, and in range, so an integer field reads it as 0 (the number
// token itself stays a float, as the value tree keeps it).
bool is_negative_zero_integer(const JsonNumber& n) {
  // "-0" reaches this point because the Int branch of parse_number_token needs a nonzero
  // magnitude, and -0.0 compares equal to 0.
  return n.kind == JsonNumber::Kind::Float && n.integral && n.f == 0;
}

// Names the number found in "invalid type" and "invalid value" messages, e.g. "integer `-5`" or
// "floating point `1.5`".
std::string describe_number(const JsonNumber& n) {
  switch (n.kind) {
    case JsonNumber::Kind::UInt: return "integer `" + std::to_string(n.u) + "`";
    case JsonNumber::Kind::Int: return "integer `" + std::to_string(n.i) + "`";
    case JsonNumber::Kind::Float: return "floating point `" + describe_float(n.f) + "`";
  }
  return {};
}

}  // namespace

std::string json_error_display(const JsonError& error) {
  return error.message + " at line " + std::to_string(error.line) + " column " +
         std::to_string(error.column);
}

// Only space, tab, LF and CR are skipped, and the byte that follows is left unread, so the
// caller's bump consumes it. A byte is returned as unsigned char, in 0 to 255.
int JsonReader::peek() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return static_cast<unsigned char>(c);
    ++pos_;
  }
  return kEnd;
}

JsonError JsonReader::error_at_last(std::string message) const {
  JsonError error{std::move(message), 1, 0};
  size_t line_start = 0;
  for (size_t i = 0; i < pos_; ++i)
    if (text_[i] == '\n') ++error.line, line_start = i + 1;
  error.column = pos_ - line_start;
  return error;
}

JsonError JsonReader::error_at_next(std::string message) const {
  // The byte that stopped the reading counts as read.
  JsonReader at = *this;
  if (at.pos_ < at.text_.size()) ++at.pos_;
  return at.error_at_last(std::move(message));
}

Status<JsonError> JsonReader::expect_end() {
  // Only whitespace may follow the top-level value.
  if (peek() != kEnd) return make_err(error_at_next("trailing characters"));
  return {};
}

Status<JsonError> JsonReader::poll_stop() {
  // With no interrupt the reader never stops on its own.
  if (interrupt_ && interrupt_->stop_requested()) return make_err(error_at_next("interrupted"));
  return {};
}

Status<JsonError> JsonReader::enter_container() {
  // remaining_depth_ counts the levels still allowed; the level that would bring it to zero is
  // refused and the decrement undone. Each entry that succeeds needs a matching leave_container,
  // as read_number_name_table makes.
  if (--remaining_depth_ == 0) {
    ++remaining_depth_;
    return make_err(error_at_next("recursion limit exceeded"));
  }
  return {};
}

// Called with pos_ just past the opening quote; it returns with pos_ past the closing quote. Each
// turn of the loop copies one run of plain bytes at once and then decodes at most one escape. out
// is cleared first, so key_ and scratch_ can be reused from one string to the next.
Status<JsonError> JsonReader::parse_string_body(std::string& out) {
  out.clear();
  for (;;) {
    const size_t start = pos_;
    bool ascii = true;
    while (pos_ < text_.size()) {
      const unsigned char c = static_cast<unsigned char>(text_[pos_]);
      // Quote, backslash and bytes below 0x20 are all ASCII, so a run holds only bytes that can be
      // copied as they are.
      if (c == '"' || c == '\\' || c < 0x20) break;
      if (c >= 0x80) ascii = false;
      ++pos_;
    }
    // A run ends only at an ASCII byte, so a sequence cut by it is invalid in the run too.
    if (!ascii) {
      // The return value is compared with the run's length as the length of its valid prefix. On a
      // mismatch pos_ is moved onto the first bad byte, and error_at_next counts that byte as
      // read.
      const size_t valid = frame::first_invalid_utf8(text_.substr(start, pos_ - start));
      if (valid != pos_ - start) {
        pos_ = start + valid;
        return make_err(error_at_next("invalid unicode code point"));
      }
    }
    out.append(text_.data() + start, pos_ - start);
    if (pos_ >= text_.size()) return make_err(error_at_last("EOF while parsing a string"));
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return {};
    }
    // Only a backslash is left here: a raw control byte inside a string is refused.
    if (c != '\\')
      return make_err(error_at_next("control character (\\u0000-\\u001F) found while parsing a string"));
    ++pos_;
    if (pos_ >= text_.size()) return make_err(error_at_last("EOF while parsing a string"));
    const char e = text_[pos_];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto read_hex4 = [&](uint32_t& value) -> Status<JsonError> {
          value = 0;
          for (int k = 0; k < 4; ++k) {
            ++pos_;
            if (pos_ >= text_.size()) return make_err(error_at_last("EOF while parsing a string"));
            const int h = hex_value(text_[pos_]);
            if (h < 0) return make_err(error_at_next("invalid escape"));
            value = value * 16 + static_cast<uint32_t>(h);
          }
          return {};
        };
        uint32_t cp;
        QUARN_TRY(read_hex4(cp));
        // A low surrogate with no high surrogate before it is refused.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return make_err(error_at_next("invalid unicode code point"));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // pos_ is on the last hex digit, so pos_+1 and pos_+2 must be the backslash and the 'u'
          // of a second escape.
          if (pos_ + 2 >= text_.size() || text_[pos_ + 1] != '\\' || text_[pos_ + 2] != 'u')
            return make_err(error_at_next("lone leading surrogate in hex escape"));
          pos_ += 2;
          uint32_t low;
          QUARN_TRY(read_hex4(low));
          if (low < 0xDC00 || low > 0xDFFF)
            return make_err(error_at_next("lone leading surrogate in hex escape"));
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default: return make_err(error_at_next("invalid escape"));
    }
    ++pos_;
  }
}

// Matches the word byte by byte from pos_ and does not look at what follows, so in "truex" the 'x'
// is left for the caller to report.
Status<JsonError> JsonReader::parse_literal(std::string_view word) {
  for (char w : word) {
    if (pos_ >= text_.size()) return make_err(error_at_last("EOF while parsing a value"));
    if (text_[pos_] != w) return make_err(error_at_next("expected ident"));
    ++pos_;
  }
  return {};
}

// Callers call this only with pos_ on '-' or a digit. An integer with no fraction or exponent that
// fits becomes UInt or Int; any other number becomes Float, read by std::from_chars over the whole
// token.
JsonResult<JsonNumber> JsonReader::parse_number_token() {
  const size_t start = pos_;
  const bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  auto at = [&]() -> int {
    return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : kEnd;
  };
  auto digits_required = [&]() -> Status<JsonError> {
    if (at() == kEnd) return make_err(error_at_last("EOF while parsing a value"));
    if (!is_digit(at())) return make_err(error_at_next("invalid number"));
    return {};
  };
  QUARN_TRY(digits_required());
  uint64_t magnitude = 0;
  bool overflow = false;
  const size_t int_start = pos_;
  // A leading 0 cannot be followed by a digit, so "01" is an invalid number while "0.1" is not.
  if (at() == '0') {
    ++pos_;
    if (is_digit(at())) return make_err(error_at_next("invalid number"));
  } else {
    while (is_digit(at())) {
      const uint64_t d = static_cast<uint64_t>(at() - '0');
      // Overflow is flagged before the multiply. Once it is set the wrapped magnitude goes unused,
      // because the token then takes the Float path; e.g. "18446744073709551616" (2^64) becomes a
      // float.
      if (magnitude > (std::numeric_limits<uint64_t>::max() - d) / 10) overflow = true;
      magnitude = magnitude * 10 + d;
      ++pos_;
    }
  }
  const std::string_view int_digits = text_.substr(int_start, pos_ - int_start);
  bool is_float = false;
  std::string_view fraction;
  int64_t exponent = 0;
  if (at() == '.') {
    ++pos_;
    QUARN_TRY(digits_required());
    const size_t f = pos_;
    while (is_digit(at())) ++pos_;
    fraction = text_.substr(f, pos_ - f);
    is_float = true;
  }
  if (at() == 'e' || at() == 'E') {
    ++pos_;
    bool exp_negative = false;
    if (at() == '+' || at() == '-') exp_negative = at() == '-', ++pos_;
    QUARN_TRY(digits_required());
    while (is_digit(at())) {
      // The exponent stops growing once it reaches 100000, which keeps it well inside int64_t and
      // is still enough for the out-of-range test below.
      if (exponent < 100000) exponent = exponent * 10 + (at() - '0');
      ++pos_;
    }
    if (exp_negative) exponent = -exponent;
    is_float = true;
  }

  JsonNumber n;
  if (!is_float && !overflow) {
    if (!negative) {
      n.kind = JsonNumber::Kind::UInt;
      n.u = magnitude;
      return n;
    }
    // A magnitude of 2^63 maps to INT64_MIN through 0 - magnitude; e.g. magnitude 5 wraps to
    // 2^64-5, which casts to -5. Zero is excluded, so "-0" keeps its sign as a float.
    if (magnitude != 0 && magnitude <= (uint64_t{1} << 63)) {
      n.kind = JsonNumber::Kind::Int;
      n.i = static_cast<int64_t>(0 - magnitude);
      return n;
    }
  }
  n.kind = JsonNumber::Kind::Float;
  // integral marks a token that had no fraction and no exponent, such as "-0" or an integer too
  // wide for 64 bits.
  n.integral = !is_float;
  const std::string_view token = text_.substr(start, pos_ - start);
  const auto r = std::from_chars(token.data(), token.data() + token.size(), n.f);
  // The place of the first significant digit decides between too large and too small: the count of
  // integer digits, or minus the count of leading fraction zeros. E.g. "1e400": 1+400 > 0 is an
  // error; "0.001e-400": -2-400 ≤ 0 gives a signed zero.
  if (r.ec == std::errc::result_out_of_range) {
    // Too large is an error; too small rounds to zero.
    int64_t lead;
    if (int_digits != "0") {
      lead = static_cast<int64_t>(int_digits.size());
    } else {
      const size_t nz = fraction.find_first_not_of('0');
      lead = -static_cast<int64_t>(nz == std::string_view::npos ? fraction.size() : nz);
    }
    if (lead + exponent > 0) return make_err(error_at_last("number out of range"));
    n.f = negative ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || r.ptr != token.data() + token.size()) {
    return make_err(error_at_last("invalid number"));
  }
  return n;
}

// Called where a key must come; it leaves the decoded key in key_ and consumes the colon. Empty
// objects are closed before this is reached, so a '}' here means a comma came before it.
Status<JsonError> JsonReader::read_object_key() {
  const int c = peek();
  if (c == '"') {
    bump();
    QUARN_TRY(parse_string_body(key_));
  } else if (c == '}') {
    return make_err(error_at_next("trailing comma"));
  } else if (c == kEnd) {
    return make_err(error_at_next("EOF while parsing an object"));
  } else {
    return make_err(error_at_next("key must be a string"));
  }
  const int colon = peek();
  if (colon == ':') {
    bump();
    return {};
  }
  return make_err(error_at_next(colon == kEnd ? "EOF while parsing an object" : "expected `:`"));
}

Status<JsonError> JsonReader::skip_value() {
  // Keeping this stack on the heap lets skipping go as deep as the text does without using the
  // call stack, and without entering the depth count.
  std::string open;  // one byte per container still open: '[' or '{'
  for (;;) {
    QUARN_TRY(poll_stop());
    const int c = peek();
    switch (c) {
      case '[':
        bump();
        // An empty container is a whole value at once, so the loop goes on to close what it
        // completes.
        if (peek() == ']') {
          bump();
          break;
        }
        // Only arrays check for the end of the text here; for objects read_object_key reports it.
        if (peek() == kEnd) return make_err(error_at_next("EOF while parsing a list"));
        open.push_back('[');
        continue;
      case '{':
        bump();
        if (peek() == '}') {
          bump();
          break;
        }
        open.push_back('{');
        QUARN_TRY(read_object_key());
        continue;
      case '"':
        bump();
        // Skipped strings are still decoded, into scratch_, so that invalid escapes and bad UTF-8
        // fail here too.
        QUARN_TRY(parse_string_body(scratch_));
        break;
      case 't': QUARN_TRY(parse_literal("true")); break;
      case 'f': QUARN_TRY(parse_literal("false")); break;
      case 'n': QUARN_TRY(parse_literal("null")); break;
      case kEnd: return make_err(error_at_next("EOF while parsing a value"));
      default:
        if (c != '-' && !is_digit(c)) return make_err(error_at_next("expected value"));
        QUARN_TRY(parse_number_token());
    }
    // A value is complete: close what it completes, up to the next value expected.
    for (;;) {
      // E.g. skipping [1,[2]]: after 2, ']' pops the inner array, the next ']' pops the outer one,
      // and the empty stack ends the skip.
      if (open.empty()) return {};
      const int next = peek();
      if (open.back() == '[') {
        if (next == ',') {
          bump();
          if (peek() == ']') return make_err(error_at_next("trailing comma"));
          break;
        }
        if (next == ']') {
          bump();
          open.pop_back();
          continue;
        }
        return make_err(
            error_at_next(next == kEnd ? "EOF while parsing a list" : "expected `,` or `]`"));
      }
      if (next == ',') {
        bump();
        QUARN_TRY(read_object_key());
        break;
      }
      if (next == '}') {
        bump();
        open.pop_back();
        continue;
      }
      return make_err(
          error_at_next(next == kEnd ? "EOF while parsing an object" : "expected `,` or `}`"));
    }
  }
}

// Called with first true right after '[' has been consumed, then with false. It returns true when
// an element follows and false once ']' has been consumed; on the first call ']' means an empty
// array.
JsonResult<bool> JsonReader::next_element(bool first) {
  QUARN_TRY(poll_stop());
  const int c = peek();
  if (c == ']') {
    bump();
    return false;
  }
  if (first) {
    if (c == kEnd) return make_err(error_at_next("EOF while parsing a list"));
    return true;
  }
  if (c == ',') {
    bump();
    if (peek() == ']') return make_err(error_at_next("trailing comma"));
    return true;
  }
  return make_err(error_at_next(c == kEnd ? "EOF while parsing a list" : "expected `,` or `]`"));
}

// The same steps for objects; when it returns true the key has been read, so the caller takes it
// with key() and then reads the value.
JsonResult<bool> JsonReader::next_key(bool first) {
  QUARN_TRY(poll_stop());
  const int c = peek();
  if (c == '}') {
    bump();
    return false;
  }
  if (!first) {
    if (c != ',')
      return make_err(
          error_at_next(c == kEnd ? "EOF while parsing an object" : "expected `,` or `}`"));
    bump();
  }
  QUARN_TRY(read_object_key());
  return true;
}

// For arrays whose caller reads a set number of elements: after the last one only ']' is allowed,
// and a comma followed by ']' is reported as a trailing comma.
Status<JsonError> JsonReader::end_fixed_array() {
  const int c = peek();
  if (c == ']') {
    bump();
    return {};
  }
  if (c == kEnd) return make_err(error_at_next("EOF while parsing a list"));
  if (c == ',') {
    bump();
    if (peek() == ']') return make_err(error_at_next("trailing comma"));
  }
  return make_err(error_at_next("trailing characters"));
}

// Anything that does not start with 'n' is left unread and false is returned; something that
// starts with 'n' but is not "null" fails.
JsonResult<bool> JsonReader::take_null() {
  if (peek() != 'n') return false;
  QUARN_TRY(parse_literal("null"));
  return true;
}

Status<JsonError> JsonReader::read_string(std::string& out) {
  if (peek() != '"') return make_err(invalid_type("a string"));
  bump();
  return parse_string_body(out);
}

JsonResult<JsonNumber> JsonReader::read_number() {
  const int c = peek();
  if (c != '-' && !is_digit(c)) return make_err(invalid_type("a number"));
  return parse_number_token();
}

JsonResult<bool> JsonReader::read_bool() {
  const int c = peek();
  if (c == 't') {
    QUARN_TRY(parse_literal("true"));
    return true;
  }
  if (c == 'f') {
    QUARN_TRY(parse_literal("false"));
    return false;
  }
  return make_err(invalid_type("a boolean"));
}

JsonResult<uint32_t> JsonReader::read_u32() {
  // E.g. "1.5" fails as "invalid type: floating point `1.5`, expected u32", while "-3" and
  // "4294967296" fail as "invalid value".
  const int c = peek();
  if (c != '-' && !is_digit(c)) return make_err(invalid_type("u32"));
  const JsonNumber n = QUARN_TRY(parse_number_token());
  if (is_negative_zero_integer(n)) return 0;
  if (n.kind == JsonNumber::Kind::Float)
    return make_err(error_at_last("invalid type: " + describe_number(n) + ", expected u32"));
  if (n.kind == JsonNumber::Kind::Int || n.u > std::numeric_limits<uint32_t>::max())
    return make_err(error_at_last("invalid value: " + describe_number(n) + ", expected u32"));
  return static_cast<uint32_t>(n.u);
}

JsonResult<int64_t> JsonReader::read_i64() {
  // Negative integers come as Int and are returned as they are; a UInt above INT64_MAX fails as
  // "invalid value".
  const int c = peek();
  if (c != '-' && !is_digit(c)) return make_err(invalid_type("i64"));
  const JsonNumber n = QUARN_TRY(parse_number_token());
  if (is_negative_zero_integer(n)) return 0;
  if (n.kind == JsonNumber::Kind::Float)
    return make_err(error_at_last("invalid type: " + describe_number(n) + ", expected i64"));
  if (n.kind == JsonNumber::Kind::Int) return n.i;
  if (n.u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return make_err(error_at_last("invalid value: " + describe_number(n) + ", expected i64"));
  return static_cast<int64_t>(n.u);
}

// The value found is parsed so the message can name it and point just past it, e.g. "invalid type:
// string \"x\", expected u32". A container is not read, so the error points at its opening byte,
// and an error inside the scalar itself is returned in its place.
JsonError JsonReader::invalid_type(std::string_view expected) {
  std::string found;
  const int c = peek();
  if (c == '[' || c == '{') {
    return error_at_next("invalid type: " + std::string(c == '[' ? "sequence" : "map") +
                         ", expected " + std::string(expected));
  }
  if (c == kEnd) return error_at_next("EOF while parsing a value");
  if (c == '"') {
    bump();
    if (auto s = parse_string_body(scratch_); !s.ok()) return std::move(s).error();
    found = "string \"" + scratch_ + "\"";
  } else if (c == 't' || c == 'f') {
    const bool value = c == 't';
    if (auto s = parse_literal(value ? "true" : "false"); !s.ok()) return std::move(s).error();
    found = value ? "boolean `true`" : "boolean `false`";
  } else if (c == 'n') {
    if (auto s = parse_literal("null"); !s.ok()) return std::move(s).error();
    found = "null";
  } else if (c == '-' || is_digit(c)) {
    auto n = parse_number_token();
    if (!n.ok()) return std::move(n).error();
    found = describe_number(n.value());
  } else {
    return error_at_next("expected value");
  }
  return error_at_last("invalid type: " + found + ", expected " + std::string(expected));
}

// Keys must be decimal integers in the u32 range with no leading zero; e.g. "7" fills entry 7,
// while "07", "1.0" and "+1" fail as not a number in quotes.
Status<JsonError> read_number_name_table(JsonReader& in, NumberNameTable& out) {
  if (in.peek() != '{') return make_err(in.invalid_type("a map"));
  QUARN_TRY(in.enter_container());
  in.bump();
  std::string name;
  for (bool first = true;; first = false) {
    if (!QUARN_TRY(in.next_key(first))) break;
    const std::string& key = in.key();
    if (key.empty() || !(is_digit(key[0]) || key[0] == '-'))
      return make_err(in.error_at_last("invalid value: expected key to be a number in quotes"));
    const bool negative = key[0] == '-';
    const std::string_view digits = std::string_view(key).substr(negative ? 1 : 0);
    const bool integer_form = !digits.empty() &&
                              digits.find_first_not_of("0123456789") == std::string_view::npos &&
                              (digits.size() == 1 || digits[0] != '0');
    if (!integer_form)
      return make_err(in.error_at_last("invalid value: expected key to be a number in quotes"));
    uint64_t value = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A leading '-' fails here with its key named, e.g. "integer `-1`"; keys too wide for uint64_t
    // fail through std::from_chars.
    if (negative || r.ec != std::errc() || value > std::numeric_limits<uint32_t>::max())
      return make_err(in.error_at_last("invalid value: integer `" + key + "`, expected u32"));
    const uint32_t number = static_cast<uint32_t>(value);
    // The name moved out on the previous turn is reset by the clear in parse_string_body before
    // this read fills it.
    QUARN_TRY(in.read_string(name));
    out[number] = std::move(name);
  }
  in.leave_container();
  return {};
}

}  // namespace quarn
