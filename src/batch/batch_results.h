// What a batch run reports: the four summary figures worked out from its
// record, their lines for standard output, and its limits' verdicts as the
// run keeps them (its JSON is the run's, history/run_json.h).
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
};

// From the record after the three phases. Gain as the window's readout shows
// it ("#0.000"), SNR as measured; flatness "#0.000" and the largest THD
// "#0.0000" as the record works them out (sweepFigures).
BatchSummary summariseRecord(const MeasurementRecord& record);

// One line per figure: "gain 19.979", "snr 89.21 dB", "flatness 0.081 dB",
// "thd-max 0.0046 %".
std::string summaryText(const BatchSummary& summary);

// The verdicts as the run keeps them, in the same order.
std::vector<JudgedLimit> judgedLimits(const std::vector<LimitVerdict>& verdicts);
