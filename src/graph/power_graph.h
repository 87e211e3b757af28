// The power graph: THD+N in percent against output power in watts, both on
// logarithmic axes, drawn on a surface of its own beside the main graph, in
// the main graph's colours. THD+N runs over fixed decades, 0.001 % at the
// bottom to 100 % at the top; power over whole decades that hold every step,
// at least two, which a step beyond them widens (the graph is then drawn
// again from the record). The curve joins the steps in the order measured.
#pragma once

#include "results/power_sweep.h"

#include <cstddef>
#include <optional>
#include <string>

namespace platform {
class DrawingSurface;
}

// The THD+N axis, in decades of percent: 10^-3 % at the bottom, 10^2 % at the top.
inline constexpr int powerGraphThdBottomDecade = -3;
inline constexpr int powerGraphThdTopDecade = 2;

// The power axis is the sweep's own (powerAxisFor).

// The whole graph: the area cleared, a line at each inner THD+N decade, lines
// at 2 to 10 times each power decade, each inner power decade labelled along
// the bottom ("0.01", "1", "100"; the ends are the labels under the graph),
// the curve through every step and the marks at 1 % and 10 %.
void drawPowerGraph(platform::DrawingSurface& surface, const PowerSweep& sweep, const PowerAxis& axis);

// Step i joined to the step before it that has both values (the first such
// step is a single pixel). A step without its power or THD+N, or with either
// not above 0, which no logarithmic axis shows, draws nothing.
void plotPowerStep(platform::DrawingSurface& surface, const PowerSweep& sweep, std::size_t i);

// The powers where the curve reaches 1 % and 10 % THD+N (powerFigures), each
// marked by a small cross with its name ("1%", "10%") beside it.
void drawPowerMarks(platform::DrawingSurface& surface, const PowerSweep& sweep);

// What the pointer at x (pixels from the graph's left edge, of width pixels)
// points at: the nearest measured step within nearPixels, as its power and
// THD+N on lines of their own ("2.51 W", "THD+N 0.0123 %"). Nothing when no
// step is near.
std::optional<std::string> powerStepTip(const PowerSweep& sweep, const PowerAxis& axis, double x, double width,
                                        double nearPixels);
