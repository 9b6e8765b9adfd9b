// The error of the name catalogs and the modifier value types, and the one read of a whole
// catalog file that every catalog reader shares.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "core/catalog/json_reader.h"
#include "core/platform.h"
#include "demo_format/result.h"

namespace quarn {

class DataError {
 public:
  enum class Kind : uint8_t { Io = 0, Json = 1, Message = 2 };
  using Detail = std::variant<OsError, JsonError, std::string>;

  static DataError io(OsError error) { return DataError(Detail(std::in_place_index<0>, std::move(error))); }
  // `file`, when given, is named after the reader's text.
  static DataError json(JsonError error, const std::filesystem::path& file = {}) {
    DataError made(Detail(std::in_place_index<1>, std::move(error)));
    made.file_ = file.native();
    return made;
  }
  static DataError message(std::string text) { return DataError(Detail(std::in_place_index<2>, std::move(text))); }

  Kind kind() const { return static_cast<Kind>(detail_.index()); }
  const Detail& detail() const { return detail_; }
  const std::string& file() const { return file_; }

 private:
  explicit DataError(Detail detail) : detail_(std::move(detail)) {}
  Detail detail_;
  std::string file_;
};

std::string data_error_display(const DataError& error);

// How a message names the catalog file it is about: " in '<path>'", or nothing without a path.
// (A file that cannot be read is named by read_catalog_bytes' own text.)
std::string in_catalog_file(const std::filesystem::path& path);

// `kind`.json of a catalog directory.
inline std::filesystem::path catalog_file(const std::filesystem::path& directory,
                                          std::string_view kind) {
  return directory / (std::string(kind) + ".json");
}

// What a snapshot check says of one file: its version and commit, and the file.
std::string snapshot_text(std::string_view client_version, std::string_view source_commit,
                          const std::filesystem::path& file);

template <class T>
using DataResult = Result<T, DataError>;

// The most a catalog file may hold. Far above the catalog of a whole game, yet a file that is
// not one (a disk image, a log grown without end) is refused before it costs its size in memory.
inline constexpr uint64_t kMaxCatalogFileBytes = uint64_t{256} << 20;

// A whole catalog file, or the system's error when it cannot be opened or read, with the file's
// path after the system's text. What is not a regular file and what is longer than
// kMaxCatalogFileBytes are refused unread; a stop asked through `interrupt` ends the read (EINTR).
Result<FileBytes, OsError> read_catalog_bytes(const std::filesystem::path& path,
                                                PassInterrupt* interrupt);

// The bytes as the text the JSON reader takes.
inline std::string_view as_text(const FileBytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace quarn
