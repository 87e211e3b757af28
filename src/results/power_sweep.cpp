// Powers and the interpolation of the rated figures.
#include "results/power_sweep.h"

#include <algorithm>
#include <cmath>

std::optional<double> stepPowerW(const PowerStep& step, double loadOhms)
{
    // The negated test also turns away a load that is NaN.
    if (!step.outputVrms || !(loadOhms > 0))
        return std::nullopt;
    // An output of 20 V into 8 ohms gives 50 W. A reading large enough to overflow gives none, not
    // infinity.
    const double watts = *step.outputVrms * *step.outputVrms / loadOhms;
    if (!std::isfinite(watts))
        return std::nullopt;
    return watts;
}

StepRise stepRise(const PowerStep& before, const PowerStep& step)
{
    // A missing reading, or a source amplitude that is not positive, leaves nothing to judge and
    // counts as Follows.
    if (!before.outputVrms || !step.outputVrms || !(before.sourceVrms > 0) || !(step.sourceVrms > 0))
        return StepRise::Follows;
    const double from = *before.outputVrms;
    const double to = *step.outputVrms;
    const double sourceRise = step.sourceVrms / before.sourceVrms;
    // As ratios of levels, so an output that came from nothing (a reading of
    // 0 before) is judged too.
    if (to > from * sourceRise * std::pow(10.0, powerRiseMarginDb / 20))
        return StepRise::Jumped;
    // FellBack means below about 0.9886 of the output before. Being tested before NotRising, a
    // smaller fall lands in NotRising.
    if (to < from * std::pow(10.0, -powerFallMarginDb / 20))
        return StepRise::FellBack;
    // Raising sourceRise to 0.1 is a tenth of the source's step in dB. A doubling of the source
    // (6.02 dB) needs the output to rise above x1.072 (about 0.6 dB).
    if (!(to > from * std::pow(sourceRise, 0.1)))
        return StepRise::NotRising;
    return StepRise::Follows;
}

std::optional<double> powerAtThd(const PowerSweep& sweep, double thdPercent)
{
    // The negated test rejects 0, negative values and NaN alike.
    if (!(thdPercent > 0))
        return std::nullopt;
    struct Measured {
        double watts;
        double thd;
    };
    // The step an implausible sweep ended at holds its level alone, since the
    // sweep ends before its THD+N line; it is left out all the same, so a
    // figure never rests on it however the steps were kept.
    std::size_t usable = sweep.steps.size();
    if (sweep.end == PowerSweepEnd::ImplausibleOutput && usable > 0)
        --usable;
    std::optional<Measured> lower;
    // lower holds the last step with both readings. Steps lacking either are skipped without
    // breaking the pair, and the first upward crossing found gives the figure.
    for (std::size_t i = 0; i < usable; ++i) {
        const PowerStep& step = sweep.steps[i];
        const std::optional<double> watts = stepPowerW(step, sweep.loadOhms);
        if (!watts || !step.thdPercent)
            continue;
        const Measured upper{*watts, *step.thdPercent};
        if (lower && lower->thd < thdPercent && upper.thd >= thdPercent) {
            // A value that no logarithm takes leaves the upper step, where
            // the value is known to have been reached.
            if (!(lower->watts > 0) || !(lower->thd > 0) || !(upper.watts > 0) || upper.thd == thdPercent)
                return upper.watts;
            // Example: 10 W at 0.5 % and 40 W at 2 %, for 1 %: along is 0.301 / 0.602 = 0.5, and
            // log power is 1 + 0.5 x 0.602 = 1.301, which is 20 W.
            const double along = (std::log10(thdPercent) - std::log10(lower->thd))
                                 / (std::log10(upper.thd) - std::log10(lower->thd));
            const double logWatts =
                std::log10(lower->watts) + along * (std::log10(upper.watts) - std::log10(lower->watts));
            return std::pow(10.0, logWatts);
        }
        lower = upper;
    }
    return std::nullopt;
}

PowerFigures powerFigures(const PowerSweep& sweep)
{
    // Both figures come from separate searches over the same steps.
    return {powerAtThd(sweep, 1), powerAtThd(sweep, 10)};
}

PowerAxis powerAxisFor(const PowerSweep& sweep)
{
    std::optional<double> least;
    std::optional<double> greatest;
    for (const PowerStep& step : sweep.steps) {
        const std::optional<double> watts = stepPowerW(step, sweep.loadOhms);
        // Steps with no power, or 0 W, have no logarithm and do not set the axis.
        if (!watts || !(*watts > 0))
            continue;
        least = std::min(least.value_or(*watts), *watts);
        greatest = std::max(greatest.value_or(*watts), *watts);
    }
    if (!least)
        return PowerAxis{};
    PowerAxis axis;
    // With least 0.05 W and greatest 0.2 W, first is floor(-1.30) = -2 and last is
    // max(ceil(-0.70), 0) = 0, so the axis runs from 0.01 W to 1 W. A sweep whose only power is 1
    // W gives decades 0 to 2.
    axis.firstDecade = int(std::floor(std::log10(*least)));
    axis.lastDecade = std::max(int(std::ceil(std::log10(*greatest))), axis.firstDecade + 2);
    return axis;
}

std::string powerDecadeText(int decade)
{
    // Decade 3 gives "1" with three zeros, "1000 W". Decade -3 gives "0." with two zeros then "1
    // W", "0.001 W".
    if (decade >= 0)
        return "1" + std::string(std::size_t(decade), '0') + " W";
    return "0." + std::string(std::size_t(-decade - 1), '0') + "1 W";
}

const char* powerSweepEndName(PowerSweepEnd end)
{
    switch (end) {
    case PowerSweepEnd::StopThd:
        return "thd";
    case PowerSweepEnd::MaxPower:
        return "max-power";
    case PowerSweepEnd::SourceLimit:
        return "source-limit";
    case PowerSweepEnd::OutputNotRising:
        return "output-not-rising";
    case PowerSweepEnd::StepLimit:
        return "step-limit";
    case PowerSweepEnd::Stopped:
        return "stopped";
    case PowerSweepEnd::ImplausibleOutput:
        return "implausible-output";
    case PowerSweepEnd::MaxPowerPassed:
        return "max-power-passed";
    case PowerSweepEnd::Unfinished:
        // Unfinished breaks out to the final return, which also names any value outside the listed
        // cases.
        break;
    }
    return "unfinished";
}

std::optional<PowerSweepEnd> powerSweepEndNamed(std::string_view name)
{
    // Each of the nine ends is tried against its own name, so reading back gives the end whose
    // name was written; an unknown name gives none.
    for (PowerSweepEnd end : {PowerSweepEnd::Unfinished, PowerSweepEnd::StopThd, PowerSweepEnd::MaxPower,
                              PowerSweepEnd::SourceLimit, PowerSweepEnd::OutputNotRising, PowerSweepEnd::StepLimit,
                              PowerSweepEnd::Stopped, PowerSweepEnd::ImplausibleOutput,
                              PowerSweepEnd::MaxPowerPassed})
        if (name == powerSweepEndName(end))
            return end;
    return std::nullopt;
}
