// The few operating-system services of the library: the bytes of a whole file and the processor
// count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

// The bytes of a whole file, read once into memory that the object owns. A private copy rather
// than a mapping: a file truncated or rewritten while the bytes are in use could otherwise change
// them or fault the reader (SIGBUS); the copy stays the file as it was opened.
class FileMapping {
 public:
  FileMapping() = default;
  FileMapping(FileMapping&& other) noexcept;
  FileMapping& operator=(FileMapping&& other) noexcept;
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
  ~FileMapping() = default;

  // Opens the file read-only, reads it whole and closes it again. A zero-length file, or one
  // without a length (a pipe), gives empty bytes.
  static Result<FileMapping, PlatformError> open(const std::string& path);

  const uint8_t* data() const { return storage_.get(); }
  size_t size() const { return size_; }
  std::span<const uint8_t> bytes() const { return {storage_.get(), size_}; }

 private:
  std::unique_ptr<uint8_t[]> storage_;
  size_t size_ = 0;
};

// Whether the path's metadata can be read (links followed). A path with an embedded NUL names no
// file: the system would read it as a shorter path.
bool path_exists(const std::string& path);

// Number of processors available to this process, at least 1.
unsigned processor_count();

// Bytes of physical memory, or the largest uint64_t when the system does not say.
uint64_t physical_memory();

}  // namespace quarn
