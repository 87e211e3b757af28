// Reading the inputs and planning the sweep points.
#include "measure/inputs.h"

#include "core/number_text.h"
#include "link/analyzer.h"

#include <cmath>
#include <cstdint>
#include <limits>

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

}  // namespace

std::string scientificText(double value)
{
    return formatNumber(value, "####0E+00");
}

void computePointCount(TestSettings& settings)
{
    const double start = numericValue(settings.startFrequencyText);
    const double stop = numericValue(settings.stopFrequencyText);
    settings.pointCount =
        heldInSixteenBits(roundToWhole(settings.pointsPerDecade * log10OrZero(stop / start)));
}

void readTestInputs(const TestInputTexts& texts, TestSettings& settings)
{
    settings.outputLevel = numericValue(texts.outputLevel);
    settings.startFrequencyText = scientificText(numericValue(texts.startFrequency));
    settings.stopFrequencyText = scientificText(numericValue(texts.stopFrequency));
    settings.pointsPerDecade = heldInSixteenBits(floorToWhole(numericValue(texts.pointsPerDecade)));
    settings.thdScaleMax = numericValue(texts.thdScale);
    settings.responseMaxScale = numericValue(texts.responseMax);
    settings.responseMinScale = numericValue(texts.responseMin);
    computePointCount(settings);
}

bool standardPointsPerDecade(int pointsPerDecade)
{
    return analyzer::resolutionCode(pointsPerDecade).has_value();
}

std::string sweepResolutionCode(TestSettings& settings, Notices& notices)
{
    if (std::optional<std::string> code = analyzer::resolutionCode(settings.pointsPerDecade))
        return *code;
    notices.push_back(Notice::of(NoticeId::NonStandardPoints));
    settings.pointsPerDecade = 10;
    computePointCount(settings);
    return std::string(analyzer::unofferedResolutionCode);
}

double pointFrequency(const TestSettings& settings, int i)
{
    const double start = numericValue(settings.startFrequencyText);
    if (settings.pointsPerDecade == 0)
        return start;
    return std::pow(10.0, double(i) / settings.pointsPerDecade) * start;
}
