// Memory that ran out, or that a request is refused before it would: a std::bad_alloc whose text
// says what needed the memory. The one exception that leaves the core; the module's boundary
// raises it as MemoryError with its text.
#pragma once

#include <new>
#include <string>
#include <utility>

namespace quarn {

class OutOfMemory : public std::bad_alloc {
 public:
  explicit OutOfMemory(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace quarn
