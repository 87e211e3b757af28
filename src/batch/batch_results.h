// What a batch run reports: the summary figures worked out from its record
// (four, and the two powers after a power sweep), their lines for standard
// output, and the JSON document of everything measured and judged.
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

// The program and its version, the local time (ISO 8601 with the offset from
// UTC), the inputs, the DUT texts, gain, source amplitude, SNR, every sweep
// point (index, frequency, level in dB, THD), the summary, after a power sweep
// its object "power" (frequency, load, stop THD+N, maximum power, what ended
// it, every step, the powers at 1 % and 10 % THD+N or null), the limit
// verdicts and the overall result, "pass" or "fail".
QByteArray resultsJson(const MeasurementRecord& record, const DutText& dut, const BatchSummary& summary,
                       const std::vector<LimitVerdict>& verdicts);
