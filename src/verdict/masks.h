// Limit masks: bounds that follow a curve rather than one figure. A limits
// file may hold, beside its [limits], up to three sections whose keys are the
// mask's corner points:
//
//   [response-mask]   FREQ = LOW, HIGH   dB relative to the 1 kHz point
//   [thd-mask]        FREQ = MAX         THD+N in percent, against frequency
//   [power-thd-mask]  WATTS = MAX        THD+N in percent, against power
//
// Frequencies are in Hz and powers in W, plain numbers above 0. Either side
// of a response corner may be left empty ("5000 = , 1"): the mask has no bound
// on that side there. Between two corners the bounds are joined as straight
// lines on the graphs' axes: logarithmic in x, in dB for the response and
// logarithmic in percent for THD+N. A bound holds between two corners that
// both give it; outside the corners' span the mask judges nothing.
#pragma once

#include "results/measurement_record.h"
#include "results/run_record.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class MaskKind { Response, Thd, PowerThd };

// "response-mask", "thd-mask", "power-thd-mask": the section's name, and the
// name the verdict is kept under.
std::string_view maskName(MaskKind kind);
std::optional<MaskKind> maskNamed(std::string_view name);

struct MaskCorner {
    double x = 0;  // Hz, or W for the power mask
    std::optional<double> low;
    std::optional<double> high;  // the only bound of the THD+N masks
};

struct LimitMask {
    MaskKind kind = MaskKind::Response;
    std::vector<MaskCorner> corners;  // in increasing x, at least two
};

// The bounds a mask sets at x, joined between its corners; none outside their
// span, and a side not given at both neighbouring corners is none.
struct MaskBounds {
    std::optional<double> low;
    std::optional<double> high;
};
std::optional<MaskBounds> maskBoundsAt(const LimitMask& mask, double x);

// Each mask judged on the record's measured points, as the data file rounds
// them: the response sweep's levels in dB relative to the point nearest 1 kHz
// (results/measurement_record.h: sweepFigures), the THD sweep's readings, the
// power sweep's steps with both readings at their power (stepPowerW). Points
// outside a mask's span are not judged; one on a bound passes. A mask with no
// measured point within its span fails, with no failure listed.
std::vector<JudgedMask> judgeMasks(const MeasurementRecord& record, const std::vector<LimitMask>& masks);

// "PASS response-mask (31 points)", "FAIL response-mask at 5000 Hz: -6.2 dB,
// below -1" and one line for each further failure ("... at 16 W: 3 %, above
// 0.4" for the power mask), or "FAIL response-mask (no measured point within
// its span)". Numbers to six significant digits at most.
std::vector<std::string> maskVerdictLines(const JudgedMask& mask);
