// Number texts: reading numbers out of typed or received text, and writing numbers
// for the data files and the display masks. All rounding is decided on the exact
// decimal value a double holds, so the texts never depend on the C library's printf
// or on the process locale (Qt sets the locale from the environment at start-up).
#include "core/number_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// A finite double written out exactly: value = 0.digits * 10^point.
// digits has no leading and no trailing zeros; it is empty for zero.
struct Decimal {
    bool negative = false;
    std::string digits;
    long long point = 0;
};

// Multiplies a base-10^9 little-endian number by a factor below 2^32.
void multiplyBy(std::vector<std::uint32_t>& limbs, std::uint32_t factor)
{
    constexpr std::uint64_t base = 1000000000;
    std::uint64_t carry = 0;
    for (auto& limb : limbs) {
        const std::uint64_t product = std::uint64_t(limb) * factor + carry;
        limb = std::uint32_t(product % base);
        carry = product / base;
    }
    while (carry != 0) {
        limbs.push_back(std::uint32_t(carry % base));
        carry /= base;
    }
}

// Every finite double is m * 2^e with whole m, so it is m * 5^-e / 10^-e when e < 0:
// a whole number of at most about 770 digits, cheap enough to build every time.
Decimal exactDecimal(double value)
{
    Decimal d;
    d.negative = std::signbit(value);
    const auto bits = std::bit_cast<std::uint64_t>(value);
    std::uint64_t mantissa = bits & ((std::uint64_t(1) << 52) - 1);
    int biased = int((bits >> 52) & 0x7ff);
    if (biased == 0) {
        if (mantissa == 0)
            return d;
        biased = 1; // subnormal
    } else {
        mantissa |= std::uint64_t(1) << 52;
    }
    int exponent2 = biased - 1075;
    while ((mantissa & 1) == 0 && exponent2 < 0) { // fewer digits to carry around
        mantissa >>= 1;
        ++exponent2;
    }

    std::vector<std::uint32_t> limbs;
    while (mantissa != 0) {
        limbs.push_back(std::uint32_t(mantissa % 1000000000));
        mantissa /= 1000000000;
    }
    long long scale = 0;
    if (exponent2 > 0) {
        for (int left = exponent2; left > 0; left -= 30)
            multiplyBy(limbs, std::uint32_t(1) << std::min(left, 30));
    } else if (exponent2 < 0) {
        static constexpr std::uint32_t powersOf5[] = {1, 5, 25, 125, 625, 3125, 15625, 78125,
            390625, 1953125, 9765625, 48828125, 244140625, 1220703125};
        scale = -exponent2;
        for (int left = -exponent2; left > 0; left -= 13)
            multiplyBy(limbs, powersOf5[std::min(left, 13)]);
    }

    std::string text = std::to_string(limbs.back());
    for (auto it = limbs.rbegin() + 1; it != limbs.rend(); ++it) {
        const std::string part = std::to_string(*it);
        text.append(9 - part.size(), '0');
        text += part;
    }
    d.point = static_cast<long long>(text.size()) - scale;
    text.erase(text.find_last_not_of('0') + 1);
    d.digits = std::move(text);
    return d;
}

enum class Ties {
    Exact,          // a tie is a dropped part of exactly one half
    FirstDigitOnly, // a first dropped digit of 5 is a tie whatever follows it
};

// Keeps the first `keep` digits (keep may be zero or negative for values that
// round away entirely). Ties go to the even digit.
void roundDecimal(Decimal& d, long long keep, Ties ties)
{
    const auto size = static_cast<long long>(d.digits.size());
    if (keep >= size)
        return;
    if (keep < 0) {
        d.digits.clear();
        d.point = 0;
        return;
    }
    const char first = d.digits[std::size_t(keep)];
    const bool moreFollow = keep + 1 < size; // no trailing zeros, so these are not all zero
    const bool lastOdd = keep > 0 && (d.digits[std::size_t(keep - 1)] - '0') % 2 == 1;
    bool up = false;
    if (first > '5')
        up = true;
    else if (first == '5')
        up = (ties == Ties::Exact && moreFollow) || lastOdd;

    d.digits.resize(std::size_t(keep));
    if (up) {
        auto i = keep - 1;
        while (i >= 0 && d.digits[std::size_t(i)] == '9')
            d.digits[std::size_t(i--)] = '0';
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.point;
        } else {
            ++d.digits[std::size_t(i)];
        }
    }
    d.digits.erase(d.digits.find_last_not_of('0') + 1);
    if (d.digits.empty())
        d.point = 0;
}

// Infinities and NaN are never produced by the program's measurements; if one
// slips through it is shown as a readable word rather than as digits.
std::string nonFiniteText(double value)
{
    if (std::isnan(value))
        return "nan";
    return value < 0 ? "-inf" : "inf";
}

// Digit `index` of d counted from its first digit, zeros outside the stored ones.
char digitAt(const Decimal& d, long long index)
{
    if (index < 0 || index >= static_cast<long long>(d.digits.size()))
        return '0';
    return d.digits[std::size_t(index)];
}

