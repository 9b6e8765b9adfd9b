// The error of the hero-stat code and of the hero-stat catalog. Kind numbers are fixed.
#pragma once

#include <string>
#include <variant>

#include "core/catalog/data_error.h"
#include "demo_format/demo_parse_error.h"
#include "demo_format/result.h"

namespace quarn {

class CoreError {
  using Detail = std::variant<DataError, DemoParseError, OsError, std::string>;

 public:
  enum class Kind : uint8_t { Data = 0, Demo = 1, Io = 2, Message = 3 };

  CoreError(DataError error) : detail_(std::move(error)) {}
  CoreError(DemoParseError error) : detail_(std::move(error)) {}
  CoreError(DemoError error) : detail_(DemoParseError(std::move(error))) {}
  static CoreError io(OsError error) { return CoreError(Detail(std::move(error))); }
  static CoreError message(std::string text) { return CoreError(Detail(std::move(text))); }

  Kind kind() const { return static_cast<Kind>(detail_.index()); }
  const DataError* data() const { return std::get_if<DataError>(&detail_); }
  const DemoParseError* demo() const { return std::get_if<DemoParseError>(&detail_); }
  const OsError* os_error() const { return std::get_if<OsError>(&detail_); }

  // Message as its text, Io as the system's own text, Data and Demo through their displays.
  std::string display() const {
    switch (kind()) {
      case Kind::Data: return data_error_display(std::get<DataError>(detail_));
      case Kind::Demo: return demo_parse_error_display(std::get<DemoParseError>(detail_));
      case Kind::Io: return std::get<OsError>(detail_).message;
      case Kind::Message: return std::get<std::string>(detail_);
    }
    return {};
  }

 private:
  explicit CoreError(Detail detail) : detail_(std::move(detail)) {}
  Detail detail_;
};

template <class T>
using CoreResult = Result<T, CoreError>;

}  // namespace quarn
