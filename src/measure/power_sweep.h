// The power sweep: THD+N against output power at one frequency. After the
// usual gain measurement and test guard, the source starts well below the
// operator's output level and steps up, in 2 dB steps while THD+N is low and
// 0.5 dB steps once it rises towards the figures (so 1 % and 10 % are placed
// within a fraction of a percent), reading the output level and THD+N at each
// step. It ends at the first of: THD+N at or above the stop value, a next step
// beyond the maximum power, a step at the source's 6 V, an output that stops
// rising, the operator's stop; then standby. So the amplifier is driven no
// further than one step past the stop value. A step whose output level it
// cannot believe (stepRise: one that rose much faster than its source, or
// fell back) or whose power passed the maximum ends it at once, before its
// THD+N line, with a notice naming the step.
#pragma once

#include "link/analyzer.h"
#include "measure/measurements.h"
#include "results/power_sweep.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The inputs as texts, as the window's boxes hold them.
struct PowerSweepInputTexts {
    std::string frequency = "1000";  // Hz
    std::string stopThd = "10";      // percent
    std::string maxPower;            // W; empty or blank: none
};

struct PowerSweepSettings {
    double frequencyHz = 1000;
    double stopThdPercent = 10;
    std::optional<double> maxPowerW;
    double loadOhms = 8;
};

// The inputs and the load's text taken into settings, numbers read as every
// input is (numericValue). Refused, with the notice of the first input that
// cannot be used: a frequency outside the source's 20 Hz to 100 kHz, a stop
// THD+N not above 0 or above 100 %, a maximum power not above 0, a load not
// above 0 (which gives no power). Nothing is sent either way.
Measured<PowerSweepSettings> readPowerSweepInputs(const PowerSweepInputTexts& texts, std::string_view loadText);

// The output level the sweep starts at: a tenth of the operator's output
// level (20 dB below it, a hundredth of its power), but not below 0.1 V, twice
// what the analyzer needs to read THD+N, unless the output level itself is
// lower, where it starts at that level. 0.1 V for an output level that is no
// number above 0.
double powerSweepStartVrms(double outputLevel);

// The source's step, in dB, after a step that read this THD+N: 2 dB while it
// lies below a quarter of the stop value and below 0.25 %, 0.5 dB from the
// step that first reaches either on (fine stays fine once reached).
inline constexpr double powerCoarseStepDb = 2;
inline constexpr double powerFineStepDb = 0.5;
double powerFineFromPercent(double stopThdPercent);

// Where the steps go as they are measured.
struct PowerSweepSink {
    std::function<void(const PowerStep& step)> step;
};

// Runs the sweep with the gain a passed test guard left. Returns the sweep
// with every step measured, each handed to the sink as it came, and what
// ended it (with its notice for an implausible output or a power past the
// maximum; that step is kept with its level alone); PowerSweepEnd::Unfinished with the notices when a line or reading
// failed (a step whose THD+N reading failed is kept, and handed on, with its
// output level alone). Every way out leaves the analyzer in standby, as far
// as the link lets it: after an analyzer error reading the reading has put it
// there, after any other failure the sweep sends the standby line itself, so
// an amplifier near its limits is not left driven.
Measured<PowerSweep> runPowerSweep(Analyzer& analyzer, const PowerSweepSettings& settings, double gain,
                                   double outputLevel, const PowerSweepSink& sink);
