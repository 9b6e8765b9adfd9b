// The error of the name catalogs and the modifier value types, and the one read of a whole
// catalog file that every catalog reader shares.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "core/catalog/json_reader.h"
#include "demo_format/result.h"

namespace quarn {

// An operating-system failure: its errno value and its own description.
struct OsError {
  int code = 0;
  std::string message;
};

class DataError {
 public:
  enum class Kind : uint8_t { Io = 0, Json = 1, Message = 2 };
  using Detail = std::variant<OsError, JsonError, std::string>;

  static DataError io(OsError error) { return DataError(Detail(std::in_place_index<0>, std::move(error))); }
  static DataError json(JsonError error) { return DataError(Detail(std::in_place_index<1>, std::move(error))); }
  static DataError message(std::string text) { return DataError(Detail(std::in_place_index<2>, std::move(text))); }

  Kind kind() const { return static_cast<Kind>(detail_.index()); }
  const Detail& detail() const { return detail_; }

 private:
  explicit DataError(Detail detail) : detail_(std::move(detail)) {}
  Detail detail_;
};

std::string data_error_display(const DataError& error);

template <class T>
using DataResult = Result<T, DataError>;

// The whole file, or the system's error when it cannot be opened or read.
Result<std::string, OsError> read_file_bytes(const std::filesystem::path& path);

}  // namespace quarn