struct Mask {
    long long integerDigits = 0;      // '#' and '0' before the point
    long long firstIntegerZero = -1;  // which of those is the first '0'
    long long fillPositions = 0;      // two for each "*c"
    char fill = ' ';
    bool hasFill = false;
    long long decimals = 0;           // '#' and '0' after the point
    long long requiredDecimals = 0;   // up to and including the last '0' after the point
    bool seenPoint = false;
    bool scientific = false;
    char exponentLetter = 'E';
    bool exponentPlus = false;        // "E+" writes "+" for positive powers, "E-" does not
    long long exponentZeros = 0;
    std::string_view literal;
};

// Characters that are none of the mask elements are ignored; so are a second
// decimal point, an "E" without a sign after it, and a "*" with no fill character
// after it (at the end, or before the quote: a quote always starts the literal).
Mask parseMask(std::string_view mask)
{
    Mask m;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        const char c = mask[i];
        if (c == '"') {
            m.literal = mask.substr(i + 1);
            break;
        }
        if (m.scientific) {
            if (c == '0')
                ++m.exponentZeros;
            continue;
        }
        switch (c) {
        case '#':
        case '0':
            if (m.seenPoint) {
                ++m.decimals;
                if (c == '0')
                    m.requiredDecimals = m.decimals;
            } else {
                if (c == '0' && m.firstIntegerZero < 0)
                    m.firstIntegerZero = m.integerDigits;
                ++m.integerDigits;
            }
            break;
        case '.':
            m.seenPoint = true;
            break;
        case '*':
            if (i + 1 < mask.size() && mask[i + 1] != '"') {
                m.fill = mask[++i];
                m.hasFill = true;
                m.fillPositions += 2;
            }
            break;
        case 'E':
        case 'e':
            if (i + 1 < mask.size() && (mask[i + 1] == '+' || mask[i + 1] == '-')) {
                m.scientific = true;
                m.exponentLetter = c;
                m.exponentPlus = mask[i + 1] == '+';
                ++i;
            }
            break;
        default:
            break;
        }
    }
    return m;
}

// The fraction digits still worth writing: all required ones, then optional ones
// up to the last digit that is not zero.
std::string fractionText(const std::string& allDecimals, const Mask& m)
{
    std::string fraction = allDecimals;
    const auto lastNonZero = fraction.find_last_not_of('0');
    const std::size_t significant = lastNonZero == std::string::npos ? 0 : lastNonZero + 1;
    fraction.resize(std::max(significant, std::size_t(m.requiredDecimals)), '0');
    return fraction.empty() ? std::string() : "." + fraction;
}

// Scientific masks: the significant digits fill the integer and decimal positions
// (the first digit is never zero), and the power of ten makes up the difference.
// Zero has no power of its own and is written with the power 0 ("0E+0").
// The sign of the power takes one of the exponent positions, so "E+00" writes
// one-digit powers without a leading zero; longer powers are written in full.
std::string formatScientific(Decimal d, const Mask& m)
{
    const long long integerPositions = std::max(m.integerDigits, 1LL);
    const long long significant = integerPositions + m.decimals;
    long long power = 0;
    std::string integerPart;
    std::string allDecimals;
    if (d.digits.empty()) {
        integerPart = "0";
    } else {
        roundDecimal(d, significant, Ties::Exact);
        power = d.point - integerPositions;
        for (long long i = 0; i < integerPositions; ++i)
            integerPart += digitAt(d, i);
        for (long long i = integerPositions; i < significant && i < static_cast<long long>(d.digits.size()); ++i)
            allDecimals += digitAt(d, i);
    }

    std::string out;
    if (d.negative && !d.digits.empty())
        out += '-';
    out += integerPart;
    out += fractionText(allDecimals, m);
    out += m.exponentLetter;
    if (power < 0)
        out += '-';
    else if (m.exponentPlus)
        out += '+';
    const std::string powerDigits = std::to_string(power < 0 ? -power : power);
    const auto minimumDigits = std::size_t(std::max(m.exponentZeros - 1, 1LL));
    if (powerDigits.size() < minimumDigits)
        out.append(minimumDigits - powerDigits.size(), '0');
    out += powerDigits;
    return out;
}

