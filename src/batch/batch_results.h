// What a batch run reports: the summary figures worked out from its record
// (four, and the two powers after a power sweep), their lines for standard
// output, and its limits' verdicts as the run keeps them (its JSON is the
// run's, history/run_json.h).
#pragma once

#include "batch/batch_limits.h"
#include "results/measurement_record.h"
#include "results/run_record.h"

#include <cstddef>
#include <string>
#include <vector>

struct BatchSummary {
    MeasuredFigures figures;
    std::size_t referencePoint = 0;  // the sweep point nearest 1 kHz
    bool powerSwept = false;         // the figures hold a power sweep's powers
};

// From the record after the phases. Gain as the window's readout shows it
// ("#0.000"), SNR as measured; flatness "#0.000" and the largest THD
// "#0.0000" as the record works them out (sweepFigures); after a power sweep
// the powers at 1 % and 10 % THD+N as its readouts show them, or "not
// reached" with no value.
BatchSummary summariseRecord(const MeasurementRecord& record);

// One line per figure: "gain 19.979", "snr 89.21 dB", "flatness 0.081 dB",
// "thd-max 0.0046 %"; after a power sweep "power-1pct 63.21 W" and
// "power-10pct 112.69 W" ("power-10pct not reached").
std::string summaryText(const BatchSummary& summary);

// The verdicts as the run keeps them, in the same order.
std::vector<JudgedLimit> judgedLimits(const std::vector<LimitVerdict>& verdicts);
