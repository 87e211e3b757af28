// What a batch run reports: the summary figures worked out from its record
// (four, and the two powers after a power sweep) and their lines for
// standard output. Its limits' verdicts are verdict/limits.h's, its JSON the
// run's (history/run_json.h).
#pragma once

#include "results/measured_figures.h"
#include "results/measurement_record.h"

#include <cstddef>
#include <optional>
#include <string>

struct BatchSummary {
    MeasuredFigures figures;
    std::size_t referencePoint = 0;  // the sweep point nearest 1 kHz
    bool powerSwept = false;         // the figures hold a power sweep's powers
    // The step, from 1, where the power sweep met an output it could not believe.
    std::optional<std::size_t> implausibleStep;
};

// From the record after the phases: its figures (measuredFigures, which the
// window judges a record by as well), the point nearest 1 kHz, and whether
// and where the power sweep met an output it could not believe. Called once
// every phase has measured every point, so every figure is there.
BatchSummary summariseRecord(const MeasurementRecord& record);

// One line per figure: "gain 19.979", "snr 89.21 dB", "flatness 0.081 dB",
// "thd-max 0.0046 %"; after a power sweep "power-1pct 63.21 W" and
// "power-10pct 112.69 W" ("power-10pct not reached"), and after an
// implausible output "power-sweep implausible at step 27".
std::string summaryText(const BatchSummary& summary);
