// Number texts: the conversions between numbers and the texts that are typed,
// shown, sent to the analyzer and written to files. Pure functions, no state.
#pragma once

#include <string>
#include <string_view>

// The number a text begins with, after leading blanks, tabs and line feeds:
// optional sign, digits with at most one decimal point, optional exponent
// ("E", "e", "D" or "d", optional sign, digits), correctly rounded however many digits
// it has. 0 when the text begins with no number (including "&H..." radix texts);
// +-infinity past the largest double, signed 0 below the smallest.
double numericValue(std::string_view text);

// A blank for a value that is not negative, "-" for a negative one, then
// bareNumberText of the magnitude with 15 significant digits: 28 -> " 28", 0.5 -> " .5".
std::string plainNumberText(double value);

// The data-file form: rounded to the given number of significant digits by the first
// dropped digit (5 rounds the last kept digit to even), no trailing fraction zeros,
// no "0" before the point (.05), "-" for negative values, exponent form (1.5E+20)
// when the plain form would need more than 15 digits before or after the point.
// Digit counts are brought into 1..17. Infinities and NaN give "inf", "-inf", "nan".
std::string bareNumberText(double value, int significantDigits);

// The value written through a display mask such as "##0.00", "0.0##", "######",
// "* ##.0\" dB" (fill and literal) or the scientific "####0E+00". Other mask characters
// are ignored; zero in scientific form is "0E+0"; infinities and NaN give "inf", "-inf",
// "nan" followed by the literal. A negative value gets "-" also when it rounds to
// zero (-0.04 under "##.0" gives "-0.0"); a negative zero gets none.
std::string formatNumber(double value, std::string_view mask);

// The nearest whole number, halfway cases to the even one.
double roundToWhole(double value);

// The largest whole number not above the value.
double floorToWhole(double value);

// The base-10 logarithm of a positive finite value; 0 for anything else.
double log10OrZero(double value);
