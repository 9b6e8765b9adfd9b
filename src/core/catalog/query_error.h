// The error of the player-state query. Kind numbers are fixed.
#pragma once

#include <string>
#include <variant>

#include "core/catalog/data_error.h"
#include "core/catalog/json_reader.h"
#include "demo_format/demo_parse_error.h"
#include "demo_format/result.h"

namespace quarn {

class QueryError {
  using Detail = std::variant<DemoParseError, OsError, JsonError, std::string>;

 public:
  // The enumerator values equal the indices of the Detail alternatives, because kind() casts the
  // variant index directly; the two orders must stay in step.
  enum class Kind : uint8_t { Demo = 0, Io = 1, Json = 2, Message = 3 };

  // This constructor is implicit, so a DemoParseError converts where a QueryError is expected; the
  // other three kinds go through the named factories.
  QueryError(DemoParseError error) : detail_(std::move(error)) {}
  static QueryError io(OsError error) { return QueryError(Detail(std::move(error))); }
  static QueryError json(JsonError error) { return QueryError(Detail(std::move(error))); }
  static QueryError message(std::string text) { return QueryError(Detail(std::move(text))); }

  Kind kind() const { return static_cast<Kind>(detail_.index()); }
  // Null unless the error is of Demo kind.
  const DemoParseError* demo() const { return std::get_if<DemoParseError>(&detail_); }

 private:
  explicit QueryError(Detail detail) : detail_(std::move(detail)) {}
  Detail detail_;

  friend std::string query_error_display(const QueryError& error);
};

// Demo errors through their own display, I/O as the system's text, JSON with its position.
inline std::string query_error_display(const QueryError& error) {
  switch (error.kind()) {
    case QueryError::Kind::Demo: return demo_parse_error_display(std::get<DemoParseError>(error.detail_));
    case QueryError::Kind::Io: return std::get<OsError>(error.detail_).message;
    case QueryError::Kind::Json: return json_error_display(std::get<JsonError>(error.detail_));
    case QueryError::Kind::Message: return std::get<std::string>(error.detail_);
  }
  // Reached only for a Kind outside the four enumerators, and gives an empty text.
  return {};
}

template <class T>
using QueryResult = Result<T, QueryError>;

}  // namespace quarn
