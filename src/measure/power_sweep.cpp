// The power sweep's inputs, its steps and its stop rules. Each step is two
// set-up lines, one per reading, each proven answered before the next goes.
#include "measure/power_sweep.h"

#include "core/number_text.h"
#include "measure/inputs.h"
#include "results/figure_text.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

bool blank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// The amplitude as the analyzer receives it, in five digits, and its value.
struct Amplitude {
    std::string text;
    double volts = 0;
};

Amplitude amplitudeOf(double volts)
{
    Amplitude amplitude;
    amplitude.text = scientificText(std::min(volts, analyzer::sourceMaxVrms));
    amplitude.volts = numericValue(amplitude.text);
    // Five digits may round a little above the largest amplitude.
    if (amplitude.volts > analyzer::sourceMaxVrms) {
        amplitude.text = scientificText(analyzer::sourceMaxVrms);
        amplitude.volts = analyzer::sourceMaxVrms;
    }
    return amplitude;
}

double fromDb(double dB)
{
    return std::pow(10.0, dB / 20);
}

// A ratio of levels in dB, as a notice shows it: "8.02".
std::string decibelText(double ratio)
{
    return decibelFigureText(20 * std::log10(ratio));
}

}  // namespace

Measured<PowerSweepSettings> readPowerSweepInputs(const PowerSweepInputTexts& texts, std::string_view loadText)
{
    Measured<PowerSweepSettings> result;
    PowerSweepSettings settings;
    settings.frequencyHz = numericValue(texts.frequency);
    settings.stopThdPercent = numericValue(texts.stopThd);
    settings.loadOhms = numericValue(loadText);
    if (!(settings.frequencyHz >= analyzer::sourceMinHz && settings.frequencyHz <= analyzer::sourceMaxHz)) {
        result.notices.push_back(Notice::of(NoticeId::PowerFrequency));
        return result;
    }
    if (!(settings.stopThdPercent > 0 && settings.stopThdPercent <= 100)) {
        result.notices.push_back(Notice::of(NoticeId::PowerStopThd));
        return result;
    }
    if (!blank(texts.maxPower)) {
        const double watts = numericValue(texts.maxPower);
        if (!(watts > 0 && std::isfinite(watts))) {
            result.notices.push_back(Notice::of(NoticeId::PowerMaximum));
            return result;
        }
        settings.maxPowerW = watts;
    }
    if (!(settings.loadOhms > 0 && std::isfinite(settings.loadOhms))) {
        result.notices.push_back(Notice::of(NoticeId::PowerLoad));
        return result;
    }
    result.value = settings;
    return result;
}

double powerSweepStartVrms(double outputLevel)
{
    constexpr double lowest = 0.1;
    if (!(outputLevel > 0 && std::isfinite(outputLevel)))
        return lowest;
    return std::min(outputLevel, std::max(outputLevel / 10, lowest));
}

double powerFineFromPercent(double stopThdPercent)
{
    return std::min(0.25, stopThdPercent / 4);
}

