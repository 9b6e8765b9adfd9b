#include "core/platform.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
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

PlatformError platform_error(int code) {
  char buffer[256];
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return {code, std::string(text) + " (os error " + std::to_string(code) + ")"};
}

FileMapping::FileMapping(FileMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept {
  if (this != &other) {
    this->~FileMapping();
    new (this) FileMapping(std::move(other));
  }
  return *this;
}

FileMapping::~FileMapping() {
  if (mapped_) ::munmap(const_cast<uint8_t*>(data_), size_);
}

Result<FileMapping, PlatformError> FileMapping::open(const std::string& path) {
  if (path.find('\0') != std::string::npos) return make_err(platform_error(ENOENT));
  // Non-blocking, so that a named pipe without a writer is not waited for: it maps as empty.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return make_err(platform_error(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return make_err(platform_error(errno));
  // Opening a directory succeeds here; refuse it as the error the caller would expect.
  if (S_ISDIR(info.st_mode)) return make_err(platform_error(EISDIR));
  if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > static_cast<uint64_t>(PTRDIFF_MAX))
    return make_err(PlatformError{EINVAL, "memory map length overflows the signed size range"});
  FileMapping mapping;
  mapping.size_ = static_cast<size_t>(info.st_size);
  if (mapping.size_ == 0) return mapping;
  void* address = ::mmap(nullptr, mapping.size_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (address == MAP_FAILED) return make_err(platform_error(errno));
  mapping.data_ = static_cast<const uint8_t*>(address);
  mapping.mapped_ = true;
  return mapping;
}

bool path_exists(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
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

}  // namespace quarn
