// Fuzz target: the number texts. The input is "number|mask" (or one text used as
// both); the first eight bytes also serve as a raw double, so NaN, infinities
// and subnormals are reached whatever the text says.
#include "core/number_text.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void fail(const char* what, double value, const std::string& text)
{
    std::fprintf(stderr, "%s: value %.17g text \"%s\"\n", what, value, text.c_str());
    std::abort();
}

// What the header promises for every finite value: the texts read back as the
// value, to the digits they keep.
void checkRoundTrip(double value)
{
    if (!std::isfinite(value))
        return;
    // Near the largest double, rounding up to fewer digits may pass it; the
    // text then rightly reads as infinity.
    const bool nearTop = std::fabs(value) > 1e308;
    const std::string full = bareNumberText(value, 17);
    const double back = numericValue(full);
    if (!(back == value || std::fabs(back - value) <= std::fabs(value) * 1e-15
          || (nearTop && std::isinf(back))))
        fail("17 digits do not read back", value, full);
    const std::string plain = plainNumberText(value);
    const double plainBack = numericValue(plain);
    if (!(plainBack == value || std::fabs(plainBack - value) <= std::fabs(value) * 1e-14
          || (nearTop && std::isinf(plainBack))))
        fail("plain text does not read back", value, plain);
}

// The masks the program shows and sends numbers with: each text must read back
// as the value to the precision the mask keeps.
void checkProgramMasks(double value)
{
    if (!std::isfinite(value) || std::fabs(value) > 1e15)
        return;
    struct Fixed {
        const char* mask;
        double step;
    };
    for (const Fixed& m : {Fixed{"##0.00", 0.01}, Fixed{"#0.000", 0.001}, Fixed{"######", 1.0}}) {
        const std::string text = formatNumber(value, m.mask);
        const double back = numericValue(text);
        if (!(std::fabs(back - value) <= m.step / 2 * (1 + 1e-9) + std::fabs(value) * 1e-15))
            fail(m.mask, value, text);
    }
    if (std::fabs(value) < 1e-300)
        return;
    const std::string scientific = formatNumber(value, "####0E+00");
    const double back = numericValue(scientific);
    if (!(std::fabs(back - value) <= std::fabs(value) * 5.0001e-5))
        fail("####0E+00", value, scientific);
}

void exercise(double value, std::string_view mask)
{
    for (int digits : {-3, 0, 1, 2, 5, 15, 17, 40})
        (void)bareNumberText(value, digits);
    (void)formatNumber(value, mask);
    checkRoundTrip(value);
    checkProgramMasks(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t bar = input.find('|');
    const std::string_view number = input.substr(0, bar);
    const std::string_view mask = bar == std::string_view::npos ? input : input.substr(bar + 1);

    const double value = numericValue(number);
    if (std::isnan(value))
        fail("numericValue gave NaN", value, std::string(number));
    exercise(value, mask);

    if (size >= sizeof(double)) {
        double raw = 0;
        std::memcpy(&raw, data, sizeof raw);
        exercise(raw, mask);
    }
    return 0;
}
