// The analyzer's reading texts: every reading it sends is exactly 12 bytes, a signed
// five-digit mantissa and a signed two-digit exponent, then CR LF ("+20000E-04\r\n").
#pragma once

#include <cstddef>
#include <string>

namespace sim {

inline constexpr std::size_t readingBytes = 12;

// The 12-byte reading of a value: the mantissa rounded to five significant digits and
// normalised (10000..99999, so 2.0 is "+20000E-04" and 9.999996 is "+10000E-03"); zero
// and values too small for a two-digit exponent read "+00000E+00"; values too large
// read "+99999E+99" with their sign; NaN reads as error 31 (cannot make measurement).
std::string formatReading(double value);

// The 12-byte error reading "+900cc" "E+05" CR LF for the two-digit code cc, which the
// analyzer sends in place of a measurement. Codes outside 0..99 are clamped.
std::string errorReading(int code);

}  // namespace sim
