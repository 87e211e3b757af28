// The summary figures from the record, and the verdicts as the run keeps them.
#include "batch/batch_results.h"

#include "core/number_text.h"
#include "results/figure_text.h"

#include <utility>

namespace {

// A figure as shown, judged as its text reads back.
Figure figure(std::string text)
{
    Figure shown;
    shown.value = numericValue(text);
    shown.text = std::move(text);
    return shown;
}

}  // namespace

BatchSummary summariseRecord(const MeasurementRecord& record)
{
    const SweepFigures sweeps = sweepFigures(record);
    BatchSummary summary;
    summary.referencePoint = sweeps.referencePoint;
    MeasuredFigures& figures = summary.figures;
    // The gain as the readout shows it, judged as measured.
    figures.gain = figure(gainFigureText(record.gain.value_or(0)));
    figures.gain.value = record.gain.value_or(0);
    figures.snr.text = record.snrText;
    figures.snr.value = numericValue(record.snrText);
    // Called once every phase has measured every point, so both are there.
    figures.flatness = figure(levelFigureText(sweeps.flatnessDb.value_or(0)));
    figures.thdMax = figure(thdFigureText(sweeps.thdMaxPercent.value_or(0)));
    if (record.powerSweep) {
        const PowerSweep& sweep = *record.powerSweep;
        const PowerFigures powers = powerFigures(sweep);
        // No limit passes on a sweep that met an output it could not believe,
        // whatever its steps before gave.
        if (sweep.end == PowerSweepEnd::ImplausibleOutput)
            summary.implausibleStep = sweep.steps.size();
        const std::string doubt = summary.implausibleStep
                                      ? "power sweep implausible at step " + std::to_string(*summary.implausibleStep)
                                      : std::string();
        const auto power = [&doubt](const std::optional<double>& watts) {
            Figure shown{"not reached", 0, false, doubt};
            if (watts) {
                shown.text = powerFigureText(watts);
                shown.value = *watts;
                shown.present = true;
            }
            return shown;
        };
        figures.powerAt1Percent = power(powers.at1PercentW);
        figures.powerAt10Percent = power(powers.at10PercentW);
        summary.powerSwept = true;
    }
    return summary;
}

std::string summaryText(const BatchSummary& summary)
{
    const MeasuredFigures& figures = summary.figures;
    std::string text = "gain " + figures.gain.text + "\n" + "snr " + figures.snr.text + " dB\n" + "flatness "
                       + figures.flatness.text + " dB\n" + "thd-max " + figures.thdMax.text + " %\n";
    if (summary.powerSwept) {
        for (const auto& [name, power] : {std::pair{"power-1pct ", &figures.powerAt1Percent},
                                          std::pair{"power-10pct ", &figures.powerAt10Percent}})
            text += name + power->text + (power->present ? " W\n" : "\n");
        if (summary.implausibleStep)
            text += "power-sweep implausible at step " + std::to_string(*summary.implausibleStep) + "\n";
    }
    return text;
}

std::vector<JudgedLimit> judgedLimits(const std::vector<LimitVerdict>& verdicts)
{
    std::vector<JudgedLimit> limits;
    for (const LimitVerdict& verdict : verdicts) {
        JudgedLimit limit;
        limit.name = verdict.name;
        limit.relation = verdict.relation;
        limit.measuredText = verdict.measured.text;
        if (verdict.measured.present)
            limit.measured = verdict.measured.value;
        limit.limitText = verdict.limitText;
        limit.limit = numericValue(verdict.limitText);
        limit.passed = verdict.passed;
        limits.push_back(limit);
    }
    return limits;
}
