#include "core/platform.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace quarn {

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

OsError os_error(int code) {
  char buffer[256];
  // The GNU form, safe on any thread: it returns the text it chose.
  return {code, ::strerror_r(code, buffer, sizeof buffer)};
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : storage_(std::move(other.storage_)), size_(std::exchange(other.size_, 0)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  storage_ = std::move(other.storage_);
  size_ = std::exchange(other.size_, 0);
  return *this;
}

Result<FileBytes, OsError> FileBytes::read(const std::string& path, const ReadLimits& limits) {
  // The system would read the path only up to the NUL, which may name another file.
  if (path.find('\0') != std::string::npos)
    return make_err(OsError{EINVAL, "file name contained an unexpected NUL byte"});
  // Non-blocking, so that a named pipe without a writer is not waited for.
  int raw = -1;
  do raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  while (raw < 0 && errno == EINTR);
  FileDescriptor fd(raw);
  if (fd.get() < 0) return make_err(os_error(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return make_err(os_error(errno));
  // Opening a directory succeeds here; refuse it as the error the caller would expect.
  if (S_ISDIR(info.st_mode)) return make_err(os_error(EISDIR));
  FileBytes file;
  if (!S_ISREG(info.st_mode)) {
    if (limits.regular_only) return make_err(OsError{EINVAL, "not a regular file"});
    return file;
  }
  if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > static_cast<uint64_t>(PTRDIFF_MAX))
    return make_err(OsError{EINVAL, "file length overflows the signed size range"});
  const auto length = static_cast<uint64_t>(info.st_size);
  if (length > limits.max_bytes)
    return make_err(OsError{EFBIG, os_error(EFBIG).message + ": " + std::to_string(length) +
                                       " bytes, more than the " +
                                       std::to_string(limits.max_bytes) + " allowed"});
  if (length == 0) return file;
  file.storage_.reset(new (std::nothrow) uint8_t[length]);
  if (!file.storage_) return make_err(os_error(ENOMEM));
  // In chunks, so that a stop is seen while a large file is read. Up to the length the file had
  // when opened: a file cut short meanwhile gives what is left.
  constexpr size_t kChunk = size_t{1} << 20;
  while (file.size_ < length) {
    if (limits.interrupt && limits.interrupt->stop_requested()) return make_err(os_error(EINTR));
    const size_t want = std::min<uint64_t>(length - file.size_, kChunk);
    const ssize_t got = ::pread(fd.get(), file.storage_.get() + file.size_, want,
                                static_cast<off_t>(file.size_));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return make_err(os_error(errno));
    if (got == 0) break;
    file.size_ += static_cast<size_t>(got);
  }
  return file;
}

bool path_exists(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::optional<std::string> canonical_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

unsigned processor_count() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}

void prepare_worker_thread() {
#if defined(__GLIBCXX__) && defined(_GLIBCXX_HAVE_TLS)
  // Names the C++ runtime's thread-local block (its exception state is in it) through a TLS
  // descriptor (the build's -mtls-dialect=gnu2), so that the loader places the whole block, when
  // this module is loaded and has room, in the static area each thread gets with its stack. Left
  // to the allocator at a thread's first touch, a block that finds no memory ends the process;
  // with the stack, a thread that cannot have it does not start, which is reported.
  void* volatile runtime_block = &std::__once_callable;
  (void)runtime_block;
#endif
  // Where the block stayed with the allocator (no room, or in use before this module was loaded),
  // it is asked for now, before the pass's allocations. Kept in a volatile: the call is declared
  // pure, and a discarded result would drop it.
  volatile int uncaught = std::uncaught_exceptions();
  (void)uncaught;
}

uint64_t physical_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return UINT64_MAX;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

namespace {

// The start of a small file of /proc, as text; empty when it cannot be read.
std::string proc_text(const char* path) {
  FileDescriptor fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return {};
  char buffer[4096];
  const ssize_t got = ::read(fd.get(), buffer, sizeof(buffer) - 1);
  return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

}  // namespace

uint64_t available_memory(std::string_view meminfo, uint64_t physical,
                          std::optional<uint64_t> address_space_limit, uint64_t address_space) {
  uint64_t available = physical;
  constexpr std::string_view kField = "MemAvailable:";
  if (const size_t at = meminfo.find(kField); at != std::string_view::npos) {
    // The number, then " kB".
    const std::string_view rest = meminfo.substr(at + kField.size());
    const size_t digits = rest.find_first_not_of(' ');
    unsigned long long kib = 0;
    if (digits != std::string_view::npos) {
      const char* first = rest.data() + digits;
      const auto [end, error] = std::from_chars(first, rest.data() + rest.size(), kib);
      if (error == std::errc() && end != first)
        available = kib > UINT64_MAX / 1024 ? UINT64_MAX : static_cast<uint64_t>(kib) * 1024;
    }
  }
  if (address_space_limit)
    available = std::min(available, *address_space_limit > address_space
                                        ? *address_space_limit - address_space
                                        : 0);
  return available;
}

uint64_t available_memory() {
  std::optional<uint64_t> limit;
  uint64_t address_space = 0;
  struct rlimit bound {};
  if (::getrlimit(RLIMIT_AS, &bound) == 0 && bound.rlim_cur != RLIM_INFINITY) {
    limit = static_cast<uint64_t>(bound.rlim_cur);
    // The first number of statm is the address space in pages; unread, the limit counts whole.
    const std::string statm = proc_text("/proc/self/statm");
    unsigned long long pages = 0;
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (std::sscanf(statm.c_str(), "%llu", &pages) == 1 && page_size > 0)
      address_space = static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    // What the allocator holds free is mapped, but taken again before anything new is mapped:
    // near the limit, a few hundred KB that fit in it would else be refused.
    address_space -= std::min<uint64_t>(address_space, ::mallinfo2().fordblks);
#endif
  }
  return available_memory(proc_text("/proc/meminfo"), physical_memory(), limit, address_space);
}

}  // namespace quarn
