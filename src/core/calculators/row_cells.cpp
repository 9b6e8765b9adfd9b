/*
 * Appends text to a frame string column, passing it through valid_utf8 only when the scan finds an
 * invalid byte.
 */
#include "core/calculators/row_cells.h"

#include "core/frame/utf8.h"

namespace quarn {

void append_text(frame::StringViewBuilder& column, std::string_view text) {
  if (frame::first_invalid_utf8(text) == text.size())
    column.append(text);
  else
    column.append(frame::valid_utf8(text));
}

}  // namespace quarn
