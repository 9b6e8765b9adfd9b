#include "core/catalog/data_error.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quarn {

std::string data_error_display(const DataError& error) {
  switch (error.kind()) {
    case DataError::Kind::Io:
      return "quarn-data IO error: " + std::get<0>(error.detail()).message;
    case DataError::Kind::Json:
      return "invalid quarn-data JSON: " + json_error_display(std::get<1>(error.detail()));
    case DataError::Kind::Message:
      return std::get<2>(error.detail());
  }
  return {};
}

Result<std::string, OsError> read_file_bytes(const std::filesystem::path& path) {
  auto os_error = [](int code) {
    char text[256];
    // The GNU form, safe on any thread: it returns the text it chose.
    return make_err(OsError{code, ::strerror_r(code, text, sizeof text)});
  };
  // The system would read the path only up to the NUL, which may name another file.
  if (path.native().find('\0') != std::string::npos)
    return make_err(OsError{EINVAL, "file name contained an unexpected NUL byte"});
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  std::string bytes;
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return os_error(code);
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace quarn