std::string formatPlain(Decimal d, const Mask& m)
{
    // A negative value keeps its sign when it rounds to zero ("-0.0"); a
    // negative zero is no negative value.
    const bool negative = d.negative && !d.digits.empty();
    roundDecimal(d, d.point + m.decimals, Ties::Exact);

    std::string integerPart;
    for (long long i = 0; i < d.point; ++i)
        integerPart += digitAt(d, i);
    // An integer '0' position asks for digits from there on; one digit is always shown.
    const long long wanted = std::max(m.firstIntegerZero < 0 ? 0 : m.integerDigits - m.firstIntegerZero, 1LL);
    if (static_cast<long long>(integerPart.size()) < wanted)
        integerPart.insert(0, std::size_t(wanted - static_cast<long long>(integerPart.size())), '0');

    std::string allDecimals;
    const long long nonZeroDecimals = static_cast<long long>(d.digits.size()) - d.point;
    for (long long i = 0; i < std::min(nonZeroDecimals, m.decimals); ++i)
        allDecimals += digitAt(d, d.point + i);

    std::string number = negative ? "-" : "";
    number += integerPart;
    if (m.hasFill) {
        const long long width = m.integerDigits + m.fillPositions;
        if (static_cast<long long>(number.size()) < width)
            number.insert(0, std::size_t(width - static_cast<long long>(number.size())), m.fill);
    }
    return number + fractionText(allDecimals, m);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

double numericValue(std::string_view text)
{
    // Anything past these powers is infinite or zero whatever the digits.
    constexpr long long powerLimit = 400;

    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    // The number is read as 0.digits * 10^power, digits without leading zeros.
    std::string digits;
    long long power = 0;
    bool anyDigit = false;
    bool seenPoint = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !seenPoint) {
            seenPoint = true;
            continue;
        }
        if (!isDigit(c))
            break;
        anyDigit = true;
        if (c == '0' && digits.empty()) {
            if (seenPoint)
                --power;
            continue;
        }
        digits += c;
        if (!seenPoint)
            ++power;
    }
    if (!anyDigit)
        return 0.0;

    if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        std::size_t j = i + 1;
        bool exponentNegative = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            exponentNegative = text[j++] == '-';
        if (j < text.size() && isDigit(text[j])) {
            long long exponent = 0;
            for (; j < text.size() && isDigit(text[j]); ++j)
                exponent = std::min(exponent * 10 + (text[j] - '0'), 1000000000000LL);
            power += exponentNegative ? -exponent : exponent;
        }
    }

    const double zero = negative ? -0.0 : 0.0;
    digits.erase(digits.find_last_not_of('0') + 1);
    if (digits.empty())
        return zero;
    if (power > powerLimit)
        return negative ? -HUGE_VAL : HUGE_VAL;
    if (power < -powerLimit)
        return zero;

    // from_chars rounds correctly however many digits it is given, and ignores
    // the locale; the digits are all passed, so a far digit still decides a tie.
    const std::string clean = "0." + digits + "e" + std::to_string(power);
    double value = 0.0;
    const auto result = std::from_chars(clean.data(), clean.data() + clean.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        return power > 0 ? (negative ? -HUGE_VAL : HUGE_VAL) : zero;
    if (result.ec != std::errc())
        return zero;
    return negative ? -value : value;
}

std::string plainNumberText(double value)
{
    return (value < 0 ? "-" : " ") + bareNumberText(std::fabs(value), 15);
}

std::string bareNumberText(double value, int significantDigits)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    // 17 digits already tell every double apart; fewer than one means nothing.
    const int kept = std::clamp(significantDigits, 1, 17);
    Decimal d = exactDecimal(value);
    roundDecimal(d, kept, Ties::FirstDigitOnly);
    if (d.digits.empty())
        return "0"; // also negative zero

    const auto size = static_cast<long long>(d.digits.size());
    const long long before = std::max(d.point, 0LL);
    const long long after = std::max(size - d.point, 0LL);
    std::string out = d.negative ? "-" : "";
    if (before > 15 || after > 15) {
        out += d.digits[0];
        if (size > 1) {
            out += '.';
            out.append(d.digits, 1);
        }
        const long long exponent = d.point - 1;
        out += exponent < 0 ? "E-" : "E+";
        out += std::to_string(exponent < 0 ? -exponent : exponent);
    } else if (d.point <= 0) {
        out += '.';
        out.append(std::size_t(-d.point), '0');
        out += d.digits;
    } else if (d.point >= size) {
        out += d.digits;
        out.append(std::size_t(d.point - size), '0');
    } else {
        out.append(d.digits, 0, std::size_t(d.point));
        out += '.';
        out.append(d.digits, std::size_t(d.point));
    }
    return out;
}

std::string formatNumber(double value, std::string_view mask)
{
    const Mask m = parseMask(mask);
    if (!std::isfinite(value))
        return nonFiniteText(value) + std::string(m.literal);
    const Decimal d = exactDecimal(value);
    return (m.scientific ? formatScientific(d, m) : formatPlain(d, m)) + std::string(m.literal);
}

double roundToWhole(double value)
{
    // From 2^52 on every double is whole already (and NaN and infinities pass).
    if (!(std::fabs(value) < 4503599627370496.0))
        return value;
    const double below = std::floor(value);
    const double part = value - below; // exact in this range
    double result = below;
    if (part > 0.5 || (part == 0.5 && std::fmod(below, 2.0) != 0.0))
        result = below + 1.0;
    return result == 0.0 ? std::copysign(0.0, value) : result;
}

double floorToWhole(double value)
{
    return std::floor(value);
}

double log10OrZero(double value)
{
    if (!std::isfinite(value) || !(value > 0.0))
        return 0.0;
    return std::log10(value);
}
