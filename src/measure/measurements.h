// The analyzer's measurements: gain at 1 kHz, signal-to-noise, and the
// response and THD sweeps that store and plot each point as it arrives.
#pragma once

#include <string>

// Measures the gain with a source of the given millivolts (always 100) and works
// out the source amplitude for the wanted output level. Returns the gain as
// "#0.000", or the empty text after a link failure or an analyzer error reading
// (gain and source amplitude then keep their earlier values). An output level
// that is not a finite number is not measured for: nothing is sent, nothing
// changes, and the test guard refuses the test.
std::string measureGain(double sourceMillivolts);

// The signal-to-noise ratio in dB as "##0.00", or empty after a link failure or
// an analyzer error reading.
std::string measureSignalToNoise();

// A sweep that fails keeps the points read before the failure, and its counter
// does not move.
void runResponseSweep();
void runThdSweep();

// The messages of a sweep plan the table cannot hold.
inline constexpr const char* oversizedPlanMessage = "Sweep plan exceeds 256 points- aborting test.";
inline constexpr const char* reversedPlanMessage =
    "Stop frequency is below start frequency- aborting test.";
inline constexpr const char* startNotFiniteMessage = "Start frequency is not a finite number- aborting test.";
inline constexpr const char* stopNotFiniteMessage = "Stop frequency is not a finite number- aborting test.";
