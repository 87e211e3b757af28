// The extent of a leading number; its value is numericValue's, so the two never
// disagree about what a text says.
#include "core/leading_number.h"

#include "core/number_text.h"

#include <cmath>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

std::optional<LeadingNumber> leadingNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n'))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    bool anyDigit = false;
    bool seenPoint = false;
    for (; i < text.size(); ++i) {
        if (text[i] == '.' && !seenPoint)
            seenPoint = true;
        else if (isDigit(text[i]))
            anyDigit = true;
        else
            break;
    }
    if (!anyDigit)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j]))
                ++j;
            i = j;
        }
    }
    return LeadingNumber{i, numericValue(text)};
}

std::optional<double> finiteLeadingNumber(std::string_view text)
{
    const std::optional<LeadingNumber> number = leadingNumber(text);
    if (!number || !std::isfinite(number->value))
        return std::nullopt;
    return number->value;
}
