// The figures a run is judged on, worked out from its record: each as the
// batch summary prints it and as measured, which is what a limit judges. The
// batch run and the window judge a record through this one function, so the
// same record gets the same verdicts from both.
#pragma once

#include "results/measurement_record.h"

#include <string>

// A figure that was not reached (a power sweep that stopped before the THD+N
// of its figure) or not measured (a phase the run left out) has no value, and
// fails any limit; so does one with a doubt, the reason no limit may pass on
// it (the power sweep it comes from met an output it could not believe).
struct Figure {
    std::string text;
    double value = 0;
    bool present = true;
    std::string doubt = {};  // "power sweep implausible at step 12"; empty: none
};

struct MeasuredFigures {
    Figure gain;      // times
    Figure snr;       // dB
    Figure flatness;  // dB
    Figure thdMax;    // percent
    Figure powerAt1Percent{"", 0, false};   // W, after a power sweep
    Figure powerAt10Percent{"", 0, false};  // W
};

// The text of a figure whose phase the run did not measure.
inline constexpr const char* notMeasuredText = "not measured";

// From the record, each text as results/figure_text.h writes it. Gain as the
// window's readout shows it, its value as measured; SNR as measured; flatness
// and the largest THD as the record works them out (sweepFigures, from the
// data file's rounding), their values as their texts read back; after a power
// sweep the powers at 1 % and 10 % THD+N as its readouts show them with their
// values as interpolated, or "not reached" with no value, both doubted after
// an implausible output. A figure the record does not hold (no gain, no S/N,
// no swept level or THD, no power sweep) reads "not measured", with no value.
MeasuredFigures measuredFigures(const MeasurementRecord& record);
