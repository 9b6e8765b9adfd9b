// The error of demo-format reading and entity decoding. Kind numbers are fixed: the Python
// boundary and the errors that embed this one select by them. The payload lives behind one
// pointer so that results on hot paths stay two words wide; errors are rare, so allocating on
// failure is cheap.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "demo_format/result.h"

namespace quarn {

class DemoError;

namespace demo_error {
struct Io {
  int code;             // errno value
  std::string message;  // the operating system's own text
};
struct MagicMismatch {
  std::array<uint8_t, 8> found;
};
struct UnexpectedEnd {
  uint64_t needed;     // bits
  uint64_t available;  // bits
};
struct Decompression {
  std::string message;
};
struct LimitExceeded {
  uint64_t limit;
  uint64_t value;
  const char* label;
};
struct ReserveFailed {
  uint64_t bytes;
  const char* label;
};
struct Command {
  uint64_t byte_offset;
  std::shared_ptr<const DemoError> inner;
  std::optional<uint32_t> command;
  std::optional<uint32_t> tick;
};
struct PacketMessage {
  uint64_t bit_offset;
  std::shared_ptr<const DemoError> inner;
  std::optional<uint32_t> message_type;
};
struct Parse {
  std::string message;
};
}  // namespace demo_error

class DemoError {
 public:
  enum class Kind : uint8_t {
    Io = 0,
    MagicMismatch = 1,
    UnexpectedEnd = 2,
    Decompression = 3,
    LimitExceeded = 4,
    ReserveFailed = 5,
    Command = 6,
    PacketMessage = 7,
    Parse = 8,
  };
  using Detail = std::variant<demo_error::Io, demo_error::MagicMismatch, demo_error::UnexpectedEnd,
                              demo_error::Decompression, demo_error::LimitExceeded,
                              demo_error::ReserveFailed, demo_error::Command,
                              demo_error::PacketMessage, demo_error::Parse>;

  explicit DemoError(Detail detail) : detail_(std::make_shared<const Detail>(std::move(detail))) {}

  static DemoError io(int code, std::string message);
  static DemoError magic_mismatch(std::array<uint8_t, 8> found);
  static DemoError unexpected_end(uint64_t needed, uint64_t available);
  static DemoError decompression(std::string message);
  static DemoError limit_exceeded(const char* label, uint64_t value, uint64_t limit);
  static DemoError reserve_failed(uint64_t bytes, const char* label);
  static DemoError command(uint64_t byte_offset, DemoError inner, std::optional<uint32_t> command,
                           std::optional<uint32_t> tick);
  static DemoError packet_message(uint64_t bit_offset, DemoError inner,
                                  std::optional<uint32_t> message_type);
  static DemoError parse(std::string message);

  Kind kind() const { return static_cast<Kind>(detail_->index()); }
  int kind_number() const { return static_cast<int>(detail_->index()); }
  const Detail& detail() const { return *detail_; }
  template <class T>
  const T* get() const { return std::get_if<T>(detail_.get()); }

  // The innermost error of a chain of command and packet-message contexts.
  const DemoError& innermost() const;

  std::string display() const;

 private:
  // Immutable once made, so copies may share it.
  std::shared_ptr<const Detail> detail_;
};

std::string demo_error_display(const DemoError& error);

// "Some(7)" / "None", as optional numbers appear in messages.
std::string display_optional(std::optional<uint32_t> value);

template <class T>
using DemoResult = Result<T, DemoError>;

}  // namespace quarn
