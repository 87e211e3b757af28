// The forms a reading may take. An error reading is matched by its bytes, not by
// its size as a number, so no real reading is ever taken for one.
#include "link/reading_form.h"

#include "core/leading_number.h"

#include <cmath>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

std::optional<int> analyzerErrorCode(std::string_view bytes)
{
    if (bytes.size() != readingBytes || bytes.substr(0, 4) != "+900" || !isDigit(bytes[4])
        || !isDigit(bytes[5]) || bytes.substr(6) != "E+05\r\n")
        return std::nullopt;
    return (bytes[4] - '0') * 10 + (bytes[5] - '0');
}

std::optional<double> readingValue(std::string_view bytes)
{
    if (bytes.size() != readingBytes)
        return std::nullopt;
    if (bytes.find_first_not_of(' ') == std::string_view::npos)
        return 0.0;
    const std::optional<LeadingNumber> number = leadingNumber(bytes);
    if (!number || bytes.substr(number->end, 2) != "\r\n" || !std::isfinite(number->value))
        return std::nullopt;
    return number->value;
}
