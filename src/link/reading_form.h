// The 12 bytes of a reading, judged: an analyzer error reading and its code, a
// reading in a form the link takes and its value, or neither.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

inline constexpr std::size_t readingBytes = 12;

// The code cc of an analyzer error reading, "+900cc" "E+05" CR LF: the value 9.00cc
// times 10^9 in the analyzer's own reading form, sent in place of a measurement.
// Nothing for anything else, however large: "+90100E+05" is a reading of 9.01E+09.
std::optional<int> analyzerErrorCode(std::string_view bytes);

// The value of 12 bytes that form a reading: after any leading blanks, tabs or
// line feeds, a number immediately followed by CR LF (what follows them is the
// analyzer's own), or 12 blanks, which read 0. Nothing for anything else (bytes
// cut short or out of step with the analyzer's readings, or a number past the
// largest double), so no such value is ever taken as a measurement.
std::optional<double> readingValue(std::string_view bytes);
