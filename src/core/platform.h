// The few operating-system services of the library: a read-only mapping of a whole file and the
// processor count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "demo_format/result.h"

namespace quarn {

// An operating-system failure: its error number (errno) and the system's text.
struct PlatformError {
  int code;
  std::string message;
};

PlatformError platform_error(int code);

// A read-only view of a whole file. A zero-length file has an empty view and no mapping.
class FileMapping {
 public:
  FileMapping() = default;
  FileMapping(FileMapping&& other) noexcept;
  FileMapping& operator=(FileMapping&& other) noexcept;
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
  ~FileMapping();

  // Opens the file read-only, maps it whole and closes it again (the mapping stays valid).
  static Result<FileMapping, PlatformError> open(const std::string& path);

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  std::span<const uint8_t> bytes() const { return {data_, size_}; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
};

// Whether the path's metadata can be read (links followed). A path with an embedded NUL names no
// file: the system would read it as a shorter path.
bool path_exists(const std::string& path);

// Number of processors available to this process, at least 1.
unsigned processor_count();

}  // namespace quarn
