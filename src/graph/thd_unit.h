// How a THD+N axis is read: in percent on a logarithmic axis, or in dB,
// 20 log10(% / 100). The window's graph and the plot files share the choice.
#pragma once

#include <cmath>

enum class ThdUnit { Percent, Decibel };

// A THD+N in percent as dB; not finite for a percentage not above 0.
inline double thdDecibels(double percent)
{
    return 20 * std::log10(percent / 100);
}
