// The power graph: THD+N in percent against output power in watts, both on
// logarithmic axes, drawn on a surface of its own beside the main graph, in
// the main graph's colours. THD+N runs over fixed decades, 0.001 % at the
// bottom to 100 % at the top; power over whole decades that hold every step,
// at least two, which a step beyond them widens (the graph is then drawn
// again from the record). The curve joins the steps in the order measured.
#pragma once

#include "results/power_sweep.h"

#include <cstddef>

namespace platform {
class DrawingSurface;
}

// The THD+N axis, in decades of percent: 10^-3 % at the bottom, 10^2 % at the top.
inline constexpr int powerGraphThdBottomDecade = -3;
inline constexpr int powerGraphThdTopDecade = 2;

// The power axis is the sweep's own (powerAxisFor).

// The whole graph: the area cleared, a line at each inner THD+N decade, lines
// at 2 to 10 times each power decade, and the curve through every step.
void drawPowerGraph(platform::DrawingSurface& surface, const PowerSweep& sweep, const PowerAxis& axis);

// Step i joined to the step before it that has both values (the first such
// step is a single pixel). A step without its power or THD+N, or with either
// not above 0, which no logarithmic axis shows, draws nothing.
void plotPowerStep(platform::DrawingSurface& surface, const PowerSweep& sweep, std::size_t i);
