// The test inputs, taken from their texts into the test settings, and the
// frequency plan of a sweep.
#pragma once

#include "core/notice.h"
#include "results/measurement_record.h"

#include <string>

// The seven inputs as texts, the way the window's controls hold them.
struct TestInputTexts {
    std::string outputLevel;      // 1 kHz output level, Vrms
    std::string startFrequency;   // Hz
    std::string stopFrequency;    // Hz
    std::string pointsPerDecade;
    std::string thdScale;         // top of the THD scale, percent
    std::string responseMax;      // top of the response scale, dB
    std::string responseMin;      // bottom of the response scale, dB
};

// Takes the seven inputs into the settings and works out pointCount; the load
// is not among them.
void readTestInputs(const TestInputTexts& texts, TestSettings& settings);

// Which inputs a test goes by: every test its output level, a sweep also its
// frequencies, points per decade and scales.
enum class InputsUsed { OutputLevel, Sweep };

// The inputs a test goes by, checked before anything is sent: a notice
// (InputUnusable, named by the input's caption in the window) for each one
// that cannot be used, in the window's order; none when all can. A text counts
// by the number it begins with, as readTestInputs reads it ("1000 Hz" is
// 1000); one that begins with no number ("abc", "", "inf"), or whose number
// lies where the analyzer or the program cannot go, is refused:
//   1 kHz Output Level      above 0 and at most 300 Vrms, what the analyzer's input measures
//   Start, Stop Frequency   20 to 100000 Hz, the source's range
//   Points per Decade       1 to 500, rounded down (a number the analyzer does not
//                           offer still becomes 10, as sweepResolutionCode tells)
//   THD Scale Max %         above 0 and at most 100
//   Response Max, Min Scale any number, the maximum above the minimum
Notices checkTestInputs(const TestInputTexts& texts, InputsUsed used);

// Whether the analyzer offers this number of points per decade (1, 2, 5, 10,
// 20, 50, 100, 200 or 500).
bool standardPointsPerDecade(int pointsPerDecade);

// The analyzer code for the settings' points per decade. A number the analyzer
// does not offer is told, and the plan switches to 10 points per decade.
std::string sweepResolutionCode(TestSettings& settings, Notices& notices);

// The frequency of sweep point i, in Hz.
double pointFrequency(const TestSettings& settings, int i);

// The five-significant-digit scientific form the analyzer receives: "20000E-3".
std::string scientificText(double value);

// pointCount for the settings' points per decade and frequency texts, held in
// the unsigned field without overflow: a reversed plan gives 0, a huge one 65535.
void computePointCount(TestSettings& settings);
