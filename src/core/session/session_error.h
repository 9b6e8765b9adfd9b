// The error of a Demo's session: a failure to read the replay or its file, a catalog that cannot
// be read, a snapshot pass that failed, or one of the session's own failures, each with the
// values that caused it. The module's error mapping turns each into the exception it raises.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "core/catalog/data_error.h"
#include "core/datasets/dataset_collector.h"
#include "core/platform.h"
#include "core/snapshots/snapshot_error.h"
#include "demo_format/demo_parse_error.h"

namespace quarn {

class SessionError {
 public:
  // The session's own failures.
  enum class Kind : uint8_t {
    InvalidDemo,     // a frame that cannot be built, or a column it needs missing
    MissingHeader,   // a file-header fact every Demo needs
    MissingInfo,     // a file-info fact every Demo needs
    Message,         // a recorded message that a request cannot do without does not decode
    NotStreetBrawl,  // a street-brawl dataset asked of another demo
    Request,         // the values of a request
    Inconsistent,    // a broken internal rule, such as a dataset not cached after loading
  };
  struct Failure {
    Kind kind;
    std::string message;
  };

  SessionError(DemoParseError error) : detail_(std::move(error)) {}
  SessionError(DemoError error) : detail_(DemoParseError(std::move(error))) {}
  SessionError(OsError error) : detail_(std::move(error)) {}
  SessionError(DataError error) : detail_(std::move(error)) {}
  SessionError(SnapshotError error) : detail_(std::move(error)) {}
  SessionError(Kind kind, std::string message) : detail_(Failure{kind, std::move(message)}) {}

  // A loader failure after its pass: a refused frame, or a message kills or damage needs.
  static SessionError load_failure(LoadFailure failure) {
    const Kind kind =
        failure.kind == LoadFailure::Kind::DemoMessage ? Kind::Message : Kind::InvalidDemo;
    return {kind, std::move(failure.message)};
  }

  template <class T>
  const T* get() const { return std::get_if<T>(&detail_); }
  bool is(Kind kind) const {
    const Failure* failure = get<Failure>();
    return failure && failure->kind == kind;
  }

 private:
  std::variant<DemoParseError, OsError, DataError, SnapshotError, Failure> detail_;
};

template <class T>
using SessionResult = Result<T, SessionError>;

}  // namespace quarn
