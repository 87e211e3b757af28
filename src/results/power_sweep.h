// The record of a power sweep: THD+N against output power at one frequency,
// step by step, each value there only where it was measured; and what derives
// from it: each step's power and the power at which THD+N reaches a given
// value (1 % and 10 %, the figures an amplifier is rated by).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One step: the source amplitude sent and what was read at it.
struct PowerStep {
    double sourceVrms = 0;             // as sent, the value of its five-digit text
    std::optional<double> outputVrms;  // the output level across the load (M1)
    std::optional<double> thdPercent;  // THD+N (M3)
};

// What ended a power sweep.
enum class PowerSweepEnd {
    Unfinished,       // under way, or ended by a failure its notices tell
    StopThd,          // THD+N reached the stop value
    MaxPower,         // the next step would have gone beyond the maximum power
    SourceLimit,      // a step at the source's largest amplitude was taken
    OutputNotRising,  // the output rose by less than a tenth of the source's step
    StepLimit,        // the sweep took as many steps as one may take
    Stopped,          // the operator stopped it
    ImplausibleOutput,  // a step's output rose much faster than its source, or fell back (stepRise)
    MaxPowerPassed,     // a step's measured power went beyond the maximum power
};

// The most steps a power sweep takes, as many as a sweep's points.
inline constexpr std::size_t powerStepLimit = 256;

struct PowerSweep {
    double frequencyHz = 1000;
    double loadOhms = 8;                // the load the powers are worked out for
    double stopThdPercent = 10;
    std::optional<double> maxPowerW;    // none: no maximum but the source's
    std::vector<PowerStep> steps;       // in the order measured, the source rising
    PowerSweepEnd end = PowerSweepEnd::Unfinished;
};

// The power into the load, output^2 / load, in watts; none without an output
// reading or without a load above 0.
std::optional<double> stepPowerW(const PowerStep& step, double loadOhms);

// How a step's output level followed its source from the step before.
// An amplifier rises with its source dB for dB until it clips, and by less
// from there on (a hard-clipping one by half the step just past clipping,
// falling below a tenth only some 8 dB beyond); it never rises by more. So
// an output that rises by more than the source's step plus powerRiseMarginDb
// did not come from the source (an amplifier breaking into oscillation, or
// a reading that is not its output), and one that falls back while the
// source rises is no amplifier following it either: the sweep believes
// neither, and ends there. The margins hold the analyzer's level readings,
// a few tenths of a dB apart at worst between two ranges; within them, and
// below a tenth of the step, the output merely stops rising (an amplifier in
// protection, or far past clipping).
enum class StepRise {
    Follows,    // rose with its source, or a step with nothing to judge
    NotRising,  // rose by less than a tenth of the source's step, or fell within the margin
    Jumped,     // rose by more than the source's step plus the margin
    FellBack,   // fell by more than its margin
};
inline constexpr double powerRiseMarginDb = 1;
inline constexpr double powerFallMarginDb = 0.1;
StepRise stepRise(const PowerStep& before, const PowerStep& step);

// The power at which THD+N first reaches the value: between the first two
// successive steps with both readings where the lower one lies below the
// value and the upper one at or above it, interpolated on logarithmic axes
// (log power linear in log THD+N), so a curve that rises as a power of the
// power is placed exactly. None when no two steps lie around it: not reached,
// or already reached at the first step. The step that ended a sweep as
// implausible is never one of the two: no figure comes from it (nor from any
// step after it, since the sweep ends there).
std::optional<double> powerAtThd(const PowerSweep& sweep, double thdPercent);

// The two figures an amplifier is rated by.
struct PowerFigures {
    std::optional<double> at1PercentW;
    std::optional<double> at10PercentW;
};
PowerFigures powerFigures(const PowerSweep& sweep);

// The decades of power the graphs show: 10^firstDecade W at the left edge,
// 10^lastDecade W at the right.
struct PowerAxis {
    int firstDecade = -3;
    int lastDecade = -1;
    bool operator==(const PowerAxis&) const = default;
};

// The decades that hold the powers of the sweep's steps: from the decade at or
// below the least to the one at or above the greatest, and at least two; for
// a sweep with no power yet, 1 mW to 100 mW.
PowerAxis powerAxisFor(const PowerSweep& sweep);

// A decade's power as the graphs' labels show it: "0.001 W", "1 W", "1000 W".
std::string powerDecadeText(int decade);

// The end's word in the JSON: "thd", "max-power", "source-limit",
// "output-not-rising", "step-limit", "stopped", "implausible-output",
// "max-power-passed" or "unfinished".
const char* powerSweepEndName(PowerSweepEnd end);
// The end that name gives, as the test history reads it back; none for a
// name no end has.
std::optional<PowerSweepEnd> powerSweepEndNamed(std::string_view name);
