// Axis labels, 1-2-5 and decades.
#include "graph/axis_ticks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The shortest plain text of a number that needs no more than three
// significant digits: "0.001", "2.5", "100".
std::string plainText(double value)
{
    char buffer[32];
    // %.3g rounds to three significant digits and drops trailing zeros, so 0.25 gives "0.25" and
    // 100 gives "100"; exponent form only appears outside the range noted below.
    std::snprintf(buffer, sizeof buffer, "%.3g", value);
    std::string text = buffer;
    // %g switches to exponents below 1e-4 and from 1e3 on; spell those out.
    if (text.find('e') != std::string::npos) {
        // Below 1, ten fixed decimals are printed and trimmed, so 5e-5 becomes "0.00005"; from 1e3
        // on, %.0f prints every integer digit, so 12345 reads "12345", not three digits.
        std::snprintf(buffer, sizeof buffer, value < 1 ? "%.10f" : "%.0f", value);
        text = buffer;
        // Trailing zeros are cut only after a decimal point, so "2000" keeps its zeros.
        if (text.find('.') != std::string::npos) {
            while (!text.empty() && text.back() == '0')
                text.pop_back();
            if (!text.empty() && text.back() == '.')
                text.pop_back();
        }
    }
    return text;
}

bool increasing(double low, double high)
{
    // isfinite rejects NaN and infinities; equal ends count as no range.
    return std::isfinite(low) && std::isfinite(high) && low < high;
}

// A value a hair off the end of its range still counts as inside it.
bool within(double value, double low, double high)
{
    // The slack scales with the larger end, so for 20 to 20000 Hz it is 2e-5, and a tick computed
    // as 20000.00001 still counts.
    const double slack = 1e-9 * std::max(std::fabs(low), std::fabs(high));
    return value >= low - slack && value <= high + slack;
}

}  // namespace

std::string frequencyLabel(double hz)
{
    if (std::fabs(hz) >= 1e6)
        return plainText(hz / 1e6) + "M";
    if (std::fabs(hz) >= 1e3)
        return plainText(hz / 1e3) + "k";
    return plainText(hz);
}

std::vector<AxisTick> frequencyTicks(double lowHz, double highHz)
{
    std::vector<AxisTick> ticks;
    // Written as !(lowHz > 0) so that NaN is refused too; log10 needs a positive low.
    if (!increasing(lowHz, highHz) || !(lowHz > 0))
        return ticks;
    // For 20 to 20000 Hz, first is 1 and last is 5; within then keeps 20, 50, 100, ..., 10k, 20k
    // and drops 10, 50k and the rest.
    const int first = int(std::floor(std::log10(lowHz)));
    const int last = int(std::ceil(std::log10(highHz)));
    // At most 40 decades are walked, however wide the range.
    for (int decade = first; decade <= last && decade - first < 40; ++decade) {
        for (double step : {1.0, 2.0, 5.0}) {
            const double hz = step * std::pow(10.0, decade);
            if (within(hz, lowHz, highHz))
                ticks.push_back({hz, frequencyLabel(hz)});
        }
    }
    return ticks;
}

std::vector<AxisTick> decadeTicks(double low, double high)
{
    std::vector<AxisTick> ticks;
    if (!increasing(low, high) || !(low > 0))
        return ticks;
    const int first = int(std::floor(std::log10(low)));
    const int last = int(std::ceil(std::log10(high)));
    for (int decade = first; decade <= last && decade - first < 40; ++decade) {
        const double value = std::pow(10.0, decade);
        if (within(value, low, high))
            ticks.push_back({value, plainText(value)});
    }
    return ticks;
}

std::vector<AxisTick> linearTicks(double low, double high, int wanted)
{
    std::vector<AxisTick> ticks;
    if (!increasing(low, high) || wanted < 1)
        return ticks;
    // For 0 to 10 with five wanted, rough is 2, magnitude 1, step 2, giving six ticks 0, 2, ...
    // 10: "about" wanted, not exactly.
    const double rough = (high - low) / wanted;
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    double step = magnitude;
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        step = factor * magnitude;
        if (step >= rough)
            break;
    }
    // The 1e-9 keeps a low that divides to a hair over a whole number, such as 3.0000000001 steps,
    // from skipping to the next step.
    const double first = std::ceil(low / step - 1e-9) * step;
    for (int i = 0; i < 200; ++i) {
        // Each value is computed from first rather than summed, so rounding does not pile up; at
        // most 200 ticks.
        double value = first + i * step;
        if (!within(value, low, high))
            break;
        // A zero reached as, say, -0.2 plus two steps of 0.1 comes out a hair off 0 and is set to
        // exactly 0.
        if (std::fabs(value) < step * 1e-9)
            value = 0;  // no "-0"
        ticks.push_back({value, plainText(value)});
    }
    return ticks;
}