Measured<PowerSweep> runPowerSweep(Analyzer& analyzer, const PowerSweepSettings& settings, double gain,
                                   double outputLevel, const PowerSweepSink& sink)
{
    Measured<PowerSweep> result;
    PowerSweep& sweep = result.value.emplace();
    sweep.frequencyHz = settings.frequencyHz;
    sweep.loadOhms = settings.loadOhms;
    sweep.stopThdPercent = settings.stopThdPercent;
    sweep.maxPowerW = settings.maxPowerW;
    const std::string frequency = scientificText(settings.frequencyHz);

    // A line that failed or was stopped before it went out leaves the source
    // at the last step's amplitude: the standby line goes now. A reading that
    // failed, whatever the way, has sent it already (Analyzer::read). A stop
    // is the operator's, not a failure.
    const auto fail = [&](bool afterRead) {
        if (!afterRead)
            failed(analyzer.standby(), result.notices);
        if (!result.notices.empty() && result.notices.back().id == NoticeId::Stopped)
            sweep.end = PowerSweepEnd::Stopped;
        return result;
    };

    Amplitude source = amplitudeOf(powerSweepStartVrms(outputLevel) / gain);
    bool fine = false;
    for (;;) {
        if (sweep.steps.size() >= powerStepLimit) {
            sweep.end = PowerSweepEnd::StepLimit;
            break;
        }
        PowerStep step;
        step.sourceVrms = source.volts;
        if (failed(analyzer.ask(analyzer::powerStepLine(frequency, source.text, analyzer::SweepReading::Level), 1),
                   result.notices))
            return fail(false);
        step.outputVrms = taken(analyzer.read(analyzer::Quantity::Level), result.notices);
        if (!step.outputVrms)
            return fail(true);
        const auto keep = [&] {
            sweep.steps.push_back(step);
            if (sink.step)
                sink.step(step);
        };
        // The level is judged before the amplifier is driven again for the
        // THD+N reading: an output the sweep cannot believe, or a power past
        // the maximum, ends it at once. The step is kept with its level alone,
        // so the files show what ended it; no figure comes from it.
        const std::optional<PowerStep> before =
            sweep.steps.empty() ? std::nullopt : std::optional<PowerStep>(sweep.steps.back());
        const StepRise rise = before ? stepRise(*before, step) : StepRise::Follows;
        const bool implausible = rise == StepRise::Jumped || rise == StepRise::FellBack;
        const std::optional<double> watts = stepPowerW(step, settings.loadOhms);
        const bool pastMaximum = settings.maxPowerW && watts && *watts > *settings.maxPowerW;
        if (implausible || pastMaximum) {
            keep();
            const int number = int(sweep.steps.size());
            if (rise == StepRise::Jumped)
                result.notices.push_back(Notice::ofStep(NoticeId::PowerOutputJumped, number,
                                                        decibelText(*step.outputVrms / *before->outputVrms),
                                                        decibelText(step.sourceVrms / before->sourceVrms)));
            if (rise == StepRise::FellBack)
                result.notices.push_back(Notice::ofStep(NoticeId::PowerOutputFell, number,
                                                        decibelText(*before->outputVrms / *step.outputVrms)));
            if (pastMaximum)
                result.notices.push_back(Notice::ofStep(NoticeId::PowerMaxPassed, number, powerFigureText(watts),
                                                        powerFigureText(settings.maxPowerW)));
            sweep.end = implausible ? PowerSweepEnd::ImplausibleOutput : PowerSweepEnd::MaxPowerPassed;
            break;
        }
        if (failed(analyzer.ask(analyzer::powerStepLine(frequency, source.text, analyzer::SweepReading::Distortion),
                                1),
                   result.notices)) {
            keep();
            return fail(false);
        }
        step.thdPercent = taken(analyzer.read(analyzer::Quantity::Distortion), result.notices);
        keep();
        if (!step.thdPercent)
            return fail(true);

        if (*step.thdPercent >= settings.stopThdPercent) {
            sweep.end = PowerSweepEnd::StopThd;
            break;
        }
        if (rise == StepRise::NotRising) {
            sweep.end = PowerSweepEnd::OutputNotRising;
            break;
        }
        if (source.volts >= analyzer::sourceMaxVrms) {
            sweep.end = PowerSweepEnd::SourceLimit;
            break;
        }
        fine = fine || *step.thdPercent >= powerFineFromPercent(settings.stopThdPercent);
        const Amplitude next = amplitudeOf(source.volts * fromDb(fine ? powerFineStepDb : powerCoarseStepDb));
        if (settings.maxPowerW) {
            // The output follows the source while it has not clipped, and rises
            // less once it has: the prediction errs on the safe side for an
            // amplifier that behaves. One whose gain expands is caught by the
            // step that passes the maximum, above.
            const double ratio = next.volts / source.volts;
            const double predicted = stepPowerW(step, settings.loadOhms).value_or(0) * ratio * ratio;
            if (predicted > *settings.maxPowerW) {
                sweep.end = PowerSweepEnd::MaxPower;
                break;
            }
        }
        source = next;
    }
    failed(analyzer.standby(), result.notices);
    return result;
}
