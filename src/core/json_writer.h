// The compact JSON text of the calculators' documents, written straight into one growing buffer:
// strings with the documents' escaping, integers in plain decimal, floats in their shortest
// round-trip digits (null when not finite), and objects whose keys come in a fixed order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// Quote and backslash escaped; 0x08, 0x09, 0x0A, 0x0C, 0x0D as \b \t \n \f \r; other bytes below
// 0x20 as \u00xx (lowercase hex); every other byte unchanged.
void write_json_string(std::string& out, std::string_view text);
void write_json_int(std::string& out, int64_t value);
void write_json_uint(std::string& out, uint64_t value);
// Shortest digits d1..dn of the value d1.d2..dn x 10^(e-1): "150.0" when n <= e <= 16, "12.75"
// when 0 < e <= 16, "0.001234" when -5 < e <= 0, else "1.5e-7" / "1e21"; "-0.0" keeps its sign;
// NaN and infinities are null.
void write_json_float(std::string& out, double value);
void write_json_bool(std::string& out, bool value);
void write_json_null(std::string& out);

template <class T, class Write>
void write_json_optional(std::string& out, const std::optional<T>& value, Write write) {
  if (value)
    write(out, *value);
  else
    write_json_null(out);
}

// Writes "[", each item with `write(out, item)`, separated by ",", then "]".
template <class T, class Write>
void write_json_array(std::string& out, const std::vector<T>& items, Write write) {
  out.push_back('[');
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    write(out, items[i]);
  }
  out.push_back(']');
}

// Writes "{", then each member as `"key":` before its value, separated by ",", then "}".
class JsonObjectWriter {
 public:
  explicit JsonObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
  JsonObjectWriter(const JsonObjectWriter&) = delete;
  JsonObjectWriter& operator=(const JsonObjectWriter&) = delete;

  // Starts a member; the caller writes its value next.
  std::string& key(std::string_view name) {
    if (!first_) out_.push_back(',');
    first_ = false;
    write_json_string(out_, name);
    out_.push_back(':');
    return out_;
  }
  void close() { out_.push_back('}'); }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace quarn
