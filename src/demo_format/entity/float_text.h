// Decimal texts of 32-bit floats as they appear in decoder descriptions and error messages: the
// shortest digits that read back as the same float.
#pragma once

#include <string>

namespace quarn {

// Debug form: integral values keep a point and a zero (1023.0); a nonzero magnitude below 1e-4 or
// of 1e16 and above switches to exponent form (9.536752e-7); inf, -inf, NaN.
std::string float_debug_text(float value);

// Plain form: never an exponent, no point for integral values (0, -0.5, 100000000000000000000).
std::string float_plain_text(float value);

}  // namespace quarn
