// The error of the snapshot and position passes: a demo-reading failure (raised through the
// module's mapping of demo errors), a frame that could not be built or joined (InvalidDemoError
// with the message as it stands), memory that ran out in a worker or a worker thread that could
// not be started (MemoryError), or a broken internal invariant such as a worker thread that
// ended abnormally (the binding layer's internal-failure exception).
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/playback/prepared_playback.h"  // the errors of demo reading

namespace quarn {

class SnapshotError {
 public:
  enum class Kind : uint8_t { Demo, Frame, Internal, Memory };

  SnapshotError(DemoParseError error) : kind_(Kind::Demo), demo_(std::move(error)) {}
  SnapshotError(DemoError error) : kind_(Kind::Demo), demo_(DemoParseError(std::move(error))) {}

  static SnapshotError frame(std::string message) { return {Kind::Frame, std::move(message)}; }
  static SnapshotError internal(std::string message) {
    return {Kind::Internal, std::move(message)};
  }
  static SnapshotError memory(std::string message) { return {Kind::Memory, std::move(message)}; }

  Kind kind() const { return kind_; }
  // The demo error of the Demo kind, else null.
  const DemoParseError* demo() const { return demo_ ? &*demo_ : nullptr; }
  std::string display() const { return demo_ ? demo_->display() : message_; }

 private:
  SnapshotError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::optional<DemoParseError> demo_;
  std::string message_;
};

template <class T>
using SnapshotResult = Result<T, SnapshotError>;

}  // namespace quarn
