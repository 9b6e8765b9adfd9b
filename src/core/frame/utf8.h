// Text from the replay is bytes; string columns must hold valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace quarn::frame {

// The bytes as UTF-8, each maximal invalid subpart replaced by U+FFFD (as Python's "replace").
std::string valid_utf8(std::string_view bytes);

// Offset of the first byte that does not belong to a valid UTF-8 sequence; the size when all do.
size_t first_invalid_utf8(std::string_view bytes);

}  // namespace quarn::frame
