// Where the number a text begins with lies, read by the rules of numericValue,
// so a text that begins with no number ("", "inf", "nan"), which numericValue
// reads as 0, can be told from one that begins with "0", and what follows the
// number can be seen.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

struct LeadingNumber {
    std::size_t end = 0;  // just past the number's last character
    double value = 0;     // numericValue of the text: +-infinity past the largest double
};

// The number the text begins with, after leading blanks, tabs and line feeds:
// optional sign, digits with at most one decimal point (at least one digit), and
// an exponent only where "E", "e", "D" or "d" and an optional sign are followed
// by a digit ("1E" is the number 1 followed by "E"). Nothing when the text
// begins with no number.
std::optional<LeadingNumber> leadingNumber(std::string_view text);

// The value of a text that begins with a number a double can hold; nothing for a
// text that begins with no number or whose number lies past the largest double.
std::optional<double> finiteLeadingNumber(std::string_view text);
