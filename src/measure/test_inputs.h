// The test inputs taken from the main window, and the frequency plan of a sweep.
#pragma once

#include "platform/dialog_window.h"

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

// Takes the seven inputs into the bench state and works out pointCount.
void readTestInputs(const TestInputTexts& texts);

// The window's: reads the seven from its controls as above, then sets the two
// frequency labels under the graph.
void readTestInputs(platform::DialogWindow& window);

// Whether the analyzer offers this number of points per decade (1, 2, 5, 10,
// 20, 50, 100, 200 or 500).
bool standardPointsPerDecade(int pointsPerDecade);

// The analyzer code for the current points per decade. A number the analyzer
// does not offer is reported, and the plan switches to 10 points per decade.
std::string sweepResolutionCode();

// The frequency of sweep point i, in Hz.
double pointFrequency(int i);

// The five-significant-digit scientific form the analyzer receives: "20000E-3".
std::string scientificText(double value);

// pointCount for the current points per decade and frequency texts, held in
// the unsigned field without overflow: a reversed plan gives 0, a huge one 65535.
void computePointCount();
