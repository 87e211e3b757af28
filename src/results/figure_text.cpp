// The figures' roundings and texts. A figure's decimals are written once and
// give both its rounding and its mask, so the two cannot drift apart.
#include "results/figure_text.h"

#include "core/number_text.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int frequencyDecimals = 1;
constexpr int levelDecimals = 3;
constexpr int thdDecimals = 4;
constexpr int gainDecimals = 3;
constexpr int decibelDecimals = 2;
constexpr int wattDecimals = 2;  // from a watt up
// Significant digits: the files' power, and the data file's bare numbers.
constexpr int powerFileDigits = 5;
constexpr int fileDigits = 15;

// "#0.000" for three: at least one digit before the point, all the decimals.
std::string fixedText(const std::optional<double>& value, int decimals)
{
    if (!value)
        return {};
    return formatNumber(*value, "#0." + std::string(std::size_t(decimals), '0'));
}

}  // namespace

double roundedTo(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return roundToWhole(value * scale) / scale;
}

double roundedFrequencyHz(double hz)
{
    return roundedTo(hz, frequencyDecimals);
}

double roundedLevelDb(double dB)
{
    return roundedTo(dB, levelDecimals);
}

double roundedThdPercent(double percent)
{
    return roundedTo(percent, thdDecimals);
}

std::optional<double> roundedPowerW(const std::optional<double>& watts)
{
    if (!watts || !(*watts > 0) || !std::isfinite(*watts))
        return watts;
    return roundedTo(*watts, powerFileDigits - 1 - int(std::floor(std::log10(*watts))));
}

std::string gainFigureText(const std::optional<double>& gain)
{
    return fixedText(gain, gainDecimals);
}

std::string levelFigureText(const std::optional<double>& dB)
{
    return fixedText(dB, levelDecimals);
}

std::string thdFigureText(const std::optional<double>& percent)
{
    return fixedText(percent, thdDecimals);
}

std::string decibelFigureText(const std::optional<double>& dB)
{
    return fixedText(dB, decibelDecimals);
}

std::string powerFigureText(const std::optional<double>& watts)
{
    if (!watts)
        return {};
    // Two decimals from a watt up; a headphone amplifier's milliwatts keep
    // their first digits, and below a milliwatt as many decimals as keep two
    // of them, so 0.06 mW reads 0.00006 rather than 0.0001 (or 0).
    if (*watts >= 1)
        return fixedText(watts, wattDecimals);
    int decimals = 4;
    if (*watts > 0 && std::isfinite(*watts))
        decimals = std::clamp(1 - int(std::floor(std::log10(*watts))), 4, 20);
    return formatNumber(*watts, "0.0" + std::string(std::size_t(decimals - 1), '#'));
}

std::string frequencyFigureText(const std::optional<double>& hz)
{
    return hz ? fileFigureText(roundedFrequencyHz(*hz)) : std::string();
}

std::string fileFigureText(const std::optional<double>& value)
{
    return value ? bareNumberText(*value, fileDigits) : std::string();
}

std::optional<double> shownValue(const std::optional<double>& value, FigureText text)
{
    if (!value)
        return std::nullopt;
    return numericValue(text(value));
}
