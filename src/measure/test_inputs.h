// The test inputs taken from the main window, and the frequency plan of a sweep.
#pragma once

#include "platform/dialog_window.h"

#include <string>

// Takes the seven inputs into the bench state, works out pointCount and sets
// the two frequency labels under the graph.
void readTestInputs(platform::DialogWindow& window);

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
