/*
 * Turns catalog errors into text and reads whole catalog files. data_error_display picks the text
 * by the error's kind and names the file of a JSON error through in_catalog_file, which
 * snapshot_text shares. read_catalog_bytes reads through FileBytes::read, with
 * kMaxCatalogFileBytes and the interrupt passed on, and adds the path to any system error.
 */
#include "core/catalog/data_error.h"

namespace quarn {

std::string data_error_display(const DataError& error) {
  // The std::get indices 0, 1 and 2 follow the order of Detail's alternatives, which is also the
  // order of Kind, so each case reads the alternative that its kind names.
  switch (error.kind()) {
    case DataError::Kind::Io:
      return "quarn-data IO error: " + std::get<0>(error.detail()).message;
    case DataError::Kind::Json:
      return "invalid quarn-data JSON: " + json_error_display(std::get<1>(error.detail())) +
             in_catalog_file(error.file());
    case DataError::Kind::Message:
      return std::get<2>(error.detail());
  }
  return {};
}

std::string in_catalog_file(const std::filesystem::path& path) {
  // An empty path adds nothing, so a message about a JSON error with no file ends at its line and
  // column.
  return path.empty() ? std::string() : " in '" + path.native() + "'";
}

std::string snapshot_text(std::string_view client_version, std::string_view source_commit,
                          const std::filesystem::path& file) {
  return "client_version " + std::string(client_version) + " and source_commit " +
         std::string(source_commit) + in_catalog_file(file);
}

Result<FileBytes, OsError> read_catalog_bytes(const std::filesystem::path& path,
                                                PassInterrupt* interrupt) {
  auto bytes = FileBytes::read(path.native(), {kMaxCatalogFileBytes, interrupt, true});
  if (bytes.ok()) return bytes;
  OsError error = std::move(bytes).error();
  // A caller names a directory; the text says which of its files failed.
  error.message += ": '" + path.native() + "'";
  return make_err(std::move(error));
}

}  // namespace quarn
