// The few operating-system services of the library: the bytes of a whole file and the processor
// count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/playback/pass_interrupt.h"
#include "demo_format/result.h"

namespace quarn {

// An operating-system failure: its error number (errno) and the system's description of it, or a
// text of the program's own for a failure it found itself (the code then says what kind it is).
struct OsError {
  int code = 0;
  std::string message;
};

// The system's description of `code`.
OsError os_error(int code);

// How a whole file is read.
struct ReadLimits {
  // A file longer than this is refused (EFBIG) before anything is read or allocated.
  uint64_t max_bytes = UINT64_MAX;
  // Polled between chunks, on its owner's thread; a stop ends the read with EINTR.
  PassInterrupt* interrupt = nullptr;
  // What is neither a regular file nor a directory (a pipe, a socket, a device) has no length:
  // refused (EINVAL, "not a regular file") when set, else read as empty bytes.
  bool regular_only = false;
};

// The bytes of a whole file, read once into memory that the object owns: a copy, not a mapping, so
// that a file truncated or rewritten while the bytes are in use can neither change them nor fault
// the reader (SIGBUS); the copy stays the file as it was opened.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes() = default;

  // Opens the file read-only and without waiting (a pipe without a writer is not waited for),
  // reads it whole and closes it again; an interrupted system call is retried. A directory is
  // refused (EISDIR); a zero-length file gives empty bytes.
  static Result<FileBytes, OsError> read(const std::string& path, const ReadLimits& limits = {});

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

// The absolute path with every link resolved, or none when it does not resolve (a removed file,
// an embedded NUL).
std::optional<std::string> canonical_path(const std::string& path);

// Number of processors available to this process, at least 1.
unsigned processor_count();

// Called first thing in a worker thread. The C++ runtime keeps its per-thread exception state in
// its library's thread-local storage: placed by the loader beside every thread's stack where it
// had room (so it comes with the thread), else allocated at the thread's first exception, where a
// thread that finds no memory for it ends the process; asked for at the start, it is there when
// an allocation fails later.
void prepare_worker_thread();

// Bytes of physical memory, or the largest uint64_t when the system does not say.
uint64_t physical_memory();

// Bytes this process can still take: the least of the system's estimate of the memory a new
// program could have (physical memory when it gives none) and what an address-space limit
// (RLIMIT_AS, as a batch scheduler sets one) leaves above the address space already in use, less
// what the allocator holds free.
uint64_t available_memory();

// The same from what it is read from: the text of /proc/meminfo, the physical memory, and the
// address-space limit and the address space in use (no limit: none). The system's estimate is
// taken as it stands, not capped by the physical memory, so that a /proc/meminfo mounted in its
// place can stand for a larger machine.
uint64_t available_memory(std::string_view meminfo, uint64_t physical,
                          std::optional<uint64_t> address_space_limit, uint64_t address_space);

}  // namespace quarn
