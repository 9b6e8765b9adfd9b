// The error of the replay-level code: a DemoError unchanged (kinds 0 to 8, same numbers) or one
// of its own kinds (9 to 16; 16 is a pass its caller stopped, not a fault of the file). Both DemoError and ProtoDecodeError convert implicitly, so
// QUARN_TRY carries them up without ceremony. Kind numbers are fixed: the Python boundary and
// the error types that embed this one select by them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "demo_format/container/demo_error.h"
#include "demo_format/proto/wire.h"
#include "demo_format/result.h"

namespace quarn {

// Kinds 9 to 15 carry the same values as their DemoError namesakes.
namespace demo_parse_error {
using Io = demo_error::Io;
using MagicMismatch = demo_error::MagicMismatch;
using UnexpectedEnd = demo_error::UnexpectedEnd;
using Decompression = demo_error::Decompression;
struct UnknownCommandType {
  uint32_t command;
};
using Parse = demo_error::Parse;
struct Interrupted {};
}  // namespace demo_parse_error

class DemoParseError {
 public:
  // Kinds 0 to 8 are the DemoError's own; see DemoError::Kind.
  static constexpr int kIo = 9;
  static constexpr int kMagicMismatch = 10;
  static constexpr int kUnexpectedEnd = 11;
  static constexpr int kProtobuf = 12;
  static constexpr int kDecompression = 13;
  static constexpr int kUnknownCommandType = 14;
  static constexpr int kParse = 15;
  static constexpr int kInterrupted = 16;

  using Detail = std::variant<DemoError, demo_parse_error::Io, demo_parse_error::MagicMismatch,
                              demo_parse_error::UnexpectedEnd, ProtoDecodeError,
                              demo_parse_error::Decompression,
                              demo_parse_error::UnknownCommandType, demo_parse_error::Parse,
                              demo_parse_error::Interrupted>;

  DemoParseError(DemoError error) : detail_(std::move(error)) {}
  DemoParseError(ProtoDecodeError error) : detail_(std::move(error)) {}

  static DemoParseError io(int code, std::string message);
  static DemoParseError magic_mismatch(std::array<uint8_t, 8> found);
  static DemoParseError unexpected_end(uint64_t needed, uint64_t available);
  static DemoParseError decompression(std::string message);
  static DemoParseError unknown_command_type(uint32_t command);
  static DemoParseError parse(std::string message);
  // The pass was stopped by its caller (see PassInterrupt).
  static DemoParseError interrupted();

  int kind_number() const;
  const Detail& detail() const { return detail_; }
  template <class T>
  const T* get() const { return std::get_if<T>(&detail_); }
  // The wrapped DemoError of kinds 0 to 8, else null.
  const DemoError* format() const { return get<DemoError>(); }
  // The ProtoDecodeError of kind 12, else null.
  const ProtoDecodeError* protobuf() const { return get<ProtoDecodeError>(); }
  bool is_interrupted() const { return get<demo_parse_error::Interrupted>() != nullptr; }
  // The innermost error of the chain is a reservation that failed: memory ran out. The decode
  // limits refuse every size a replay cannot have, so a failed reservation says nothing of the
  // file.
  bool is_failed_reservation() const;

  std::string display() const;

 private:
  explicit DemoParseError(Detail detail) : detail_(std::move(detail)) {}

  Detail detail_;
};

std::string demo_parse_error_display(const DemoParseError& error);

template <class T>
using DemoParseResult = Result<T, DemoParseError>;

}  // namespace quarn
