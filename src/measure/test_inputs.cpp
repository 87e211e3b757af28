// Reading the inputs and planning the sweep points.
#include "measure/test_inputs.h"

#include "core/bench_state.h"
#include "core/control_ids.h"
#include "core/number_text.h"
#include "platform/prompts.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace {

// Holds a whole number in an unsigned 16-bit field: below 0 is 0, beyond the
// field's range is its largest value, and a value that is not a number is 0.
std::uint16_t heldInSixteenBits(double whole)
{
    if (!(whole > 0))
        return 0;
    if (whole >= double(std::numeric_limits<std::uint16_t>::max()))
        return std::numeric_limits<std::uint16_t>::max();
    return std::uint16_t(whole);
}

constexpr std::array<std::pair<int, const char*>, 9> resolutionCodes = {{
    {1, "17.1SP"}, {2, "17.2SP"}, {5, "17.3SP"}, {10, "17.4SP"}, {20, "17.5SP"},
    {50, "17.6SP"}, {100, "17.7SP"}, {200, "17.8SP"}, {500, "17.9SP"},
}};

}  // namespace

std::string scientificText(double value)
{
    return formatNumber(value, "####0E+00");
}

void computePointCount()
{
    TestSettings& settings = benchState.testSettings;
    const double start = numericValue(settings.startFrequencyText);
    const double stop = numericValue(settings.stopFrequencyText);
    settings.pointCount =
        heldInSixteenBits(roundToWhole(settings.pointsPerDecade * log10OrZero(stop / start)));
}

void readTestInputs(const TestInputTexts& texts)
{
    TestSettings& settings = benchState.testSettings;
    settings.outputLevel = numericValue(texts.outputLevel);
    settings.startFrequencyText = scientificText(numericValue(texts.startFrequency));
    settings.stopFrequencyText = scientificText(numericValue(texts.stopFrequency));
    settings.pointsPerDecade = heldInSixteenBits(floorToWhole(numericValue(texts.pointsPerDecade)));
    settings.thdScaleMax = numericValue(texts.thdScale);
    settings.responseMaxScale = numericValue(texts.responseMax);
    settings.responseMinScale = numericValue(texts.responseMin);
    computePointCount();
}

void readTestInputs(platform::DialogWindow& window)
{
    TestInputTexts texts;
    texts.outputLevel = window.text(control::outputLevelCombo);
    texts.startFrequency = window.text(control::startFrequencyBox);
    texts.stopFrequency = window.text(control::stopFrequencyBox);
    texts.pointsPerDecade = window.text(control::pointsPerDecadeCombo);
    texts.thdScale = window.text(control::thdScaleCombo);
    texts.responseMax = window.text(control::responseMaxCombo);
    texts.responseMin = window.text(control::responseMinCombo);
    readTestInputs(texts);
    const TestSettings& settings = benchState.testSettings;
    window.setText(control::startFrequencyAxisLabel,
                   formatNumber(numericValue(settings.startFrequencyText), "######"));
    window.setText(control::stopFrequencyAxisLabel,
                   formatNumber(numericValue(settings.stopFrequencyText), "######"));
}

bool standardPointsPerDecade(int pointsPerDecade)
{
    for (const auto& [perDecade, code] : resolutionCodes)
        if (pointsPerDecade == perDecade)
            return true;
    return false;
}

std::string sweepResolutionCode()
{
    TestSettings& settings = benchState.testSettings;
    for (const auto& [perDecade, code] : resolutionCodes)
        if (settings.pointsPerDecade == perDecade)
            return code;
    platform::showMessage("Non-standard number of points\r\nDefaulting to 10 points per decade",
                          std::nullopt);
    settings.pointsPerDecade = 10;
    computePointCount();
    return "17.0SP";
}

double pointFrequency(int i)
{
    const TestSettings& settings = benchState.testSettings;
    const double start = numericValue(settings.startFrequencyText);
    if (settings.pointsPerDecade == 0)
        return start;
    return std::pow(10.0, double(i) / settings.pointsPerDecade) * start;
}
