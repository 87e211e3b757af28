// The analyzer's measurements: gain at 1 kHz, signal-to-noise, and the
// response and THD sweeps. Each takes the analyzer and what it needs, and
// returns its result, or nothing, with the notices of what went wrong, in the
// order they arose. A sweep hands each point to its sink as it arrives. None
// of them touches a record or shows anything: the caller stores and shows.
#pragma once

#include "core/notice.h"
#include "link/analyzer.h"
#include "results/measurement_record.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A result, or nothing, with what there is to tell about it.
template <typename T>
struct Measured {
    std::optional<T> value;
    Notices notices;
};

// A step's notices moved into a measurement's: true when the step failed.
bool failed(std::optional<Notice> failure, Notices& notices);
// The reading's value, or nothing, with its notices moved over.
std::optional<double> taken(Reading reading, Notices& notices);

struct GainMeasurement {
    double gain = 0;                  // output volts per source volt
    std::string sourceAmplitudeText;  // the source amplitude that reaches the output level, "####0E+00"
};

// Measures the gain with a source of the given millivolts (always 100) and works
// out the source amplitude for the wanted output level. Nothing after a link
// failure or an analyzer error reading. An output level that is not a finite
// number is not measured for: nothing is sent, nothing is told, and the test
// guard refuses the test.
Measured<GainMeasurement> measureGain(Analyzer& analyzer, double outputLevel, double sourceMillivolts);

// The gain as the window's readout shows it: "#0.000".
std::string gainText(double gain);

// The signal-to-noise ratio in dB as "##0.00" at the given source amplitude.
Measured<std::string> measureSignalToNoise(Analyzer& analyzer, std::string_view sourceAmplitudeText);

// A plan with a frequency that is not a finite number ("inf" would go on the
// wire), one that runs backwards, or one the table cannot hold, is refused
// before anything is sent. On the way the points per decade become 10 when the
// analyzer does not offer the number given (told, not refused). Returns the
// resolution code for the set-up line, or nothing when refused.
Measured<std::string> planSweep(TestSettings& settings);

// Where a sweep's results go as they arrive: started once the set-up line has
// gone (before the first reading), then each point with its frequency.
struct SweepSink {
    std::function<void()> started;
    std::function<void(int index, double frequencyHz, double reading)> point;
};

// Runs a sweep of a plan that planSweep let through: purge, the set-up line,
// pointCount + 1 readings, standby. True when every point was read; a sweep
// that fails has handed on the points read before the failure, and sends no
// standby of its own (a reading that failed has sent one).
Measured<bool> runSweep(Analyzer& analyzer, SweepKind kind, const TestSettings& plan,
                        std::string_view resolutionCode, std::string_view sourceAmplitudeText,
                        const SweepSink& sink);
