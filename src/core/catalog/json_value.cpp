/*
 * Builds and queries the in-memory JSON tree. The factory functions each set one kind and its
 * field; object() sorts members by key bytes and drops the earlier of repeated keys, and find, set
 * and pointer depend on that sorted order for their binary searches. read_json_value walks a
 * JsonReader recursively, bracketing each array or object with enter_container and
 * leave_container, so nesting past the reader's limit ends in an error. Numbers keep the kind the
 * reader reports, and equality compares kinds first, so 1 never equals 1.0.
 */
#include "core/catalog/json_value.h"

#include <algorithm>
#include <charconv>

namespace quarn {

namespace {

// std::string ordering, the same one the lower_bound lambdas in find and set use; if the two
// differed, those searches would miss keys.
bool key_less(const JsonMember& a, const JsonMember& b) { return a.key < b.key; }

}  // namespace

JsonValue JsonValue::boolean(bool b) {
  JsonValue v;
  v.kind_ = Kind::Bool;
  v.bool_ = b;
  return v;
}

JsonValue JsonValue::uint(uint64_t u) {
  JsonValue v;
  v.kind_ = Kind::UInt;
  v.uint_ = u;
  return v;
}

JsonValue JsonValue::integer(int64_t i) {
  JsonValue v;
  v.kind_ = Kind::Int;
  v.int_ = i;
  return v;
}

JsonValue JsonValue::number(double f) {
  JsonValue v;
  v.kind_ = Kind::Float;
  v.float_ = f;
  return v;
}

JsonValue JsonValue::string(std::string s) {
  JsonValue v;
  v.kind_ = Kind::String;
  v.string_ = std::move(s);
  return v;
}

JsonValue JsonValue::array(std::vector<JsonValue> items) {
  JsonValue v;
  v.kind_ = Kind::Array;
  v.items_ = std::move(items);
  return v;
}

JsonValue JsonValue::object(std::vector<JsonMember> members) {
  JsonValue v;
  v.kind_ = Kind::Object;
  std::stable_sort(members.begin(), members.end(), key_less);
  // Of equal keys, the one written last stands last after the stable sort: keep it.
  std::vector<JsonMember> unique;
  unique.reserve(members.size());
  // A member is kept only when the next one has a different key. For example, b:1, a:2, b:3 sorts
  // to a:2, b:1, b:3; b:1 is dropped because b:3 follows it, so b:3 survives.
  for (size_t i = 0; i < members.size(); ++i)
    if (i + 1 == members.size() || members[i + 1].key != members[i].key)
      unique.push_back(std::move(members[i]));
  v.members_ = std::move(unique);
  return v;
}

// Non-numbers give 0. Integers are converted to the nearest double, so values above 2^53 may
// round.
double JsonValue::number_value() const {
  switch (kind_) {
    case Kind::UInt: return static_cast<double>(uint_);
    case Kind::Int: return static_cast<double>(int_);
    case Kind::Float: return float_;
    default: return 0;
  }
}

// Binary search, which holds only because object() and set() keep members_ sorted by key.
const JsonValue* JsonValue::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  auto it = std::lower_bound(members_.begin(), members_.end(), key,
                             [](const JsonMember& m, std::string_view k) { return m.key < k; });
  return it != members_.end() && it->key == key ? &it->value : nullptr;
}

// The const_cast is sound here because this overload is reached only through a non-const object.
JsonValue* JsonValue::find(std::string_view key) {
  return const_cast<JsonValue*>(static_cast<const JsonValue*>(this)->find(key));
}

// Inserting at the lower_bound position keeps members_ sorted, so later finds still work. An
// existing key has its value replaced in place rather than duplicated.
void JsonValue::set(std::string key, JsonValue value) {
  auto it = std::lower_bound(members_.begin(), members_.end(), key,
                             [](const JsonMember& m, const std::string& k) { return m.key < k; });
  if (it != members_.end() && it->key == key)
    it->value = std::move(value);
  else
    members_.insert(it, JsonMember{std::move(key), std::move(value)});
}

