// What a batch run reports: the four summary figures worked out from its
// record, their lines for standard output, and the JSON document of
// everything measured and judged.
#pragma once

#include "batch/batch_limits.h"
#include "results/measurement_record.h"

#include <QByteArray>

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

// The program and its version, the local time (ISO 8601 with the offset from
// UTC), the inputs, the DUT texts, gain, source amplitude, SNR, every sweep
// point (index, frequency, level in dB, THD), the summary, the limit verdicts
// and the overall result, "pass" or "fail".
QByteArray resultsJson(const MeasurementRecord& record, const DutText& dut, const BatchSummary& summary,
                       const std::vector<LimitVerdict>& verdicts);
