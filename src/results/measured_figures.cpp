// The figures a run is judged on, from its record.
#include "results/measured_figures.h"

#include "core/number_text.h"
#include "results/figure_text.h"

#include <optional>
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

Figure notMeasured()
{
    return Figure{notMeasuredText, 0, false};
}

// A sweep's figure as shown and read back, where the sweep measured one.
Figure sweptFigure(const std::optional<double>& value, FigureText text)
{
    return value ? figure(text(value)) : notMeasured();
}

}  // namespace

MeasuredFigures measuredFigures(const MeasurementRecord& record)
{
    const SweepFigures sweeps = sweepFigures(record);
    MeasuredFigures figures;
    // The gain as the readout shows it, judged as measured.
    if (record.gain) {
        figures.gain = figure(gainFigureText(record.gain));
        figures.gain.value = *record.gain;
    } else {
        figures.gain = notMeasured();
    }
    if (!record.snrText.empty()) {
        figures.snr.text = record.snrText;
        figures.snr.value = numericValue(record.snrText);
    } else {
        figures.snr = notMeasured();
    }
    figures.flatness = sweptFigure(sweeps.flatnessDb, levelFigureText);
    figures.thdMax = sweptFigure(sweeps.thdMaxPercent, thdFigureText);
    if (!record.powerSweep) {
        figures.powerAt1Percent = notMeasured();
        figures.powerAt10Percent = notMeasured();
        return figures;
    }
    const PowerSweep& sweep = *record.powerSweep;
    const PowerFigures powers = powerFigures(sweep);
    // No limit passes on a sweep that met an output it could not believe,
    // whatever its steps before gave.
    const std::string doubt = sweep.end == PowerSweepEnd::ImplausibleOutput
                                  ? "power sweep implausible at step " + std::to_string(sweep.steps.size())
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
    return figures;
}
