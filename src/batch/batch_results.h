// What a batch run reports: the summary figures worked out from its record
// (four, and the two powers after a power sweep), their lines for standard
// output, and its limits' verdicts as the run keeps them (its JSON is the
// run's, history/run_json.h).
#pragma once

#include "batch/batch_limits.h"
#include "results/measurement_record.h"
#include "results/run_record.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct BatchSummary {
    MeasuredFigures figures;
    std::size_t referencePoint = 0;  // the sweep point nearest 1 kHz
    bool powerSwept = false;         // the figures hold a power sweep's powers
    // The step, from 1, where the power sweep met an output it could not believe.
    std::optional<std::size_t> implausibleStep;
};

// From the record after the phases, each text as results/figure_text.h
// writes it. Gain as the window's readout shows it, its value as measured; SNR
// as measured; flatness and the largest THD as the record works them out
// (sweepFigures, from the data file's rounding), their values as their texts
// read back; after a power sweep the powers at 1 % and 10 % THD+N as its
// readouts show them with their values as interpolated, or "not reached" with
// no value; both doubted after an implausible output.
BatchSummary summariseRecord(const MeasurementRecord& record);

// One line per figure: "gain 19.979", "snr 89.21 dB", "flatness 0.081 dB",
// "thd-max 0.0046 %"; after a power sweep "power-1pct 63.21 W" and
// "power-10pct 112.69 W" ("power-10pct not reached"), and after an
// implausible output "power-sweep implausible at step 27".
std::string summaryText(const BatchSummary& summary);

// The verdicts as the run keeps them, in the same order.
std::vector<JudgedLimit> judgedLimits(const std::vector<LimitVerdict>& verdicts);
