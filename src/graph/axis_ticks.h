// Where an axis is labelled, and how: the frequency axis at 1, 2 and 5 times
// each decade ("20", "50", "100", ... "1k", "2k", ... "20k", with "Hz" in the
// axis title), a logarithmic axis at each decade ("0.001", "0.01", ... "100"),
// a linear one at round steps. Shared by the window's graphs, the plot files
// and the report, so that they all read alike.
#pragma once

#include <string>
#include <vector>

struct AxisTick {
    double value = 0;
    std::string label;
};

// The 1-2-5 frequencies from lowHz to highHz, both included where they are
// such a frequency; a range that is not positive and increasing has none.
std::vector<AxisTick> frequencyTicks(double lowHz, double highHz);

// "20", "500", "1k", "2.5k", "20k", "1M": how a frequency is labelled.
std::string frequencyLabel(double hz);

// Each power of ten from low to high, labelled as a plain number ("0.001",
// "1", "100"); a range that is not positive and increasing has none.
std::vector<AxisTick> decadeTicks(double low, double high);

// Round steps of 1, 2 or 5 times a power of ten from low to high, about
// `wanted` of them; a range that is not increasing and finite has none.
std::vector<AxisTick> linearTicks(double low, double high, int wanted = 5);
