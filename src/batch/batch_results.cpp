// The summary figures from the record, and their lines.
#include "batch/batch_results.h"

#include <utility>

BatchSummary summariseRecord(const MeasurementRecord& record)
{
    BatchSummary summary;
    summary.referencePoint = sweepFigures(record).referencePoint;
    summary.figures = measuredFigures(record);
    if (record.powerSweep) {
        summary.powerSwept = true;
        // The count of recorded steps serves as the number, from 1, of the last step, so with 27
        // steps the summary reports step 27.
        if (record.powerSweep->end == PowerSweepEnd::ImplausibleOutput)
            summary.implausibleStep = record.powerSweep->steps.size();
    }
    return summary;
}

std::string summaryText(const BatchSummary& summary)
{
    const MeasuredFigures& figures = summary.figures;
    std::string text = "gain " + figures.gain.text + "\n" + "snr " + figures.snr.text + " dB\n" + "flatness "
                       + figures.flatness.text + " dB\n" + "thd-max " + figures.thdMax.text + " %\n";
    // Without a power sweep, the two power lines and the implausible-step line are left out
    // entirely, even if the figures hold power texts.
    if (summary.powerSwept) {
        // A power that is not present gets no " W", so its text stands alone, as in "power-10pct
        // not reached".
        for (const auto& [name, power] : {std::pair{"power-1pct ", &figures.powerAt1Percent},
                                          std::pair{"power-10pct ", &figures.powerAt10Percent}})
            text += name + power->text + (power->present ? " W\n" : "\n");
        if (summary.implausibleStep)
            text += "power-sweep implausible at step " + std::to_string(*summary.implausibleStep) + "\n";
    }
    return text;
}
