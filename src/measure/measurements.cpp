// Command sequences for the analyzer: one set-up line (the analyzer sends it
// once nothing of an earlier line can still arrive), the readings, standby. A
// link failure ends a sequence at its step; so does an analyzer error reading
// or a value the measurement cannot give. A reading that fails, whatever the
// way, has put the analyzer into standby. Nothing of a reading that failed is handed on. No line carries a number that is not
// finite: such an input is refused before anything is sent.
#include "measure/measurements.h"

#include "core/leading_number.h"
#include "core/number_text.h"
#include "measure/inputs.h"
#include "platform/host.h"
#include "results/figure_text.h"

#include <cmath>
#include <string>
#include <utility>

namespace {

analyzer::SweepReading readingOf(SweepKind kind)
{
    return kind == SweepKind::Response ? analyzer::SweepReading::Level : analyzer::SweepReading::Distortion;
}

// The reading a sweep waits for, as the operator would name it: "the response
// sweep's level reading at point 4 of 31 (31.698 Hz)".
std::string sweepStep(SweepKind kind, int index, int points, double frequencyHz)
{
    std::string step = kind == SweepKind::Response ? "the response sweep's level reading"
                                                   : "the THD sweep's distortion reading";
    return step + " at point " + std::to_string(index + 1) + " of " + std::to_string(points) + " ("
           + bareNumberText(frequencyHz, 5) + " Hz)";
}

}  // namespace

bool failed(std::optional<Notice> failure, Notices& notices)
{
    if (!failure)
        return false;
    notices.push_back(std::move(*failure));
    return true;
}

std::optional<double> taken(Reading reading, Notices& notices)
{
    for (Notice& notice : reading.notices)
        notices.push_back(std::move(notice));
    return reading.value;
}

Measured<GainMeasurement> measureGain(Analyzer& analyzer, double outputLevel, double sourceMillivolts)
{
    Measured<GainMeasurement> result;
    // No source amplitude reaches such a level; the test guard says so.
    if (!std::isfinite(outputLevel))
        return result;
    if (failed(analyzer.ask(analyzer::gainLine(sourceMillivolts), 1), result.notices))
        return result;
    platform::sleepMilliseconds(500);
    const std::optional<double> level = taken(
        analyzer.read(analyzer::Quantity::Level, "the gain measurement's level reading at 1 kHz"), result.notices);
    if (!level)
        return result;
    GainMeasurement measured;
    measured.gain = *level / (sourceMillivolts / 1000);
    measured.sourceAmplitudeText = scientificText(outputLevel / measured.gain);
    failed(analyzer.standby(), result.notices);
    result.value = std::move(measured);
    return result;
}

std::string gainText(double gain)
{
    return gainFigureText(gain);
}

Measured<std::string> measureSignalToNoise(Analyzer& analyzer, std::string_view sourceAmplitudeText)
{
    Measured<std::string> result;
    if (failed(analyzer.ask(analyzer::signalToNoiseLine(sourceAmplitudeText), 1), result.notices))
        return result;
    const std::optional<double> ratio =
        taken(analyzer.read(analyzer::Quantity::Ratio, "the signal-to-noise reading at 1 kHz"), result.notices);
    if (!ratio)
        return result;
    failed(analyzer.standby(), result.notices);
    result.value = decibelFigureText(*ratio);
    return result;
}

Measured<std::string> planSweep(TestSettings& settings)
{
    Measured<std::string> result;
    const std::optional<double> start = finiteLeadingNumber(settings.startFrequencyText);
    const std::optional<double> stop = finiteLeadingNumber(settings.stopFrequencyText);
    if (!start || !stop) {
        result.notices.push_back(Notice::of(start ? NoticeId::StopNotFinite : NoticeId::StartNotFinite));
        return result;
    }
    if (*stop < *start) {
        result.notices.push_back(Notice::of(NoticeId::ReversedPlan));
        return result;
    }
    std::string code = sweepResolutionCode(settings, result.notices);
    if (settings.pointCount >= sweepTableSize) {
        result.notices.push_back(Notice::of(NoticeId::OversizedPlan));
        return result;
    }
    result.value = std::move(code);
    return result;
}

Measured<bool> runSweep(Analyzer& analyzer, SweepKind kind, const TestSettings& plan,
                        std::string_view resolutionCode, std::string_view sourceAmplitudeText,
                        const SweepSink& sink)
{
    Measured<bool> result;
    result.value = false;
    const std::string line = analyzer::sweepLine(sourceAmplitudeText, plan.startFrequencyText,
                                                 plan.stopFrequencyText, resolutionCode, readingOf(kind));
    if (failed(analyzer.ask(line, plan.pointCount + 1), result.notices))
        return result;
    if (sink.started)
        sink.started();
    // A level is shown in dB, so 0 V is no level of a sweep.
    const analyzer::Quantity quantity =
        kind == SweepKind::Response ? analyzer::Quantity::PositiveLevel : analyzer::Quantity::Distortion;
    const int points = plan.pointCount + 1;
    for (int i = 0; i < points; ++i) {
        const double frequencyHz = pointFrequency(plan, i);
        const std::optional<double> reading =
            taken(analyzer.read(quantity, sweepStep(kind, i, points, frequencyHz)), result.notices);
        if (!reading)
            return result;
        if (sink.point)
            sink.point(i, frequencyHz, *reading);
    }
    result.value = true;
    failed(analyzer.standby(), result.notices);
    return result;
}
