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
