// Reading the inputs and planning the sweep points.
#include "measure/inputs.h"

#include "core/leading_number.h"
#include "core/number_text.h"
#include "link/analyzer.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace {

// Holds a whole number in an unsigned 16-bit field: below 0 is 0, beyond the
// field's range is its largest value, and a value that is not a number is 0.
std::uint16_t heldInSixteenBits(double whole)
{
    // The negated comparison also sends NaN to 0, since any comparison with NaN is false; zero and
    // negatives give 0 as well.
    if (!(whole > 0))
        return 0;
    if (whole >= double(std::numeric_limits<std::uint16_t>::max()))
        return std::numeric_limits<std::uint16_t>::max();
    // The cast drops any fraction, so 12.7 is held as 12.
    return std::uint16_t(whole);
}

// What an input must be, as its message says it: "a number from 20 to 100000 Hz".
std::string numberFrom(double low, double high, std::string_view unit)
{
    return "a number from " + bareNumberText(low, 15) + " to " + bareNumberText(high, 15) + std::string(unit);
}
std::string numberAboveAtMost(double low, double high, std::string_view unit)
{
    return "a number above " + bareNumberText(low, 15) + " and at most " + bareNumberText(high, 15)
           + std::string(unit);
}

}  // namespace

Notices checkTestInputs(const TestInputTexts& texts, InputsUsed used)
{
    Notices refused;
    // Refuses an input when its text begins with no finite number or the number fails its test;
    // the notice carries the caption and what the input must be.
    const auto check = [&](const char* caption, const std::string& text, auto usable, std::string mustBe) {
        const std::optional<double> value = finiteLeadingNumber(text);
        if (!value || !usable(*value))
            refused.push_back(Notice::unusableInput(caption, std::move(mustBe)));
    };
    check("1 kHz Output Level", texts.outputLevel,
          [](double volts) { return volts > 0 && volts <= analyzer::inputMaxVrms; },
          numberAboveAtMost(0, analyzer::inputMaxVrms, " Vrms"));
    // A test that goes by its output level alone stops here, so the sweep inputs are not judged
    // for it.
    if (used == InputsUsed::OutputLevel)
        return refused;
    const auto sourceFrequency = [](double hz) { return hz >= analyzer::sourceMinHz && hz <= analyzer::sourceMaxHz; };
    const std::string frequencyRange = numberFrom(analyzer::sourceMinHz, analyzer::sourceMaxHz, " Hz");
    check("Start Frequency", texts.startFrequency, sourceFrequency, frequencyRange);
    check("Stop Frequency", texts.stopFrequency, sourceFrequency, frequencyRange);
    // Rounded down, as it is read; the analyzer sweeps at most 500 points per decade.
    check("Points per Decade", texts.pointsPerDecade,
          [](double perDecade) { return perDecade >= 1 && floorToWhole(perDecade) <= 500; }, numberFrom(1, 500, ""));
    check("THD Scale Max %", texts.thdScale, [](double percent) { return percent > 0 && percent <= 100; },
          numberAboveAtMost(0, 100, " %"));
    // The response scale: any numbers, its top above its bottom.
    const std::optional<double> top = finiteLeadingNumber(texts.responseMax);
    const std::optional<double> bottom = finiteLeadingNumber(texts.responseMin);
    // The two scales are compared only when both read as numbers; a missing bottom is refused on
    // its own below, so the Max notice comes before the Min notice.
    if (!top)
        refused.push_back(Notice::unusableInput("Response Max Scale", "a number"));
    else if (bottom && !(*top > *bottom))
        refused.push_back(Notice::unusableInput(
            "Response Max Scale", "a number above the Response Min Scale of " + bareNumberText(*bottom, 15) + " dB"));
    if (!bottom)
        refused.push_back(Notice::unusableInput("Response Min Scale", "a number"));
    return refused;
}

std::string scientificText(double value)
{
    return formatNumber(value, "####0E+00");
}

void computePointCount(TestSettings& settings)
{
    // The frequencies are read back from their scientific texts, so the count follows the rounded
    // values the analyzer receives.
    const double start = numericValue(settings.startFrequencyText);
    const double stop = numericValue(settings.stopFrequencyText);
    // Rounds pointsPerDecade times the decades spanned: 10 per decade from 20 Hz to 20000 Hz gives
    // 10 × 3 = 30; a reversed plan makes the product negative, which is held as 0.
    settings.pointCount =
        heldInSixteenBits(roundToWhole(settings.pointsPerDecade * log10OrZero(stop / start)));
}

void readTestInputs(const TestInputTexts& texts, TestSettings& settings)
{
    settings.outputLevel = numericValue(texts.outputLevel);
    // Storing the five-digit text means later reads use the same rounded frequency that is sent.
    settings.startFrequencyText = scientificText(numericValue(texts.startFrequency));
    settings.stopFrequencyText = scientificText(numericValue(texts.stopFrequency));
    settings.pointsPerDecade = heldInSixteenBits(floorToWhole(numericValue(texts.pointsPerDecade)));
    settings.thdScaleMax = numericValue(texts.thdScale);
    settings.responseMaxScale = numericValue(texts.responseMax);
    settings.responseMinScale = numericValue(texts.responseMin);
    // Runs last because it needs both frequency texts and pointsPerDecade already set.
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
    // pointCount depends on pointsPerDecade, so it is worked out again to match the switch to 10.
    computePointCount(settings);
    return std::string(analyzer::unofferedResolutionCode);
}

double pointFrequency(const TestSettings& settings, int i)
{
    const double start = numericValue(settings.startFrequencyText);
    // A zero pointsPerDecade would divide by zero, so every point stays at the start frequency.
    if (settings.pointsPerDecade == 0)
        return start;
    // Each point is one step of 1/pointsPerDecade decade up from the start: with 10 per decade
    // from 20 Hz, point 10 is 200 Hz.
    return std::pow(10.0, double(i) / settings.pointsPerDecade) * start;
}
