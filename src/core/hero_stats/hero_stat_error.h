// The texts of the hero-stat code's errors: `CoreError` rendering, and the fixed texts that more
// than one caller raises. Texts composed with values are built where they are raised.
#pragma once

#include <string>
#include <string_view>

#include "core/catalog/core_error.h"

namespace quarn {

inline std::string core_error_to_string(const CoreError& error) { return error.display(); }

inline CoreError message_error(std::string_view text) {
  return CoreError::message(std::string(text));
}

inline CoreError counter_owner_missing_error() {
  return message_error("counter has no owning ability");
}
inline CoreError counter_owner_entity_missing_error() {
  return message_error("counter has no owning ability entity");
}

// The result of a reader or formula that fails with a fixed text.
inline Err<CoreError> fail(std::string_view text) { return make_err(message_error(text)); }

}  // namespace quarn