// An empty path yields this value itself. Each step must start with '/'. Within a token, "~0"
// becomes '~' and "~1" becomes '/', and any other '~' is kept as written. For example, "/a~1b/0"
// looks up key "a/b" and then index 0.
const JsonValue* JsonValue::pointer(std::string_view path) const {
  const JsonValue* at = this;
  std::string token;
  while (!path.empty()) {
    if (path[0] != '/') return nullptr;
    path.remove_prefix(1);
    // When no '/' follows, find returns npos and the token runs to the end of the path.
    const size_t end = std::min(path.find('/'), path.size());
    token.clear();
    for (size_t i = 0; i < end; ++i) {
      if (path[i] == '~' && i + 1 < end && (path[i + 1] == '0' || path[i + 1] == '1')) {
        token += path[i + 1] == '0' ? '~' : '/';
        ++i;
      } else {
        token += path[i];
      }
    }
    path.remove_prefix(end);
    if (at->is_object()) {
      at = at->find(token);
    } else if (at->is_array()) {
      size_t index = 0;
      const auto r = std::from_chars(token.data(), token.data() + token.size(), index);
      // An array index must be all digits, fit in size_t and lie within the items. "1a" fails the
      // r.ptr test, "01" fails the leading-zero test while "0" passes, and a '-' or '+' fails in
      // from_chars.
      if (token.empty() || r.ec != std::errc() || r.ptr != token.data() + token.size() ||
          (token.size() > 1 && token[0] == '0') || index >= at->items_.size())
        return nullptr;
      at = &at->items_[index];
    } else {
      return nullptr;
    }
    // An object lookup without the key ends the whole walk with null.
    if (!at) return nullptr;
  }
  return at;
}

// Objects compare their sorted member vectors, so two objects written with keys in different
// orders are equal.
bool operator==(const JsonValue& a, const JsonValue& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case JsonValue::Kind::Null: return true;
    case JsonValue::Kind::Bool: return a.bool_ == b.bool_;
    case JsonValue::Kind::UInt: return a.uint_ == b.uint_;
    case JsonValue::Kind::Int: return a.int_ == b.int_;
    case JsonValue::Kind::Float: return a.float_ == b.float_;
    case JsonValue::Kind::String: return a.string_ == b.string_;
    case JsonValue::Kind::Array: return a.items_ == b.items_;
    case JsonValue::Kind::Object: return a.members_ == b.members_;
  }
  return false;
}

JsonResult<JsonValue> read_json_value(JsonReader& in) {
  // peek skips whitespace first, so the dispatch below sees the value's first byte.
  const int c = in.peek();
  if (c == '[') {
    QUARN_TRY(in.enter_container());
    in.bump();
    std::vector<JsonValue> items;
    for (bool first = true;; first = false) {
      if (!QUARN_TRY(in.next_element(first))) break;
      items.push_back(QUARN_TRY(read_json_value(in)));
    }
    in.leave_container();
    return JsonValue::array(std::move(items));
  }
  if (c == '{') {
    QUARN_TRY(in.enter_container());
    in.bump();
    std::vector<JsonMember> members;
    for (bool first = true;; first = false) {
      if (!QUARN_TRY(in.next_key(first))) break;
      // The key is copied because reading a nested object overwrites the reader's current key.
      std::string key = in.key();
      // Read before the member is built: leaving an aggregate's initializer early through the
      // error return skips the destruction of the members already made (clang), leaking the key.
      JsonValue value = QUARN_TRY(read_json_value(in));
      members.push_back(JsonMember{std::move(key), std::move(value)});
    }
    in.leave_container();
    return JsonValue::object(std::move(members));
  }
  if (c == '"') {
    std::string s;
    QUARN_TRY(in.read_string(s));
    return JsonValue::string(std::move(s));
  }
  if (c == 't' || c == 'f') return JsonValue::boolean(QUARN_TRY(in.read_bool()));
  if (c == 'n') {
    QUARN_TRY(in.take_null());
    return JsonValue();
  }
  // Every path through the number kinds returns, so control never falls from here into the error
  // returns below.
  if (c == '-' || (c >= '0' && c <= '9')) {
    const JsonNumber n = QUARN_TRY(in.read_number());
    switch (n.kind) {
      case JsonNumber::Kind::UInt: return JsonValue::uint(n.u);
      case JsonNumber::Kind::Int: return JsonValue::integer(n.i);
      case JsonNumber::Kind::Float: return JsonValue::number(n.f);
    }
  }
  // End of input and a stray byte get different messages, both placed at the peeked position.
  if (c == JsonReader::kEnd) return make_err(in.error_at_next("EOF while parsing a value"));
  return make_err(in.error_at_next("expected value"));
}

}  // namespace quarn
