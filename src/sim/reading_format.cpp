// Reading texts. std::to_chars does the rounding, so the five digits are the correctly
// rounded value whatever the process locale says about decimal points.
#include "sim/reading_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace sim {

namespace {

// Error code 31, which the header calls cannot make measurement, stands for NaN and for any value
// the conversion cannot render.
constexpr int cannotMeasure = 31;

// Builds the 12 bytes from a sign, five digits and an exponent the caller keeps within -99..99;
// only the first five of the six chars are used.
std::string withExponent(char sign, const char (&digits)[6], int exponent)
{
    std::string text;
    text.reserve(readingBytes);
    text += sign;
    text.append(digits, 5);
    text += 'E';
    text += exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    text += static_cast<char>('0' + magnitude / 10);
    text += static_cast<char>('0' + magnitude % 10);
    text += "\r\n";
    return text;
}

}  // namespace

std::string formatReading(double value)
{
    if (std::isnan(value))
        return errorReading(cannotMeasure);
    const char sign = value < 0 ? '-' : '+';
    const double magnitude = std::fabs(value);
    // Zero, -0.0 included, always reads with a plus sign.
    if (magnitude == 0.0)
        return withExponent('+', "00000", 0);
    if (std::isinf(magnitude))
        return withExponent(sign, "99999", 99);

    // "d.dddde+XX": the five digits carry the rounding, XX is the exponent of the first.
    char buffer[32];
    // Scientific form with precision 4 gives one digit, a point and four digits, so the exponent
    // letter must sit at index 6.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                      std::chars_format::scientific, 4);
    if (result.ec != std::errc{})
        return errorReading(cannotMeasure);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    if (e != 6 || text.size() < e + 3)
        return errorReading(cannotMeasure);
    const char digits[6] = {text[0], text[2], text[3], text[4], text[5], '\0'};
    int powerOfFirst = 0;
    const char* expBegin = text.data() + e + 1;
    // std::from_chars rejects a leading plus, so it is skipped.
    if (*expBegin == '+')
        ++expBegin;
    if (std::from_chars(expBegin, text.data() + text.size(), powerOfFirst).ec != std::errc{})
        return errorReading(cannotMeasure);

    // The five digits are read as an integer four places above the first digit: 2.0 gives
    // "2.0000e+00", so digits 20000 and exponent 0 - 4 = -4.
    const int exponent = powerOfFirst - 4;
    // Example: 1e-96 has exponent -100 and reads as zero, while 1e104 reaches 100 and reads
    // "+99999E+99".
    if (exponent < -99)
        return withExponent('+', "00000", 0);
    if (exponent > 99)
        return withExponent(sign, "99999", 99);
    return withExponent(sign, digits, exponent);
}

std::string errorReading(int code)
{
    // Code 31 gives "+90031E+05\r\n"; 150 is clamped to 99.
    const int clamped = std::clamp(code, 0, 99);
    std::string text = "+900";
    text += static_cast<char>('0' + clamped / 10);
    text += static_cast<char>('0' + clamped % 10);
    text += "E+05\r\n";
    return text;
}

}  // namespace sim
