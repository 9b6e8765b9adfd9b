// Whether a character has the Unicode Uppercase property.
#pragma once

namespace quarn::summary {

bool is_uppercase(char32_t c);

}  // namespace quarn::summary
